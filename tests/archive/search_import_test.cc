// Imported notes are searchable as soon as the import is committed, and not at all when it
// fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/records/search.h"
#include "core/records/store.h"
#include "core/records/summaries.h"
#include "tests/records/store_fixture.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kWorkspace;
using testing::openStore;
using testing::TempDir;

// Two notes of one patient, given newest first. The marker goes only into the note of 9 March,
// while "Pain" is in both, so a search can hit one visit or two. The file names matter as well:
// the failure test refuses an entry by the text b-0302.
std::vector<ParsedNote> notes(const std::string& marker) {
  return {
      parsePastNote("2026/b-0309.txt", "Patient: Liesel Brannock\nDate: 2026-03-09\nPain 5/10. " +
                                           marker + " on stairs."),
      parsePastNote("2026/b-0302.txt",
                    "Patient: Liesel Brannock\nDate: 2026-03-02\nPain 6/10. Dizziness on rising."),
  };
}

TEST(SearchImportTest, ImportedVisitsAreFoundNewestFirstWithTheirFiles) {
  TempDir dir;
  auto store = WorkspaceStore::open(dir.path(), kWorkspace);
  ASSERT_TRUE(store.ok());
  auto grouping = groupArchive(**store, notes("Crepitus"));
  ASSERT_TRUE(grouping.ok());
  // Both notes name the same patient, so they must fall into one group, which is then imported
  // whole.
  ASSERT_EQ(grouping->groups.size(), 1u);
  auto outcome = importGroup(**store, grouping->groups[0], "new", "Tester");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;

  auto byName = searchRecords(**store, "liesel");
  ASSERT_TRUE(byName.ok());
  EXPECT_THAT(byName->patientIds, ElementsAre(outcome->patient.id));
  auto pain = searchRecords(**store, "pain");
  ASSERT_TRUE(pain.ok());
  ASSERT_EQ(pain->visitIds.size(), 2u);
  // The query differs from the imported "Crepitus" in case and by an accent, so it matches only if
  // search ignores both. The marker is in the newer note alone, and finding it at
  // pain->visitIds[0] is what shows that the results run newest first.
  auto crepitus = searchRecords(**store, "CRÉPITUS");
  ASSERT_TRUE(crepitus.ok());
  EXPECT_THAT(crepitus->visitIds, ElementsAre(pain->visitIds[0]));

  // The list shows the renumbered visits with their files, as the records hold them.
  auto summaries = visitSummaries(**store);
  auto visits = (*store)->all<Visit>();
  ASSERT_TRUE(summaries.ok() && visits.ok());
  ASSERT_EQ(summaries->size(), 2u);
  for (size_t i = 0; i < visits->size(); ++i) {
    // Comparing by position requires both calls to list the visits in the same order, besides
    // agreeing on their content.
    EXPECT_EQ((*summaries)[i], summarizeVisit((*visits)[i]));
    EXPECT_TRUE((*summaries)[i].file.has_value());
  }
}

TEST(SearchImportTest, AFailedImportLeavesNothingToFind) {
  TempDir dir;
  {
    // Opening the store once creates the database file and its tables. The inner scope releases
    // the store before the file is altered through a connection of its own.
    auto store = WorkspaceStore::open(dir.path(), kWorkspace);
    ASSERT_TRUE(store.ok());
  }
  // Refuse the audit entry of the second note, as a full disk would part way through.
  const std::string path =
      (dir.path() / (std::string("quillon-ws-") + kWorkspace + ".sqlite")).string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // SQLite cannot add a CHECK to an existing table, so the table is replaced by one with the same
  // name, in one transaction. instr gives 0 when the text is absent: an entry mentioning b-0302
  // breaks the constraint, while one for b-0309 is still accepted. Rows of the old table are not
  // carried over, which suits a store with no imports yet.
  ASSERT_EQ(sqlite3_exec(db,
                         "BEGIN; ALTER TABLE audit RENAME TO audit_old;"
                         "CREATE TABLE audit (id TEXT PRIMARY KEY NOT NULL, note_id TEXT NOT NULL,"
                         " seq INTEGER NOT NULL, json TEXT NOT NULL,"
                         " CHECK (instr(json, 'b-0302') = 0));"
                         "DROP TABLE audit_old; COMMIT;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The raw connection is closed before the store opens the file again, so it can hold no lock
  // during the import.
  sqlite3_close(db);

  auto store = WorkspaceStore::open(dir.path(), kWorkspace);
  ASSERT_TRUE(store.ok());
  auto grouping = groupArchive(**store, notes("Crepitus"));
  ASSERT_TRUE(grouping.ok());
  ASSERT_FALSE(importGroup(**store, grouping->groups[0], "new", "Tester").ok());
  // The queries cover the patient's name, the marker of the accepted note, a word of both notes,
  // and the first letters of "Dizziness" from the refused one. Any part of the import left in the
  // index would answer at least one of them.
  for (const char* query : {"liesel", "crepitus", "pain", "di"}) {
    auto found = searchRecords(**store, query);
    ASSERT_TRUE(found.ok()) << query;
    EXPECT_THAT(found->patientIds, IsEmpty()) << query;
    EXPECT_EQ(found->visitCount, 0u) << query;
  }
  // The visit list must be empty too: the note that passed the constraint may not stay behind
  // without the other.
  EXPECT_THAT(*visitSummaries(**store), IsEmpty());
}

}  // namespace
}  // namespace quillon
