// Bringing groups into a workspace: patients, visits, audit entries, renumbering, and nothing
// written when the store fails part way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/common/hash.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "core/workflow/workflow.h"
#include "tests/records/store_fixture.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using testing::kWorkspace;
using testing::openStore;
using testing::TempDir;

// Runs parsed notes through groupArchive and importGroup against a real store in a temporary
// directory, then reads the visits, patients and audit entries back. Grouping comes first because
// it decides which notes belong together, which existing patient they match and which repeat one
// already stored; importGroup then takes the group and a choice, either "new" or a patient id.
// These three notes are the shared input: they are out of date order, one has no date, and only
// the first gives a date of birth.
std::vector<ParsedNote> threeNotes() {
  return {
      parsePastNote("2026/b-0309.txt",
                    "Patient: Liesel Brannock    DOB: 03/14/1979\nDate: 2026-03-09\nPain 5/10."),
      parsePastNote("2026/b-0302.txt",
                    "Patient: Liesel Brannock\nDate: 2026-03-02\nPain 6/10. Cervical rotation L "
                    "55 deg."),
      parsePastNote("b-undated.txt", "Patient: Liesel Brannock\nPain 4/10."),
  };
}

// Reads every visit in the store, keeps those of one patient and sorts them by visit number, so
// that a test can index them by their place in the patient's history.
std::vector<Visit> visitsOf(WorkspaceStore& store, const std::string& patientId) {
  std::vector<Visit> out;
  auto all = store.all<Visit>();
  for (Visit& v : *all) {
    if (v.patientId == patientId) out.push_back(std::move(v));
  }
  std::sort(out.begin(), out.end(),
            [](const Visit& a, const Visit& b) { return a.visitNumber < b.visitNumber; });
  return out;
}

TEST(ImportGroupTest, NewPatientVisitsEntriesAndASecondScan) {
  TempDir dir;
  auto store = openStore(dir);
  auto grouping = groupArchive(*store, threeNotes());
  ASSERT_TRUE(grouping.ok());
  ASSERT_EQ(grouping->groups.size(), 1u);
  const ImportGroup& group = grouping->groups[0];
  EXPECT_EQ(group.dob, "1979-03-14");  // taken from a later note

  auto outcome = importGroup(*store, group, "new", "Tester");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->added, 3);
  EXPECT_EQ(outcome->patient.name, "Liesel Brannock");
  EXPECT_EQ(outcome->patient.dob, "1979-03-14");
  EXPECT_EQ(outcome->patient.source, PatientSource::kImported);

  const std::vector<Visit> visits = visitsOf(*store, outcome->patient.id);
  ASSERT_EQ(visits.size(), 3u);
  // The undated note takes today's date and so sorts after the dated ones.
  EXPECT_EQ(visits[0].date, "2026-03-02");
  EXPECT_EQ(visits[1].date, "2026-03-09");
  EXPECT_EQ(visits[2].file, "b-undated.txt");
  const Visit& first = visits[0];
  EXPECT_EQ(first.status, VisitStatus::kImported);
  EXPECT_EQ(first.source, VisitSource::kImported);
  // The visit keeps the path with its folder, while the section heading and the audit detail use
  // only the last part, b-0302.txt.
  EXPECT_EQ(first.file, "2026/b-0302.txt");
  ASSERT_EQ(first.sections.size(), 1u);
  EXPECT_EQ(first.sections[0].key, "imported");
  EXPECT_EQ(first.sections[0].heading, "b-0302.txt");
  EXPECT_EQ(first.sections[0].role, "other");
  // The group puts the undated note first, so the note of 2026-03-02 is at index 1 there but at
  // index 0 among the visits, where the undated one comes last.
  EXPECT_EQ(first.sections[0].body, group.notes[1].text);
  // The two values are the pain score 6/10 and the rotation of 55 degrees.
  ASSERT_EQ(first.measures.size(), 2u);
  // A range from 0 to 0 covers no text, so this measure does not point into the section body.
  EXPECT_EQ(first.measures[1].start, 0u);
  EXPECT_EQ(first.measures[1].end, 0u);
  // The stored hash is the parsed note's own, which is what lets the second scan below recognise
  // the same file.
  EXPECT_EQ(first.importHash, group.notes[1].hash);

  auto chain = listAuditEntries(*store, first.id);
  ASSERT_EQ(chain->size(), 1u);
  EXPECT_EQ((*chain)[0].action, "imported");
  EXPECT_EQ((*chain)[0].actor, "Tester");
  // The expected detail is rebuilt piece by piece: file name, number of values, import hash, then
  // fingerprints of the patient id, name, visit date and values. A change to the order or the
  // separators fails here.
  EXPECT_EQ((*chain)[0].detail, "b-0302.txt · 2 values · " + *first.importHash + " · sealed 2 " +
                                    fingerprint(outcome->patient.id) + " " +
                                    fingerprint("Liesel Brannock") + " " +
                                    fingerprint("2026-03-02") + " " +
                                    fingerprint(sealedValuesText(first.measures)));
  EXPECT_TRUE(verifyChain(*chain).ok);

  // Picking the archive again: every note repeats a note already in Quillon, and the group is
  // matched to the patient just created.
  auto again = groupArchive(*store, threeNotes());
  ASSERT_EQ(again->groups.size(), 1u);
  EXPECT_TRUE(again->groups[0].notes.empty());
  EXPECT_EQ(again->groups[0].duplicates.size(), 3u);
  for (const DuplicateNote& d : again->groups[0].duplicates) EXPECT_EQ(d.of, kAlreadyInQuillon);
  EXPECT_EQ(again->groups[0].matchId, outcome->patient.id);
  // The notes with a date of birth are weighed first, so the match is by name and date of birth.
  EXPECT_EQ(again->groups[0].matchReason, "Same name and date of birth");
}

