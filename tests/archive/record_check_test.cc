// Tamper evidence over the whole record: a locked note's content, the end of its chain, a
// removed visit, damaged rows, a workspace file that is gone, and files from before chain
// heads were kept.
#include "core/workflow/record_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "core/workflow/sealing.h"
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

// A workspace with one finalized note and one imported note of the same patient, and a draft
// of another patient; the import is dated earlier, so the finalized visit is renumbered after
// it was sealed.
struct Workspace3Notes {
  std::string finalized;
  std::string imported;
  std::string draft;
  std::string patient;  // of the finalized and the imported note
  std::string other;    // of the draft
};

Workspace3Notes fillWorkspace(WorkspaceStore& store) {
  Workspace3Notes ids;
  auto patient = createPatient(store, "Liesel Brannock", std::nullopt);
  EXPECT_TRUE(patient.ok());
  ids.patient = patient->id;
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

  auto other = createPatient(store, "Odile Farrant", std::nullopt);
  EXPECT_TRUE(other.ok());
  ids.other = other->id;
  auto draft = createVisit(store, other->id, "Tester", std::nullopt);
  EXPECT_TRUE(draft.ok());
  EXPECT_TRUE(writeNote(store, draft->id, "Low back pain. Pain 4/10.", "Tester").ok());
  ids.draft = draft->id;
  return ids;
}

// `sql` with each "%F", "%I", "%D", "%P" and "%O" replaced by the id of the finalized, the
// imported and the draft note, the patient of the first two and the other patient.
std::string withIds(std::string sql, const Workspace3Notes& ids) {
  const std::pair<const char*, const std::string*> names[] = {
      {"%F", &ids.finalized}, {"%I", &ids.imported}, {"%D", &ids.draft},
      {"%P", &ids.patient},   {"%O", &ids.other},
  };
  for (const auto& [name, id] : names) {
    for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at)) {
      sql.replace(at, 2, *id);
    }
  }
  return sql;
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
  const Workspace3Notes ids = fillWorkspace(*store);
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_TRUE(check->ok());
  ASSERT_EQ(check->notes.size(), 3u);
  for (const NoteCheck& note : check->notes) EXPECT_TRUE(note.ok) << note.reason;
  EXPECT_EQ(noteOf(*check, ids.finalized)->entries, 4u);

  auto head = store->chainHeadOf(ids.finalized);
  ASSERT_TRUE(head.ok() && head->has_value());
  const auto chain = listAuditEntries(*store, ids.finalized);
  EXPECT_EQ(**head, (ChainHead{4, chain->back().hash}));
  EXPECT_EQ(store->chainHeadsRemovedAt()->has_value(), false);
}

