// Tamper evidence over the whole record: a locked note's content, the end of its chain, a
// removed visit, damaged rows, a workspace file that is gone, and files from before chain
// heads were kept.
#include "core/archive/record_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "tests/records/store_fixture.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using testing::kWorkspace;
using testing::openStore;
using testing::TempDir;

// Runs SQL on the closed workspace file directly, as someone editing the file would.
void tamper(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
  EXPECT_GT(sqlite3_changes(db) + (sql.rfind("DROP", 0) == 0 ? 1 : 0), 0) << sql;
  sqlite3_close(db);
}

// A workspace with one finalized note and one imported note of the same patient; the import
// is dated earlier, so the finalized visit is renumbered after it was sealed.
struct Workspace2Notes {
  std::string finalized;
  std::string imported;
};

Workspace2Notes fillWorkspace(WorkspaceStore& store) {
  Workspace2Notes ids;
  auto patient = createPatient(store, "Liesel Brannock", std::nullopt);
  EXPECT_TRUE(patient.ok());
  auto visit = createVisit(store, patient->id, "Tester", std::nullopt);
  EXPECT_TRUE(visit.ok());
  auto written = writeNote(store, visit->id,
                           "Neck pain for two weeks. Pain 6/10. Cervical rotation left 55 degrees. "
                           "Plan: home exercises.",
                           "Tester");
  EXPECT_TRUE(written.ok()) << written.error().message;
  auto finalized = finalizeVisit(store, visit->id, "Tester");
  EXPECT_TRUE(finalized.ok()) << finalized.error().message;
  ids.finalized = visit->id;

  auto grouping = groupArchive(
      store, {parsePastNote("b-0302.txt", "Patient: Liesel Brannock\nDate: 2026-03-02\nPain 5/10.")});
  EXPECT_TRUE(grouping.ok());
  auto outcome = importGroup(store, grouping->groups.at(0), patient->id, "Tester");
  EXPECT_TRUE(outcome.ok()) << outcome.error().message;
  auto visits = store.all<Visit>();
  EXPECT_TRUE(visits.ok());
  for (const Visit& v : *visits) {
    if (v.status == VisitStatus::kImported) ids.imported = v.id;
  }
  return ids;
}

const NoteCheck* noteOf(const RecordCheck& check, const std::string& id) {
  for (const NoteCheck& note : check.notes) {
    if (note.visitId == id) return &note;
  }
  return nullptr;
}

TEST(RecordCheckTest, AnUntouchedRecordIsWhole) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace2Notes ids = fillWorkspace(*store);
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_TRUE(check->ok());
  ASSERT_EQ(check->notes.size(), 2u);
  for (const NoteCheck& note : check->notes) EXPECT_TRUE(note.ok) << note.reason;
  EXPECT_EQ(noteOf(*check, ids.finalized)->entries, 4u);

  auto head = store->chainHeadOf(ids.finalized);
  ASSERT_TRUE(head.ok() && head->has_value());
  const auto chain = listAuditEntries(*store, ids.finalized);
  EXPECT_EQ(**head, (ChainHead{4, chain->back().hash}));
}

// Each edit of the file, made behind Quillon's back, and the fault `audit verify` must name.
TEST(RecordCheckTest, TamperingBehindTheProgramIsReported) {
  struct Case {
    const char* what;
    bool onFinalized;  // the edit hits the finalized note, else the imported one
    std::string sql;   // "%" stands for the note's id
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"finalized note's text edited", true,
       "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 2/10.') WHERE id = '%'",
       kContentChanged},
      {"finalized note's printed fingerprint edited", true,
       "UPDATE visits SET json = json_set(json, '$.finalizedHash', '0123456789abcdef') "
       "WHERE id = '%'",
       kContentChanged},
      {"finalized note turned back into a draft", true,
       "UPDATE visits SET json = json_set(json, '$.status', 'draft') WHERE id = '%'",
       kContentChanged},
      {"imported note's text edited", false,
       "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 9/10.') WHERE id = '%'",
       kContentChanged},
      {"last entry of a chain deleted", true,
       "DELETE FROM audit WHERE note_id = '%' AND seq = 3", kChainShortened},
      {"chain head deleted", false, "DELETE FROM audit_heads WHERE note_id = '%'",
       kChainEndUnrecorded},
      {"chain head moved back with the entry", true,
       "DELETE FROM audit WHERE note_id = '%' AND seq = 3; UPDATE audit_heads SET count = 3 "
       "WHERE note_id = '%'",
       kChainEndMoved},
      {"whole visit deleted", true, "DELETE FROM visits WHERE id = '%'", kVisitMissing},
      {"middle entry deleted", true, "DELETE FROM audit WHERE note_id = '%' AND seq = 1",
       kEntryMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto store = openStore(dir);
    const Workspace2Notes ids = fillWorkspace(*store);
    const std::string target = c.onFinalized ? ids.finalized : ids.imported;
    const std::string other = c.onFinalized ? ids.imported : ids.finalized;
    const std::filesystem::path file = store->path();
    store->close();
    std::string sql = c.sql;
    for (size_t at = sql.find('%'); at != std::string::npos; at = sql.find('%', at)) {
      sql.replace(at, 1, target);
    }
    tamper(file, sql);

    store = openStore(dir);
    auto check = checkRecord(*store);
    ASSERT_TRUE(check.ok()) << check.error().message;
    EXPECT_FALSE(check->ok());
    const NoteCheck* hit = noteOf(*check, target);
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(hit->ok);
    EXPECT_EQ(hit->reason, c.reason);
    const NoteCheck* untouched = noteOf(*check, other);
    ASSERT_NE(untouched, nullptr);
    EXPECT_TRUE(untouched->ok) << untouched->reason;
  }
}