TEST(ImportGroupTest, EarlierNotesRenumberAnExistingDraftBehindThem) {
  TempDir dir;
  auto store = openStore(dir);
  auto patient = createPatient(*store, "Liesel Brannock", std::nullopt);
  ASSERT_TRUE(patient.ok());
  // The draft is dated after both notes imported below, so they must take numbers 1 and 2 and push
  // it from 1 to 3.
  auto draft = createVisit(*store, patient->id, "Tester", "2026-06-01");
  ASSERT_TRUE(draft.ok());
  ASSERT_EQ(draft->visitNumber, 1);

  // The undated note is left out: it would take today's date, and its place before or after the
  // draft would depend on the day the test runs.
  auto grouping = groupArchive(*store, {threeNotes()[0], threeNotes()[1]});
  ASSERT_EQ(grouping->groups.size(), 1u);
  EXPECT_EQ(grouping->groups[0].matchId, patient->id);
  auto outcome = importGroup(*store, grouping->groups[0], patient->id, "Tester");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  // The group carries the date of birth 1979-03-14 and the patient has none; equality means it is
  // not filled in either.
  EXPECT_EQ(outcome->patient, *patient);  // an existing patient is not changed
  EXPECT_EQ(outcome->added, 2);

  const std::vector<Visit> visits = visitsOf(*store, patient->id);
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[2].id, draft->id);
  EXPECT_EQ(visits[2].visitNumber, 3);
  EXPECT_EQ(visits[2].updatedAt, draft->updatedAt);  // renumbering is not an edit
  EXPECT_EQ(listAuditEntries(*store, draft->id)->size(), 1u);
  EXPECT_EQ(visits[0].date, "2026-03-02");
  EXPECT_EQ(visits[1].date, "2026-03-09");
}

TEST(ImportGroupTest, AnUnknownPatientIdAndAnImpossibleDobMakeANewPatient) {
  TempDir dir;
  auto store = openStore(dir);
  ImportGroup group = groupPastNotes({parsePastNote("n.txt",
                                                    "Patient: Jane Doe\nDOB: 13/45/1980\n"
                                                    "Date: 2026-13-45\nPain 2/10.")},
                                     {}, {})
                          .groups.at(0);
  // The parser only rearranges 13/45/1980 and does not reject it, so the impossible date really
  // reaches importGroup, which has to drop it.
  ASSERT_EQ(group.dob, "1980-13-45");
  // An id that matches no patient is not an error: the import goes on as if "new" had been chosen.
  auto outcome = importGroup(*store, group, "p_doesnotexist0000", "Tester");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->patient.name, "Jane Doe");
  EXPECT_EQ(outcome->patient.dob, std::nullopt);
  const std::vector<Visit> visits = visitsOf(*store, outcome->patient.id);
  ASSERT_EQ(visits.size(), 1u);
  // Ten characters is the length of a YYYY-MM-DD date; with the next check, this shows that the
  // visit got another date instead of the impossible one.
  EXPECT_EQ(visits[0].date.size(), 10u);
  EXPECT_NE(visits[0].date, "2026-13-45");
}

