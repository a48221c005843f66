// What only the shared engine has: its connection rules, and nothing lost when a computer dies
// mid-write or the server goes away under a writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "core/common/ids.h"
#include "core/records/audit.h"
#include "core/records/postgres_store.h"
#include "tests/records/engines.h"

namespace quillon {
namespace {

using ::testing::HasSubstr;
using testing::Engine;
using testing::EnginePlace;

TEST(SharedConnectionTest, PasswordsStayOutAndOtherComputersNeedTls) {
  const struct {
    const char* given;
    const char* kept;     // in libpq's order of keywords; nullptr: refused
    const char* refusal;  // part of the refusal
  } cases[] = {
      {"host=/run/postgresql dbname=q user=a", "user='a' dbname='q' host='/run/postgresql'", ""},
      {"host=localhost dbname=q", "dbname='q' host='localhost'", ""},
      {"host=127.0.0.1 port=5433 dbname=q", "dbname='q' host='127.0.0.1' port='5433'", ""},
      {"dbname=q", "dbname='q'", ""},
      {"host=records.example dbname=q", "dbname='q' host='records.example' sslmode='require'", ""},
      {"host=records.example dbname=q sslmode=verify-full",
       "dbname='q' host='records.example' sslmode='verify-full'", ""},
      {"host=localhost,records.example dbname=q",
       "dbname='q' host='localhost,records.example' sslmode='require'", ""},
      {"host=records.example dbname=q sslmode=prefer", nullptr, "needs TLS"},
      {"host=records.example dbname=q sslmode=disable", nullptr, "needs TLS"},
      {"host=localhost dbname=q password=secret", nullptr, "must not hold the password"},
      {"postgresql://a:secret@localhost/q", nullptr, "must not hold the password"},
      {"host=localhost passfile=/tmp/x", nullptr, "password file"},
      {"host='unterminated", nullptr, "not understood"},
  };
  for (const auto& c : cases) {
    auto checked = checkSharedConnection(c.given);
    if (c.kept != nullptr) {
      ASSERT_TRUE(checked.ok()) << c.given << ": " << checked.error().message;
      EXPECT_EQ(*checked, c.kept) << c.given;
    } else {
      ASSERT_FALSE(checked.ok()) << c.given;
      EXPECT_THAT(checked.error().message, HasSubstr(c.refusal)) << c.given;
      EXPECT_THAT(checked.error().message, ::testing::Not(HasSubstr("secret"))) << c.given;
    }
  }
}

TEST(SharedStoreTest, ADatabaseHoldsOneWorkspace) {
  EnginePlace place(Engine::kPostgres);
  if (!place.skipReason().empty()) GTEST_SKIP() << place.skipReason();
  const std::string id = newId("w_");
  auto missing = place.open(id, OpenOptions{.createIfMissing = false});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kNotFound);
  EXPECT_EQ(*sharedWorkspaceId(place.conninfo()), std::nullopt);

  ASSERT_TRUE(place.open(id).ok());
  EXPECT_EQ(*sharedWorkspaceId(place.conninfo()), id);
  auto other = place.open(newId("w_"));
  ASSERT_FALSE(other.ok());
  EXPECT_THAT(other.error().message, HasSubstr("holds another workspace"));
}

// A computer that dies with a write open leaves nothing of it, and holds no lock after it:
// the next append to the same note goes through at once and the chain stays whole.
TEST(SharedStoreTest, AWriterKilledMidTransactionLeavesNothingHalfDone) {
  EnginePlace place(Engine::kPostgres);
  if (!place.skipReason().empty()) GTEST_SKIP() << place.skipReason();
  const std::string id = newId("w_");
  auto store = place.open(id);
  ASSERT_TRUE(store.ok()) << store.error().message;
  ASSERT_TRUE(appendAuditEntry(**store, "v_a", "front desk", "created", "visit 1").ok());

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto mine = place.open(id);
    if (!mine.ok()) _exit(2);
    (void)(*mine)->inTransaction([&]() -> Status {
      Visit visit;
      visit.id = "v_a";
      visit.status = VisitStatus::kDraft;
      if (Status s = (*mine)->put(visit); !s.ok()) return s;
      if (auto e = appendAuditEntry(**mine, "v_a", "killed", "edited", "x"); !e.ok()) {
        return e.error();
      }
      (void)!write(ready[1], "w", 1);
      pause();  // killed here, with the transaction open
      return okStatus();
    });
    _exit(0);
  }
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_FALSE((*store)->get<Visit>("v_a")->has_value());
  const auto start = std::chrono::steady_clock::now();
  auto next = appendAuditEntry(**store, "v_a", "front desk", "edited", "y");
  ASSERT_TRUE(next.ok()) << next.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(next->seq, 1);
  auto chain = listAuditEntries(**store, "v_a");
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain->size(), 2u);
  EXPECT_TRUE(verifyChain(*chain).ok);
  EXPECT_EQ((*store)->chainHeadOf("v_a")->value().count, 2);
}

// The server stopped under a writer and started again: every write reported done is there,
// every write that failed says the server cannot be reached, and the same handle carries on
// once the server is back, without being opened again.
TEST(SharedStoreTest, AWriterOutlivesTheServerGoingAwayAndComingBack) {
  if (testing::testClusterConninfo().empty()) GTEST_SKIP() << "no PostgreSQL test cluster";
  // A cluster of its own: stopping the run's cluster would fail the tests running beside it.
  testing::TempDir state;
  const std::string script = std::string(QUILLON_SOURCE_DIR) + "/scripts/pg_cluster.sh ";
  const std::string folder = state.path().string();
  ASSERT_EQ(std::system((script + "start " + folder + " 2>/dev/null").c_str()), 0);
  struct Stop {
    std::string command;
    ~Stop() { (void)std::system(command.c_str()); }
  } stop{script + "stop " + folder + " 2>/dev/null"};
  std::string server;
  {
    std::ifstream file(folder + "/conninfo");
    std::getline(file, server);
  }
  auto store = openSharedStore(server, newId("w_"));
  ASSERT_TRUE(store.ok()) << store.error().message;

  std::atomic<bool> done = false;
  std::set<int64_t> reported;
  std::vector<std::string> failures;
  std::thread writer([&] {
    for (int i = 0; !done || reported.size() < 40; ++i) {
      auto entry = appendAuditEntry(**store, "v_w", "writer", "edited", std::to_string(i));
      if (entry.ok()) {
        reported.insert(entry->seq);
      } else {
        failures.push_back(entry.error().message);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i > 3000) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(std::system((script + "down " + folder).c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(std::system((script + "up " + folder).c_str()), 0);
  done = true;
  writer.join();

  EXPECT_FALSE(failures.empty()) << "the writer never met the outage";
  for (const std::string& failure : failures) {
    EXPECT_THAT(failure, HasSubstr("cannot be reached")) << failure;
  }
  auto chain = listAuditEntries(**store, "v_w");
  ASSERT_TRUE(chain.ok()) << chain.error().message;
  EXPECT_TRUE(verifyChain(*chain).ok);
  std::set<int64_t> stored;
  for (const AuditEntry& entry : *chain) stored.insert(entry.seq);
  for (const int64_t seq : reported) EXPECT_TRUE(stored.contains(seq)) << "entry " << seq;
  EXPECT_GE(reported.size(), 40u);
}

}  // namespace
}  // namespace quillon
