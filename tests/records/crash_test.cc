// A process killed in the middle of a burst of writes: every write whose call had returned must
// be there afterwards, the store must open cleanly and every chain must verify.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/common/ids.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using testing::TempDir;

// Writes records and audit entries forever, reporting each write that has returned as one line
// on `fd`: "P <patient id>" or "A <note id> <seq>".
[[noreturn]] void writeUntilKilled(const std::filesystem::path& dir, const std::string& id,
                                   int round, int fd) {
  auto opened = WorkspaceStore::open(dir, id);
  if (!opened.ok()) _exit(3);
  WorkspaceStore& store = **opened;
  const std::string notes[] = {"v_note0", "v_note1", "v_note2"};
  for (int i = 0;; ++i) {
    std::string line;
    if (i % 3 == 0) {
      Patient p{"p_" + std::to_string(round) + "_" + std::to_string(i),
                std::string(200 + i % 50, 'n'),
                std::nullopt,
                nowTimestamp(),
                {},
                PatientSource::kCreated};
      if (!store.put(p).ok()) _exit(4);
      line = "P " + p.id + "\n";
    } else {
      const std::string& note = notes[i % 3];
      auto entry = appendAuditEntry(store, note, "crash test", "edited", std::string(i % 300, 'd'));
      if (!entry.ok()) _exit(5);
      line = "A " + note + " " + std::to_string(entry->seq) + "\n";
    }
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(6);
  }
}

TEST(CrashTest, EveryReturnedWriteSurvivesAKilledProcess) {
  TempDir dir;
  const std::string id = newId("w_");
  std::set<std::string> patients;
  std::map<std::string, int64_t> newestSeq;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      writeUntilKilled(dir.path(), id, round, fds[1]);
    }
    close(fds[1]);
    // Let the child get well into its burst, then kill it wherever it is.
    std::string reported;
    char buffer[4096];
    size_t lines = 0;
    const size_t killAfter = 40 + 25 * static_cast<size_t>(round);
    while (lines < killAfter) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      reported.append(buffer, static_cast<size_t>(n));
      lines = static_cast<size_t>(std::count(reported.begin(), reported.end(), '\n'));
    }
    kill(child, SIGKILL);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      reported.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;
    ASSERT_GE(lines, killAfter);

    // Only whole lines are reports of returned calls; a cut last line is dropped.
    reported.erase(reported.rfind('\n') + 1);
    std::istringstream in(reported);
    std::string kind, first;
    int64_t seq = 0;
    while (in >> kind >> first) {
      if (kind == "P") {
        patients.insert(first);
      } else {
        in >> seq;
        newestSeq[first] = std::max(newestSeq[first], seq);
      }
    }

    auto store = WorkspaceStore::open(dir.path(), id);
    ASSERT_TRUE(store.ok()) << store.error().message;
    ASSERT_TRUE((*store)->checkIntegrity().ok());
    auto stored = (*store)->all<Patient>();
    ASSERT_TRUE(stored.ok());
    std::set<std::string> storedIds;
    for (const auto& p : *stored) storedIds.insert(p.id);
    for (const auto& p : patients) EXPECT_TRUE(storedIds.count(p)) << "lost patient " << p;
    for (const auto& [note, newest] : newestSeq) {
      auto chain = listAuditEntries(**store, note);
      ASSERT_TRUE(chain.ok());
      // The chain holds at least every returned entry (the call that was cut may have
      // committed too) and verifies whole.
      EXPECT_GE(static_cast<int64_t>(chain->size()), newest + 1) << note;
      const ChainCheck check = verifyChain(*chain);
      EXPECT_TRUE(check.ok) << note << " broken at " << check.brokenAt << ": " << check.reason;
    }
  }
}

}  // namespace
}  // namespace quillon