TEST(ImportGroupTest, OfTwoNotesOfOneDateTheUserKeepsBothOrOne) {
  const std::string header = "Patient: Jane Doe\nDate: 2026-04-01\n";
  const ImportGroup group =
      groupPastNotes({parsePastNote("first.txt", header + "Shoulder pain 3/10."),
                      parsePastNote("second.txt", header + "Shoulder pain 3/10, easier after care."),
                      parsePastNote("later.txt", "Patient: Jane Doe\nDate: 2026-04-08\nPain 2/10.")},
                     {}, {})
          .groups.at(0);
  // The pair names the later file first and then the one it may repeat. Only files in such a pair
  // may be left out, and not both of them, which is what the last two cases try.
  ASSERT_EQ(group.possibleRepeats, (std::vector<PossibleRepeat>{{"second.txt", "first.txt"}}));

  struct Case {
    const char* what;
    std::vector<std::string> leaveOut;
    std::optional<std::vector<std::string>> kept;  // unset: refused, nothing written
  };
  const std::vector<Case> cases = {
      {"keep both", {}, std::vector<std::string>{"first.txt", "second.txt", "later.txt"}},
      {"keep the first", {"second.txt"}, std::vector<std::string>{"first.txt", "later.txt"}},
      {"keep the second", {"first.txt"}, std::vector<std::string>{"second.txt", "later.txt"}},
      {"neither", {"first.txt", "second.txt"}, std::nullopt},
      {"a note nobody asked about", {"later.txt"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a store of its own, since visits left by an earlier case would spoil the
    // checks for an empty store.
    TempDir dir;
    auto store = openStore(dir);
    auto outcome = importGroup(*store, group, "new", "Tester", c.leaveOut);
    if (!c.kept) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().code, ErrorCode::kInvalidArgument);
      // The choice was "new", so an empty patient table also shows that no patient was created
      // before the refusal.
      EXPECT_TRUE(store->all<Visit>()->empty());
      EXPECT_TRUE(store->all<Patient>()->empty());
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->added, static_cast<int64_t>(c.kept->size()));
    std::vector<std::string> filed;
    for (const Visit& v : visitsOf(*store, outcome->patient.id)) filed.push_back(v.file.value_or(""));
    // Visits of one date are in store order, which is not the order of the files.
    std::vector<std::string> expected = *c.kept;
    std::sort(filed.begin(), filed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filed, expected);
  }
}

// Makes the workspace database refuse every audit entry that mentions `marker`, as a full disk
// would part way through an import. The store runs without triggers, so the refusal is a check
// on the table itself.
void refuseAuditEntriesMentioning(const TempDir& dir, const std::string& marker) {
  // The name must be the one openStore uses. sqlite3_open creates a file that does not exist, so a
  // wrong name would only show up when the SQL finds no audit table.
  const std::string path =
      (dir.path() / (std::string("quillon-ws-") + kWorkspace + ".sqlite")).string();
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The table is rebuilt with the CHECK added and its rows copied by position, so the column order
  // must match the old table. instr gives 0 when the marker is absent, so existing entries pass as
  // long as none mentions it. The index comes last because dropping the old table frees its name.
  const std::string sql =
      "BEGIN; ALTER TABLE audit RENAME TO audit_old;"
      "CREATE TABLE audit (id TEXT PRIMARY KEY NOT NULL, note_id TEXT NOT NULL, "
      "seq INTEGER NOT NULL, json TEXT NOT NULL, CHECK (instr(json, '" +
      marker +
      "') = 0));"
      "INSERT INTO audit SELECT * FROM audit_old; DROP TABLE audit_old;"
      "CREATE INDEX audit_by_note ON audit (note_id, seq); COMMIT;";
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  // sqlite3_exec allocates the message, so sqlite3_free must release it; a null pointer is fine
  // when there was no error.
  sqlite3_free(message);
  sqlite3_close(db);
}

TEST(ImportGroupTest, AStoreFailurePartWayLeavesNothingBehind) {
  TempDir dir;
  {
    // The inner scope ends this store before the helper changes the table through its own
    // connection.
    auto store = openStore(dir);
    auto patient = createPatient(*store, "Liesel Brannock", std::nullopt);
    ASSERT_TRUE(createVisit(*store, patient->id, "Tester", "2026-06-01").ok());
  }
  refuseAuditEntriesMentioning(dir, "disk-full");
  auto store = openStore(dir);
  // The snapshots hold the raw JSON of all rows, so a renumbered draft that was not put back would
  // show up as well as an added row.
  const auto before = store->allJson(Store::kVisits);
  const auto patientsBefore = store->allJson(Store::kPatients);

  // The latest note's entry is refused, after the patient, every visit and the other entries
  // were written.
  std::vector<ParsedNote> notes = threeNotes();
  // Only the file name changes. It becomes part of the audit detail, where the CHECK finds the
  // marker.
  notes[0] = parsePastNote("disk-full.txt", notes[0].text);
  auto grouping = groupArchive(*store, notes);
  ASSERT_TRUE(grouping.ok());
  // The first choice would add a patient, the second would renumber the existing draft, so both
  // kinds of write must be undone. Both runs share one store, which must still work after the
  // first failure.
  for (const std::string& choice : {std::string("new"), *grouping->groups[0].matchId}) {
    auto outcome = importGroup(*store, grouping->groups[0], choice, "Tester");
    ASSERT_FALSE(outcome.ok()) << choice;
    EXPECT_EQ(*store->allJson(Store::kVisits), *before) << choice;
    EXPECT_EQ(*store->allJson(Store::kPatients), *patientsBefore) << choice;
  }
}

}  // namespace
}  // namespace quillon