TEST(RecordCheckTest, DamagedRowsAreNamedAndTheRestIsStillChecked) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace2Notes ids = fillWorkspace(*store);
  const std::filesystem::path file = store->path();
  store->close();
  tamper(file, "UPDATE visits SET json = '{not json' WHERE id = '" + ids.imported + "'");
  tamper(file, "UPDATE audit SET json = json_set(json, '$.seq', 'two') WHERE note_id = '" +
                   ids.finalized + "' AND seq = 2");

  store = openStore(dir);
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_FALSE(check->ok());
  ASSERT_EQ(check->damaged.size(), 2u);
  EXPECT_EQ(check->damaged[0].store, Store::kVisits);
  EXPECT_EQ(check->damaged[0].id, ids.imported);
  EXPECT_EQ(check->damaged[1].store, Store::kAudit);
  EXPECT_EQ(check->damaged[1].id, ids.finalized + ":2");
  EXPECT_EQ(noteOf(*check, ids.finalized)->reason, kEntryMissing);
  EXPECT_EQ(noteOf(*check, ids.imported)->reason, kVisitDamaged);

  // The same damage passes the export by, which keeps everything else.
  std::vector<DamagedRecord> skipped;
  auto visits = store->allJsonReadable(Store::kVisits, skipped);
  ASSERT_TRUE(visits.ok());
  EXPECT_EQ(visits->size(), 1u);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].message.find(ids.imported), std::string::npos);

  // And an import for another patient still goes through.
  auto grouping = groupArchive(
      *store, {parsePastNote("k.txt", "Patient: Odile Farrant\nDate: 2026-03-04\nPain 3/10.")});
  ASSERT_TRUE(grouping.ok()) << grouping.error().message;
  auto outcome = importGroup(*store, grouping->groups.at(0), "new", "Tester");
  EXPECT_TRUE(outcome.ok()) << outcome.error().message;
}

// A file written before chain heads were kept: the table is missing. Opening it computes each
// head from the chain as it stands, and from then on a removed last entry is seen.
TEST(RecordCheckTest, AFileWithoutChainHeadsGetsThemOnOpen) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace2Notes ids = fillWorkspace(*store);
  const std::filesystem::path file = store->path();
  const auto chain = listAuditEntries(*store, ids.finalized);
  store->close();
  tamper(file, "DROP TABLE audit_heads");

  store = openStore(dir);
  auto head = store->chainHeadOf(ids.finalized);
  ASSERT_TRUE(head.ok() && head->has_value());
  EXPECT_EQ(**head, (ChainHead{4, chain->back().hash}));
  EXPECT_TRUE(checkRecord(*store)->ok());
  store->close();

  tamper(file, "DELETE FROM audit WHERE note_id = '" + ids.finalized + "' AND seq = 3");
  store = openStore(dir);
  EXPECT_EQ(noteOf(*checkRecord(*store), ids.finalized)->reason, kChainShortened);
}

TEST(RecordCheckTest, AListedWorkspaceWhoseFileIsGoneIsNotMadeAgain) {
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "truncated to nothing" : "deleted");
    TempDir dir;
    auto created = createLocalPracticeWorkspace(dir.path(), "Brannock Physio");
    ASSERT_TRUE(created.ok()) << created.error().message;
    const std::filesystem::path file =
        dir.path() / ("quillon-ws-" + created->workspace.id + ".sqlite");
    ASSERT_TRUE(std::filesystem::exists(file));  // made when the workspace was made
    {
      auto opened = openListedWorkspace(dir.path(), created->workspace);
      ASSERT_TRUE(opened.ok()) << opened.error().message;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file.string() + suffix);
    }
    if (truncate) std::ofstream(file, std::ios::binary).flush();

    auto opened = openListedWorkspace(dir.path(), created->workspace);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, ErrorCode::kNotFound);
    EXPECT_EQ(opened.error().message.rfind("The records of workspace \"Brannock Physio\" (" +
                                               created->workspace.id + ") are missing",
                                           0),
              0u)
        << opened.error().message;
    EXPECT_EQ(std::filesystem::exists(file), truncate);
    if (truncate) {
      EXPECT_EQ(std::filesystem::file_size(file), 0u);
    }
  }
}

}  // namespace
}  // namespace quillon