// Each edit of the file, made behind Quillon's back, and the fault `audit verify` must name
// for each note it reaches; every other note stays intact.
TEST(RecordCheckTest, TamperingBehindTheProgramIsReported) {
  enum Note { kFinalized, kImported, kDraft };
  struct Case {
    const char* what;
    std::vector<Note> hit;
    std::string sql;
    std::string_view reason;
  };
  const std::string lastHashOf2 =
      "(SELECT json_extract(json, '$.hash') FROM audit WHERE note_id = '%F' AND seq = 2)";
  const std::vector<Case> cases = {
      // The note's text.
      {"finalized note's text edited", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 2/10.') WHERE id = '%F'",
       kContentChanged},
      {"finalized note's printed fingerprint edited", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.finalizedHash', '0123456789abcdef') "
       "WHERE id = '%F'",
       kContentChanged},
      {"finalized note turned back into a draft", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.status', 'draft') WHERE id = '%F'",
       kContentChanged},
      {"imported note's text edited", {kImported},
       "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 9/10.') WHERE id = '%I'",
       kContentChanged},
      // What the note means besides its text.
      {"finalized note's values edited", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.measures[0].value', 1) WHERE id = '%F'",
       kValuesChanged},
      {"a value taken out of a finalized note", {kFinalized},
       "UPDATE visits SET json = json_remove(json, '$.measures[1]') WHERE id = '%F'",
       kValuesChanged},
      {"imported note's values edited", {kImported},
       "UPDATE visits SET json = json_set(json, '$.measures[0].value', 1) WHERE id = '%I'",
       kValuesChanged},
      {"finalized note's date of service changed", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.date', '2026-01-05') WHERE id = '%F'",
       kDateChanged},
      {"imported note's date of service changed", {kImported},
       "UPDATE visits SET json = json_set(json, '$.date', '2026-01-05') WHERE id = '%I'",
       kDateChanged},
      {"finalized note moved to another patient", {kFinalized},
       "UPDATE visits SET json = json_set(json, '$.patientId', '%O') WHERE id = '%F'",
       kPatientChanged},
      {"imported note moved to another patient", {kImported},
       "UPDATE visits SET json = json_set(json, '$.patientId', '%O') WHERE id = '%I'",
       kPatientChanged},
      {"patient renamed", {kFinalized, kImported},
       "UPDATE patients SET json = json_set(json, '$.name', 'Lisa Brannock') WHERE id = '%P'",
       kPatientNameChanged},
      {"patient removed", {kFinalized, kImported}, "DELETE FROM patients WHERE id = '%P'",
       kPatientMissing},
      {"patient record damaged", {kFinalized, kImported},
       "UPDATE patients SET json = '{not json' WHERE id = '%P'", kPatientDamaged},
      // The chain.
      {"finalized note's chain deleted with its head", {kFinalized},
       "DELETE FROM audit WHERE note_id = '%F'; DELETE FROM audit_heads WHERE note_id = '%F'",
       kChainMissing},
      {"finalized note's chain deleted with its head, then its text edited", {kFinalized},
       "DELETE FROM audit WHERE note_id = '%F'; DELETE FROM audit_heads WHERE note_id = '%F'; "
       "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 2/10.') WHERE id = '%F'",
       kChainMissing},
      {"imported note's chain deleted with its head", {kImported},
       "DELETE FROM audit WHERE note_id = '%I'; DELETE FROM audit_heads WHERE note_id = '%I'",
       kChainMissing},
      {"a draft marked finalized", {kDraft},
       "UPDATE visits SET json = json_set(json, '$.status', 'finalized') WHERE id = '%D'",
       kSealMissing},
      {"sealing entry deleted and the head set back to the entry before", {kFinalized},
       "DELETE FROM audit WHERE note_id = '%F' AND seq = 3; UPDATE audit_heads SET count = 3, "
       "last_hash = " + lastHashOf2 + " WHERE note_id = '%F'",
       kSealMissing},
      {"last entry of a chain deleted", {kFinalized},
       "DELETE FROM audit WHERE note_id = '%F' AND seq = 3", kChainShortened},
      {"chain head deleted", {kImported}, "DELETE FROM audit_heads WHERE note_id = '%I'",
       kChainEndUnrecorded},
      {"chain head moved back with the entry", {kFinalized},
       "DELETE FROM audit WHERE note_id = '%F' AND seq = 3; UPDATE audit_heads SET count = 3 "
       "WHERE note_id = '%F'",
       kChainEndMoved},
      {"middle entry deleted", {kFinalized}, "DELETE FROM audit WHERE note_id = '%F' AND seq = 1",
       kEntryMissing},
      {"an entry's detail edited", {kFinalized},
       "UPDATE audit SET json = json_set(json, '$.detail', '9 words') WHERE id = '%F:1'",
       kEntryChanged},
      {"an entry's time edited", {kImported},
       "UPDATE audit SET json = json_set(json, '$.ts', '2026-01-01T00:00:00.000Z') "
       "WHERE id = '%I:0'",
       kEntryChanged},
      {"an entry's link to the one before edited", {kFinalized},
       "UPDATE audit SET json = json_set(json, '$.prevHash', '" + std::string(64, 'a') +
           "') WHERE id = '%F:2'",
       kEntryOutOfPlace},
      {"draft's entry edited", {kDraft},
       "UPDATE audit SET json = json_set(json, '$.actor', 'Someone else') WHERE id = '%D:0'",
       kEntryChanged},
      // The visit itself.
      {"whole visit deleted", {kFinalized}, "DELETE FROM visits WHERE id = '%F'", kVisitMissing},
      {"visit record damaged", {kImported}, "UPDATE visits SET json = '{not json' WHERE id = '%I'",
       kVisitDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto store = openStore(dir);
    const Workspace3Notes ids = fillWorkspace(*store);
    const std::filesystem::path file = store->path();
    store->close();
    tamper(file, withIds(c.sql, ids));

    store = openStore(dir);
    auto check = checkRecord(*store);
    ASSERT_TRUE(check.ok()) << check.error().message;
    EXPECT_FALSE(check->ok());
    EXPECT_TRUE(check->faults.empty());
    const std::string notes[] = {ids.finalized, ids.imported, ids.draft};
    for (const Note n : {kFinalized, kImported, kDraft}) {
      const NoteCheck* note = noteOf(*check, notes[n]);
      ASSERT_NE(note, nullptr);
      const bool hit = std::find(c.hit.begin(), c.hit.end(), n) != c.hit.end();
      EXPECT_EQ(note->reason, hit ? c.reason : "") << notes[n];
      EXPECT_EQ(note->ok, !hit);
    }
  }
}

TEST(RecordCheckTest, DamagedRowsAreNamedAndTheRestIsStillChecked) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace3Notes ids = fillWorkspace(*store);
  const std::filesystem::path file = store->path();
  store->close();
  tamper(file, "UPDATE visits SET json = '{not json' WHERE id = '" + ids.imported + "'");
  tamper(file, "UPDATE audit SET json = json_set(json, '$.seq', 'two') WHERE note_id = '" +
                   ids.finalized + "' AND seq = 2");
  tamper(file, "UPDATE patients SET json = json_set(json, '$.name', 7) WHERE id = '" + ids.other +
                   "'");

  store = openStore(dir);
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_FALSE(check->ok());
  ASSERT_EQ(check->damaged.size(), 3u);
  EXPECT_EQ(check->damaged[0].store, Store::kVisits);
  EXPECT_EQ(check->damaged[0].id, ids.imported);
  EXPECT_EQ(check->damaged[1].store, Store::kPatients);
  EXPECT_EQ(check->damaged[1].id, ids.other);
  EXPECT_EQ(check->damaged[2].store, Store::kAudit);
  EXPECT_EQ(check->damaged[2].id, ids.finalized + ":2");
  EXPECT_EQ(noteOf(*check, ids.finalized)->reason, kEntryMissing);
  EXPECT_EQ(noteOf(*check, ids.imported)->reason, kVisitDamaged);
  // A draft's seal names no patient yet: its chain is all there is to check.
  EXPECT_TRUE(noteOf(*check, ids.draft)->ok);

  // The same damage passes the export by, which keeps everything else.
  std::vector<DamagedRecord> skipped;
  auto visits = store->allJsonReadable(Store::kVisits, skipped);
  ASSERT_TRUE(visits.ok());
  EXPECT_EQ(visits->size(), 2u);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].message.find(ids.imported), std::string::npos);

  // And an import for another patient still goes through.
  auto grouping = groupArchive(
      *store, {parsePastNote("k.txt", "Patient: Wren Castellane\nDate: 2026-03-04\nPain 3/10.")});
  ASSERT_TRUE(grouping.ok()) << grouping.error().message;
  auto outcome = importGroup(*store, grouping->groups.at(0), "new", "Tester");
  EXPECT_TRUE(outcome.ok()) << outcome.error().message;
}

