// Several computers on one set of records: the workflow's read-then-write steps (the next visit
// number, the revision an edit was made on) hold when two handles write at once. Each handle
// stands for one computer; on PostgreSQL each has its own connection, as two computers would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/records/audit.h"
#include "core/workflow/workflow.h"
#include "tests/records/engines.h"

namespace quillon {
namespace {

class SharedRecordsTest : public testing::EngineTest {};
QUILLON_ON_BOTH_ENGINES(SharedRecordsTest);

// Two computers start visits of one patient at once, then write to them: every visit either
// reported is there, the numbers are 1 to N without a gap or a twin, and every chain verifies.
TEST_P(SharedRecordsTest, TwoComputersStartingVisitsOfOnePatientNeverShareANumber) {
  auto first = openStore();
  auto second = openStore();
  ASSERT_TRUE(first && second);
  auto patient = createPatient(*first, "Ines Calloway", std::string("1971-06-30"));
  ASSERT_TRUE(patient.ok());
  constexpr int kEach = 12;
  std::vector<std::vector<Visit>> made(2);
  std::vector<std::string> failures;
  std::mutex failuresMutex;
  std::vector<std::thread> computers;
  for (int c = 0; c < 2; ++c) {
    computers.emplace_back([&, c] {
      WorkspaceStore& store = c == 0 ? *first : *second;
      for (int i = 0; i < kEach; ++i) {
        auto visit = createVisit(store, patient->id, "computer " + std::to_string(c),
                                 std::string("2026-05-04"));
        if (!visit.ok()) {
          std::lock_guard lock(failuresMutex);
          failures.push_back(visit.error().message);
          continue;
        }
        made[c].push_back(*visit);
      }
    });
  }
  for (auto& computer : computers) computer.join();
  EXPECT_THAT(failures, ::testing::IsEmpty());

  auto visits = first->all<Visit>();
  ASSERT_TRUE(visits.ok());
  EXPECT_EQ(visits->size(), 2u * kEach);
  std::set<int64_t> numbers;
  for (const Visit& visit : *visits) numbers.insert(visit.visitNumber);
  EXPECT_EQ(numbers.size(), visits->size()) << "two visits share a number";
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
  for (const auto& mine : made) {
    for (const Visit& visit : mine) {
      auto stored = second->get<Visit>(visit.id);
      ASSERT_TRUE(stored.ok());
      EXPECT_TRUE(stored->has_value()) << visit.id << " was reported made but is not there";
      auto chain = listAuditEntries(*second, visit.id);
      ASSERT_TRUE(chain.ok());
      EXPECT_TRUE(verifyChain(*chain).ok);
    }
  }
}

// An edit made on a note that another computer changed since it was read is refused in so many
// words and writes nothing; one made on the current revision goes through.
TEST_P(SharedRecordsTest, AnEditOnAnOlderRevisionIsRefusedAndWritesNothing) {
  auto here = openStore();
  auto there = openStore();
  ASSERT_TRUE(here && there);
  auto patient = createPatient(*here, "Ines Calloway", std::nullopt);
  ASSERT_TRUE(patient.ok());
  auto visit = createVisit(*here, patient->id, "front desk", std::string("2026-05-04"));
  ASSERT_TRUE(visit.ok());
  Visit drafted = *visit;
  NoteSection subjective;
  subjective.key = "subjective";
  subjective.heading = "SUBJECTIVE:";
  subjective.role = "subjective";
  subjective.body = "Pain 5/10.";
  drafted.sections = {subjective};
  drafted.updatedAt = "2026-05-04T09:00:00.000Z";
  ASSERT_TRUE(here->put(drafted).ok());
  const std::string readHere = drafted.updatedAt;  // both computers read this revision

  auto theirs = editSection(*there, visit->id, "subjective", "Pain 3/10.", "dr. lane", readHere);
  ASSERT_TRUE(theirs.ok()) << theirs.error().message;
  const size_t entries = listAuditEntries(*here, visit->id)->size();

  auto mine = editSection(*here, visit->id, "subjective", "Pain 7/10.", "dr. okafor", readHere);
  ASSERT_FALSE(mine.ok());
  EXPECT_EQ(mine.error().message,
            "This note was changed on another computer. It has been reloaded; make your change "
            "again.");
  auto stored = here->get<Visit>(visit->id);
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->sections[0].body, "Pain 3/10.");
  EXPECT_EQ(listAuditEntries(*here, visit->id)->size(), entries);

  // Made again on the revision now shown, it goes through.
  auto again =
      editSection(*here, visit->id, "subjective", "Pain 7/10.", "dr. okafor", (*stored)->updatedAt);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->sections[0].body, "Pain 7/10.");
}

// The note's other changes carry the revision too: writing it from a dictation, finalizing it
// (which must never seal text the clinician has not seen) and moving its date, each made on a
// revision another computer has changed since, is refused and changes nothing.
TEST_P(SharedRecordsTest, EveryChangeOnAnOlderRevisionIsRefused) {
  using Change = std::function<Result<Visit>(WorkspaceStore&, const std::string& visitId,
                                             const std::string& basedOn)>;
  const std::vector<std::pair<std::string, Change>> changes = {
      {"write", [](WorkspaceStore& s, const std::string& id, const std::string& basedOn) {
         return writeNote(s, id, "Pain seven out of ten.", "dr. okafor", basedOn);
       }},
      {"finalize", [](WorkspaceStore& s, const std::string& id, const std::string& basedOn) {
         return finalizeVisit(s, id, "dr. okafor", basedOn);
       }},
      {"date", [](WorkspaceStore& s, const std::string& id, const std::string& basedOn) {
         return setDateOfService(s, id, "2026-05-05", "dr. okafor", basedOn);
       }},
  };
  auto here = openStore();
  auto there = openStore();
  ASSERT_TRUE(here && there);
  auto patient = createPatient(*here, "Ines Calloway", std::nullopt);
  ASSERT_TRUE(patient.ok());
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    auto visit = createVisit(*here, patient->id, "front desk", std::string("2026-05-04"));
    ASSERT_TRUE(visit.ok());
    auto written = writeNote(*here, visit->id, "Pain five out of ten.", "front desk");
    ASSERT_TRUE(written.ok()) << written.error().message;
    const std::string readHere = written->updatedAt;
    auto theirs =
        editSection(*there, visit->id, written->sections[0].key, "Pain 3/10.", "dr. lane", readHere);
    ASSERT_TRUE(theirs.ok()) << theirs.error().message;
    const size_t entries = listAuditEntries(*here, visit->id)->size();

    auto mine = change(*here, visit->id, readHere);
    ASSERT_FALSE(mine.ok());
    EXPECT_EQ(mine.error().message, kChangedElsewhere);
    auto stored = here->get<Visit>(visit->id);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ(toJson(visitToJson(**stored)), toJson(visitToJson(*theirs)));
    EXPECT_EQ(listAuditEntries(*here, visit->id)->size(), entries);

    auto again = change(*here, visit->id, theirs->updatedAt);
    EXPECT_TRUE(again.ok()) << again.error().message;
  }
}

}  // namespace
}  // namespace quillon