// A file written before chain heads were kept: neither the heads nor the mark that they are
// kept. Opening it computes each head from the chain as it stands, and from then on a removed
// last entry is seen.
TEST(RecordCheckTest, AFileWithoutChainHeadsGetsThemOnOpen) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace3Notes ids = fillWorkspace(*store);
  const std::filesystem::path file = store->path();
  const auto chain = listAuditEntries(*store, ids.finalized);
  store->close();
  tamper(file, "DROP TABLE audit_heads; DROP TABLE store_marks");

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

// The heads table dropped from a file that kept it, and a chain's last entry deleted with it:
// the heads are taken again on open, but the loss is reported for good, since what went with
// them cannot be seen.
TEST(RecordCheckTest, ChainHeadsDroppedAfterTheyWereKeptAreReported) {
  TempDir dir;
  auto store = openStore(dir);
  const Workspace3Notes ids = fillWorkspace(*store);
  const std::filesystem::path file = store->path();
  store->close();
  tamper(file, "DROP TABLE audit_heads; DELETE FROM audit WHERE note_id = '" + ids.finalized +
                   "' AND seq = 3");

  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "the open that finds it" : "a later open");
    store = openStore(dir);
    auto check = checkRecord(*store);
    ASSERT_TRUE(check.ok()) << check.error().message;
    EXPECT_FALSE(check->ok());
    ASSERT_EQ(check->faults.size(), 1u);
    EXPECT_EQ(check->faults[0].rfind(kChainHeadsRemoved, 0), 0u) << check->faults[0];
    // Its heads taken again, the shortened chain shows only because the entry it lost was its
    // seal; a chain that lost an entry of another action would not show at all.
    EXPECT_EQ(noteOf(*check, ids.finalized)->reason, kSealMissing);
    store->close();
  }
}

// A workspace file an earlier build wrote, restored from its dump in tests/archive/fixtures into
// `dir`, and opened afresh by open() after each edit made with tamper(file(), …).
class FixtureWorkspace {
 public:
  FixtureWorkspace(const TempDir& dir, std::string workspace, const std::string& dumpName)
      : dir_(dir), workspace_(std::move(workspace)) {
    std::ifstream in(std::string(QUILLON_TEST_DATA) + "/archive/fixtures/" + dumpName);
    dump_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!dump_.empty()) tamper(file(), dump_);
  }
  bool loaded() const { return !dump_.empty(); }
  std::filesystem::path file() const {
    return dir_.path() / ("quillon-ws-" + workspace_ + ".sqlite");
  }
  std::unique_ptr<WorkspaceStore> open() const {
    auto store = WorkspaceStore::open(dir_.path(), workspace_);
    EXPECT_TRUE(store.ok()) << store.error().message;
    return std::move(store).value();
  }

 private:
  const TempDir& dir_;
  std::string workspace_;
  std::string dump_;
};

// Chains sealed by the build before seals covered the note's meaning (a file that build wrote,
// tests/archive/fixtures/sealed-before-v2.sql) verify as they did: their text is checked, and
// what they never sealed is not. A note finalized afterwards is sealed and checked whole.
TEST(RecordCheckTest, ChainsSealedBeforeVersion2VerifyAsTheyDid) {
  const std::string finalized = "v_1x5u10311120303q";
  const std::string imported = "v_4i3x4d5j6n103b5k";
  const std::string draft = "v_33606x0g4e0g4b5b";
  TempDir dir;
  const FixtureWorkspace fixture(dir, "w_3n1s4d292l0r4x3k", "sealed-before-v2.sql");
  ASSERT_TRUE(fixture.loaded());
  const std::filesystem::path file = fixture.file();
  const auto open = [&] { return fixture.open(); };

  auto store = open();
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_TRUE(check->ok());
  ASSERT_EQ(check->notes.size(), 3u);
  for (const NoteCheck& note : check->notes) EXPECT_TRUE(note.ok) << note.visitId << note.reason;
  const auto sealing = listAuditEntries(*store, finalized)->back();
  EXPECT_EQ(readNoteSeal(sealing)->version, 1);

  auto now = finalizeVisit(*store, draft, "Tester");
  ASSERT_TRUE(now.ok()) << now.error().message;
  EXPECT_EQ(readNoteSeal(listAuditEntries(*store, draft)->back())->version, kNoteSealVersion);
  store->close();

  const auto dateOf = [](const std::string& id) {
    return "UPDATE visits SET json = json_set(json, '$.date', '2026-01-05') WHERE id = '" + id +
           "'";
  };
  tamper(file, dateOf(finalized));
  tamper(file, dateOf(imported));
  tamper(file, dateOf(draft));
  store = open();
  check = checkRecord(*store);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(noteOf(*check, finalized)->ok);
  EXPECT_TRUE(noteOf(*check, imported)->ok);
  EXPECT_EQ(noteOf(*check, draft)->reason, kDateChanged);
  store->close();

  tamper(file, "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 2/10.') "
               "WHERE id = '" + finalized + "'");
  tamper(file, "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 9/10.') "
               "WHERE id = '" + imported + "'");
  store = open();
  check = checkRecord(*store);
  EXPECT_EQ(noteOf(*check, finalized)->reason, kContentChanged);
  EXPECT_EQ(noteOf(*check, imported)->reason, kContentChanged);
}

// Chains sealed by the build before seals named the heading style (a file that build wrote,
// tests/archive/fixtures/sealed-v2.sql) verify as they did, though the format has changed
// since the first note was sealed; a note finalized now is sealed with its heading style and
// checked in that style alone.
TEST(RecordCheckTest, ChainsSealedBeforeVersion3VerifyAsTheyDid) {
  const std::string ownLine = "v_4w6z080x4m004t2a";  // plain layout, with an addendum
  const std::string imported = "v_2z064w081c6i5p38";
  const std::string inlined = "v_35114n0h0c442i6u";  // after the inline format was learned
  TempDir dir;
  const FixtureWorkspace fixture(dir, "w_1o0i282z6h3s1b3x", "sealed-v2.sql");
  ASSERT_TRUE(fixture.loaded());
  const std::filesystem::path file = fixture.file();
  const auto open = [&] { return fixture.open(); };

  auto store = open();
  auto check = checkRecord(*store);
  ASSERT_TRUE(check.ok()) << check.error().message;
  EXPECT_TRUE(check->ok());
  ASSERT_EQ(check->notes.size(), 3u);
  for (const NoteCheck& note : check->notes) EXPECT_TRUE(note.ok) << note.visitId << note.reason;
  EXPECT_EQ(noteOf(*check, ownLine)->addenda, 1u);
  for (const std::string& id : {ownLine, imported, inlined}) {
    const auto seal = readNoteSeal(listAuditEntries(*store, id)->at(id == imported ? 0 : 3));
    ASSERT_TRUE(seal.has_value()) << id;
    EXPECT_EQ(seal->version, 2) << id;
    EXPECT_EQ(seal->inlineHeadings, std::nullopt) << id;
  }

  auto visit = store->get<Visit>(ownLine);
  ASSERT_TRUE(visit.ok() && *visit);
  auto next = createVisit(*store, (*visit)->patientId, "Tester", std::nullopt);
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(writeNote(*store, next->id, "Neck pain settled. Pain 2/10.", "Tester").ok());
  auto sealed = finalizeVisit(*store, next->id, "Tester");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message;
  const auto seal = readNoteSeal(listAuditEntries(*store, next->id)->back());
  ASSERT_TRUE(seal.has_value());
  EXPECT_EQ(seal->version, 3);
  EXPECT_EQ(seal->inlineHeadings, true);
  EXPECT_EQ(seal->content, sealedContent(*sealed, true));
  check = checkRecord(*store);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->ok());
  store->close();

  for (const std::string& id : {ownLine, inlined, next->id}) {
    tamper(file, "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 9/10.') "
                 "WHERE id = '" + id + "'");
  }
  store = open();
  check = checkRecord(*store);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(noteOf(*check, ownLine)->reason, kContentChanged);
  EXPECT_EQ(noteOf(*check, inlined)->reason, kContentChanged);
  EXPECT_EQ(noteOf(*check, next->id)->reason, kContentChanged);
  EXPECT_TRUE(noteOf(*check, imported)->ok);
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
