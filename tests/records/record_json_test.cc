// Reading records from JSON: the strict readers name the field at fault, stored records read
// and write back byte for byte, older records open, and the store refuses to hand out a record
// it could only read in part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "core/common/ids.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The error of reading `json` with `read`, or "" when it reads.
template <typename Record>
std::string faultOf(Result<Record> (*read)(const Json&), const char* json) {
  // A reader returns its fault in the Result, so the code and the text can both be checked here.
  // Record is deduced from the reader passed in, so one helper serves readers of every record
  // type.
  const Result<Record> result = read(Json::parse(json));
  if (result.ok()) return "";
  // The helper returns a string, so it can't use an ASSERT, which needs a void function. The
  // readers report kInvalidArgument; the store turns the same fault into kIo, as the damaged row
  // test below checks.
  EXPECT_EQ(result.error().code, ErrorCode::kInvalidArgument) << json;
  return result.error().message;
}

TEST(RecordReadTest, AFieldOfTheWrongTypeIsReportedWithItsPath) {
  // The readers return different Result types, so each case holds a std::function that has already
  // reduced its reader to text. That lets one table mix all the record types.
  struct Case {
    std::function<std::string(const char*)> read;
    const char* json;
    const char* message;
  };
  // Each lambda fixes one reader and leaves only the JSON open. The name at the front of the
  // expected message is the record's, and nested fields add to it: a 5 as the body of the first
  // section gives "visit.sections[0].body".
  const auto workspace = [](const char* j) { return faultOf(readWorkspace, j); };
  const auto patient = [](const char* j) { return faultOf(readPatient, j); };
  const auto section = [](const char* j) { return faultOf(readNoteSection, j); };
  const auto plan = [](const char* j) { return faultOf(readPlan, j); };
  const auto visit = [](const char* j) { return faultOf(readVisit, j); };
  const auto templateEntry = [](const char* j) { return faultOf(readTemplateEntry, j); };
  const auto file = [](const char* j) { return faultOf(readStoredFile, j); };
  const auto audit = [](const char* j) { return faultOf(readAuditEntry, j); };
  const auto pref = [](const char* j) { return faultOf(readPrefEntry, j); };
  // Indexes in a path count from 0, so [{},7] is at fault at sections[1]; the empty object before
  // it reads without complaint. Two different numbers fail as whole numbers: 2.5 has a fraction,
  // while 1e300 has none but is far beyond a 64-bit integer.
  const Case cases[] = {
      {workspace, R"({"name":42,"kind":"sample"})", "workspace.name must be text"},
      {workspace, R"({"name":"x","kind":["x"]})", "workspace.kind must be text"},
      {workspace, R"({"accountId":7})", "workspace.accountId must be text"},
      {workspace, R"("w_0123456789abcdef")", "workspace must be an object"},
      {pref, R"({"id":3,"v":"w_1"})", "pref.id must be text"},
      {patient, R"({"dob":19800101})", "patient.dob must be text"},
      {patient, R"({"carried":{"MRN":12345}})", "patient.carried.MRN must be text"},
      {patient, R"({"carried":["MRN"]})", "patient.carried must be an object of texts"},
      {section, R"({"body":["a"]})", "section.body must be text"},
      {section, R"({"typicalWords":"many"})", "section.typicalWords must be a whole number"},
      {section, R"({"typicalWords":2.5})", "section.typicalWords must be a whole number"},
      {section, R"({"typicalWords":1e300})", "section.typicalWords must be a whole number"},
      {section, R"({"fromFormat":["a",3]})", "section.fromFormat must be a list of texts"},
      {plan, R"({"lines":"Continue."})", "plan.lines must be a list of texts"},
      {visit, R"({"visitNumber":true})", "visit.visitNumber must be a whole number"},
      {visit, R"({"header":[null]})", "visit.header must be a list of texts"},
      {visit, R"({"sections":{"key":"plan"}})", "visit.sections must be a list of objects"},
      {visit, R"({"sections":[{},7]})", "visit.sections[1] must be an object"},
      {visit, R"({"sections":[{"body":5}]})", "visit.sections[0].body must be text"},
      {visit, R"({"measures":[{"value":"high"}]})", "visit.measures[0].value must be a number"},
      {visit, R"({"plan":"draft"})", "visit.plan must be an object"},
      {visit, R"({"plan":{"status":1}})", "visit.plan.status must be text"},
      {visit, R"({"finalizedHash":12})", "visit.finalizedHash must be text"},
      // The first fault in field order is reported, wherever it sits.
      {visit, R"({"importHash":1,"sections":[{"role":2}],"date":3})", "visit.date must be text"},
      {templateEntry, R"({"template":[]})", "templateEntry.template must be an object"},
      {templateEntry, R"({"samples":[{"name":"a","text":1}]})",
       "templateEntry.samples[0].text must be text"},
      {file, R"({"type":false})", "file.type must be text"},
      {audit, R"({"seq":"1"})", "auditEntry.seq must be a whole number"},
      {audit, R"({"prevHash":{}})", "auditEntry.prevHash must be text"},
  };
  // The whole message is compared, so any change of wording in a reader has to be made here too. A
  // reader that wrongly accepts its input yields "", which matches no case.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.json), c.message) << c.json;
}

// The fixed vocabularies are read at this edge: a text outside one is a fault of the record
// (a misspelt status must not pass for an unknown one), and "" is the unset value an early
// build left, read and written back as it was.
TEST(RecordReadTest, AValueOutsideAFixedVocabularyIsRefusedWithItsChoices) {
  struct Case {
    std::function<std::string(const char*)> read;
    const char* json;
    const char* message;
  };
  const auto workspace = [](const char* j) { return faultOf(readWorkspace, j); };
  const auto patient = [](const char* j) { return faultOf(readPatient, j); };
  const auto visit = [](const char* j) { return faultOf(readVisit, j); };
  // Matching is exact, with no trimming or case folding: "Sample" fails on its capital letter,
  // "finalised" on its spelling and "approved " on the space at its end. A nested field carries
  // its full path here as well, as in visit.plan.status.
  const Case cases[] = {
      {workspace, R"({"kind":"Sample"})", R"(workspace.kind must be "practice", "sample" or "")"},
      {patient, R"({"source":"typed in"})",
       R"(patient.source must be "created", "imported" or "")"},
      {visit, R"({"status":"finalised"})",
       R"(visit.status must be "draft", "finalized", "imported" or "")"},
      {visit, R"({"source":"dictation"})", R"(visit.source must be "dictated", "imported" or "")"},
      {visit, R"({"plan":{"status":"approved "}})",
       R"(visit.plan.status must be "draft", "approved" or "")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.json), c.message) << c.json;

  // All three unset values sit in one visit that has no other fields, so this also relies on
  // missing fields being accepted. The status of the plan is checked only after writing, where it
  // must still be present as a key.
  const Json unset = Json::parse(R"({"status":"","source":"","plan":{"status":""}})");
  const Result<Visit> read = readVisit(unset);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->status, VisitStatus::kUnset);
  EXPECT_EQ(read->source, VisitSource::kUnset);
  // Going back through the writer shows that kUnset becomes "" again, rather than being dropped or
  // replaced by one of the named choices.
  const Json written = visitToJson(*read);
  EXPECT_EQ(written["status"], "");
  EXPECT_EQ(written["source"], "");
  EXPECT_EQ(written["plan"]["status"], "");
}

TEST(RecordReadTest, MissingNullAndUnknownFieldsStillRead) {
  // A visit as an early build wrote it: no plan, recording, measures or import fields, and
  // sections from before typicalWords and standardWording. A whole number written as 2.0
  // and null for an absent optional are accepted; a field from a newer build is ignored.
  const Result<Visit> visit = readVisit(Json::parse(R"({"id":"v_1","patientId":"p_1",
      "date":"2025-01-02","visitNumber":2.0,"status":"draft","source":"dictated",
      "sections":[{"key":"plan","heading":"PLAN:","role":"plan","body":"Rest."}],
      "audioId":null,"colour":"blue"})"));
  ASSERT_TRUE(visit.ok()) << visit.error().message;
  // The number 2.0 has no fraction, so it reads as the integer 2, whereas 2.5 for a whole number
  // field is refused in the first test.
  EXPECT_EQ(visit->visitNumber, 2);
  // This has to stop the test when it fails, since the lines below index the first section.
  ASSERT_EQ(visit->sections.size(), 1u);
  EXPECT_EQ(visit->sections[0].body, "Rest.");
  EXPECT_EQ(visit->sections[0].typicalWords, 0);
  EXPECT_TRUE(visit->sections[0].standardWording.empty());
  // The two optionals are empty for different reasons: plan is missing from the JSON, while
  // audioId is there as null. A reader must treat both as absent.
  EXPECT_FALSE(visit->plan.has_value());
  EXPECT_FALSE(visit->audioId.has_value());
  EXPECT_TRUE(visit->measures.empty());

  // An empty object must give the same entry as the default constructor, so a new field whose
  // reader default differs from its member default fails here.
  const Result<TemplateEntry> entry = readTemplateEntry(Json::parse("{}"));
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(*entry, TemplateEntry{});
}

// Stored rows exactly as this build writes them: reading and writing each back through its
// reader gives the same bytes, so the store and the export never change a record by opening it.
constexpr const char* kWorkspaceRows[] = {
    R"({"id":"w_0123456789abcdef","name":"Synthetic records","kind":"sample",)"
    R"("createdAt":"2026-05-04T14:03:27.512Z"})",
    R"({"id":"w_zzzzzzzzzzzzzzzz","name":"My practice","kind":"practice","accountId":"acct-1",)"
    R"("email":"","createdAt":"2026-05-04T14:03:27.512Z"})",
};
// A missing birth date is written as an explicit null, not left out as an absent audioId is in the
// visits below. The carried fields keep the order they were stored in: MRN stands before
// Insurance, which sorting by name would swap.
constexpr const char* kPatientRows[] = {
    R"({"id":"p_1","name":"Jane Doe","dob":null,"createdAt":"2026-05-04T14:03:27.512Z",)"
    R"("carried":{"MRN":"12345","Insurance":"Acme"},"source":"created"})",
    R"({"id":"p_2","name":"José Ruiz","dob":"1970-02-03","createdAt":"t","carried":{},)"
    R"("source":"imported"})",
};
// The first visit fills the optional fields for dictation, finalizing and plan; the second has
// none of them and must not gain nulls for them, but carries file and importHash instead. The
// measures differ in the same way: only the blood pressure has value2, only the strength has
// grade, muscle and side. Number forms count as well, so 128 must not come back as 128.0.
constexpr const char* kVisitRows[] = {
    R"({"id":"v_000000000000000a","patientId":"p_000000000000000a","date":"2026-05-04",)"
    R"("visitNumber":3,"status":"finalized","source":"dictated",)"
    R"("transcript":"Pain is 7 out of 10.","header":["Patient: Jane Doe    MRN: 12345"],)"
    R"("sections":[{"key":"subjective","heading":"1. SUBJECTIVE:","role":"subjective",)"
    R"("body":"Pain 7/10.\nWorse with sitting.","fromFormat":["Pt consents to treatment."],)"
    R"("standardWording":[],"typicalWords":24}],"signoff":["J. Smith, DC"],)"
    R"("measures":[{"key":"temp","kind":"temp","label":"Temperature","value":98.6,)"
    R"("unit":"°F","raw":"98.6 F","start":0,"end":0},{"key":"bp","kind":"bp",)"
    R"("label":"Blood Pressure","value":128,"value2":84,"unit":"mmHg","raw":"BP 128/84",)"
    R"("start":0,"end":0},{"key":"strength.grip.L","kind":"strength","label":"Grip Left",)"
    R"("value":4.3,"unit":"/5","grade":"4+","muscle":"grip","side":"L","raw":"Grip (L): 4+/5",)"
    R"("start":0,"end":0}],"createdAt":"2026-05-04T14:03:27.512Z",)"
    R"("updatedAt":"2026-05-04T14:20:00.000Z","audioId":"f_000000000000000a",)"
    R"("finalizedAt":"2026-05-04T14:30:00.000Z","finalizedHash":"0123456789abcdef",)"
    R"("plan":{"lines":["Continue the current plan."],"basis":["No meaningful change."],)"
    R"("text":"Continue the current plan.","status":"approved",)"
    R"("draftedAt":"2026-05-04T14:30:01.000Z","approvedAt":"2026-05-04T14:31:00.000Z"}})",
    R"({"id":"v_000000000000000b","patientId":"p_000000000000000a","date":"2025-11-20",)"
    R"("visitNumber":1,"status":"imported","source":"imported","transcript":"","header":[],)"
    R"("sections":[],"signoff":[],"measures":[],"createdAt":"t","updatedAt":"t",)"
    R"("file":"2025/smith.pdf","importHash":"89abcdef01234567"})",
};
// The template is carried as it stands, including the key x and its fractional number, so a reader
// that kept only the sections would fail the round trip.
constexpr const char* kTemplateRows[] = {
    R"({"id":"current","template":{"sections":[{"key":"plan","heading":"PLAN:"}],"x":1.5},)"
    R"("samples":[{"name":"note1.pdf","text":"PLAN:\nRest."}]})",
};
// The detail is a text that happens to hold JSON. It must stay a string and come back with the
// same escaped quotes, not be parsed into an object.
constexpr const char* kAuditRows[] = {
    R"({"id":"v_1:2","noteId":"v_1","seq":2,"ts":"2026-05-04T14:30:00.000Z","actor":"J. Smith",)"
    R"("action":"finalize","detail":"{\"hash\":\"0123\"}","prevHash":"aa","hash":"bb"})",
};
constexpr const char* kFileRows[] = {
    R"({"id":"f_1","name":"dictation-v_1.webm","type":"audio/webm","createdAt":"t"})",
};

// Record is deduced from both function pointers, so a reader paired with the writer of another
// record type does not compile.
template <typename Record>
void expectRoundTrip(Result<Record> (*read)(const Json&), Json (*write)(const Record&),
                     const char* row) {
  const Result<Record> record = read(Json::parse(row));
  // A failed ASSERT returns only from this helper, so the loops that call it still go on to the
  // remaining rows.
  ASSERT_TRUE(record.ok()) << record.error().message << "\n" << row;
  // Comparing text rather than parsed values makes key order, number format and escaping part of
  // the check.
  EXPECT_EQ(toJson(write(*record)), row);
}

TEST(RecordReadTest, StoredRecordsReadAndWriteBackByteForByte) {
  for (const char* row : kWorkspaceRows) expectRoundTrip(readWorkspace, workspaceToJson, row);
  for (const char* row : kPatientRows) expectRoundTrip(readPatient, patientToJson, row);
  for (const char* row : kVisitRows) expectRoundTrip(readVisit, visitToJson, row);
  for (const char* row : kTemplateRows) {
    expectRoundTrip(readTemplateEntry, templateEntryToJson, row);
  }
  for (const char* row : kAuditRows) expectRoundTrip(readAuditEntry, auditEntryToJson, row);
  for (const char* row : kFileRows) expectRoundTrip(readStoredFile, storedFileToJson, row);
  expectRoundTrip(readPrefEntry, prefEntryToJson, R"({"id":"current","v":"w_zzzzzzzzzzzzzzzz"})");
}

// Direct access to a store's file, to plant rows the product would not write.
class RawRows {
 public:
  // Opening creates a missing file but no tables, so the store must have opened the same file
  // first; otherwise the statements in put and get fail to prepare. A constructor can't hold an
  // ASSERT, hence the EXPECT.
  explicit RawRows(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  // SQLite refuses to close a connection that still has unfinalized statements, which is why put
  // and get each finalize theirs.
  ~RawRows() { sqlite3_close(db_); }

  // The JSON goes in unread, past every check the record readers make. The table name is joined
  // into the SQL because a parameter can't stand for an identifier, so pass only literal table
  // names. The statement runs outside a transaction and commits by itself, so the store can see
  // the row on its next read.
  void put(const std::string& table, const std::string& id, const std::string& json) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "INSERT OR REPLACE INTO " + table + " (id, json) VALUES (?1, ?2)";
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, json.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  }

  // Returns "" when there is no such row, so comparing the result with a planted row also fails if
  // the row has vanished.
  std::string get(const std::string& table, const std::string& id) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT json FROM " + table + " WHERE id = ?1";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // The text belongs to the statement and goes away when it is finalized, so it is copied into
      // the string first.
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// This must match the name the store gives its file. If the two drift apart, RawRows opens a new,
// empty database and its first statement fails for want of a table.
std::filesystem::path workspaceFile(const TempDir& dir, const std::string& wsId) {
  return dir.path() / ("quillon-ws-" + wsId + ".sqlite");
}

TEST(StoredRecordTest, ReadingAndPuttingBackLeavesTheRowAsItWas) {
  TempDir dir;
  const std::string wsId = newId("w_");
  auto store = WorkspaceStore::open(dir.path(), wsId);
  ASSERT_TRUE(store.ok()) << store.error().message;
  RawRows raw(workspaceFile(dir, wsId));
  for (const char* row : kVisitRows) {
    // The key is taken from the row itself, so the id column and the id inside the JSON agree, and
    // the put below overwrites the planted row instead of adding another.
    const std::string id = Json::parse(row)["id"];
    raw.put("visits", id, row);
    auto visit = (*store)->get<Visit>(id);
    ASSERT_TRUE(visit.ok()) << visit.error().message;
    // There are two separate answers to check before the visit is used: ok() says the read worked,
    // has_value() says a row was found.
    ASSERT_TRUE(visit->has_value());
    ASSERT_TRUE((*store)->put(**visit).ok());
    EXPECT_EQ(raw.get("visits", id), row);
  }
}

TEST(StoredRecordTest, AnOlderRecordWithoutLaterFieldsOpensAndGainsThemWhenPut) {
  TempDir dir;
  const std::string wsId = newId("w_");
  auto store = WorkspaceStore::open(dir.path(), wsId);
  ASSERT_TRUE(store.ok()) << store.error().message;
  RawRows raw(workspaceFile(dir, wsId));
  // The patient lacks dob, carried and source and is only read. The visit lacks more, down to the
  // role of its section, and is also put back below.
  raw.put("patients", "p_1", R"({"id":"p_1","name":"Jane Doe","createdAt":"t"})");
  raw.put("visits", "v_1",
          R"({"id":"v_1","patientId":"p_1","date":"2025-01-02","visitNumber":1,)"
          R"("status":"draft","sections":[{"key":"plan","heading":"PLAN:","body":"Rest."}]})");

  auto patients = (*store)->all<Patient>();
  ASSERT_TRUE(patients.ok()) << patients.error().message;
  ASSERT_EQ(patients->size(), 1u);
  EXPECT_FALSE((*patients)[0].dob.has_value());
  EXPECT_TRUE((*patients)[0].carried.empty());

  auto visit = (*store)->get<Visit>("v_1");
  ASSERT_TRUE(visit.ok()) << visit.error().message;
  ASSERT_TRUE(visit->has_value());
  EXPECT_EQ((*visit)->sections.at(0).body, "Rest.");
  ASSERT_TRUE((*store)->put(**visit).ok());
  // Putting the visit back fills in plain fields with their defaults: empty texts, empty lists and
  // a typicalWords of 0. Optional ones such as plan, audioId and file stay out. The new keys take
  // their usual places, so role lands between heading and body rather than at the end.
  EXPECT_EQ(raw.get("visits", "v_1"),
            R"({"id":"v_1","patientId":"p_1","date":"2025-01-02","visitNumber":1,)"
            R"("status":"draft","source":"","transcript":"","header":[],)"
            R"("sections":[{"key":"plan","heading":"PLAN:","role":"","body":"Rest.",)"
            R"("fromFormat":[],"standardWording":[],"typicalWords":0}],"signoff":[],)"
            R"("measures":[],"createdAt":"","updatedAt":""})");
}

TEST(StoredRecordTest, ARowWithAFieldOfTheWrongTypeIsDamagedAndLeftAlone) {
  TempDir dir;
  const std::string wsId = newId("w_");
  auto store = WorkspaceStore::open(dir.path(), wsId);
  ASSERT_TRUE(store.ok()) << store.error().message;
  RawRows raw(workspaceFile(dir, wsId));
  const std::string row =
      R"({"id":"v_1","patientId":"p_1","sections":[{"key":"plan","body":5}],"status":"draft"})";
  raw.put("visits", "v_1", row);

  // Handing the visit out without its section body would let the next save erase it.
  auto one = (*store)->get<Visit>("v_1");
  ASSERT_FALSE(one.ok());
  // The store reports kIo, since what is at fault is the stored data and not an argument of the
  // caller. Its message names the row and its table and keeps the reader's path to the field.
  EXPECT_EQ(one.error().code, ErrorCode::kIo);
  EXPECT_THAT(one.error().message, HasSubstr("\"v_1\" of visits is damaged"));
  EXPECT_THAT(one.error().message, HasSubstr("visit.sections[0].body must be text"));
  // Reading all visits fails as a whole on one damaged row instead of returning a shorter list.
  // The workspace list below behaves differently.
  auto every = (*store)->all<Visit>();
  ASSERT_FALSE(every.ok());
  EXPECT_THAT(every.error().message, HasSubstr("visit.sections[0].body must be text"));
  // Neither failed read may have rewritten the row: it must still hold the number 5 as its body.
  EXPECT_EQ(raw.get("visits", "v_1"), row);

  auto meta = openMetaDatabase(dir.path());
  ASSERT_TRUE(meta.ok()) << meta.error().message;
  ASSERT_TRUE(setPref(**meta, "current", "").ok());
  // The meta database is opened through the product first, so the workspaces table exists by the
  // time this second connection writes to it.
  RawRows rawMeta(dir.path() / "quillon-meta.sqlite");
  rawMeta.put("workspaces", wsId, R"({"id":")" + wsId + R"(","name":42,"kind":"sample"})");
  // A damaged workspace row is left out of the list and described, so it hides no other.
  std::vector<DamagedWorkspace> damaged;
  auto workspaces = listWorkspaces(**meta, &damaged);
  // The damaged row does not make the call fail: the list is ok and empty, and the fault is
  // reported only through the vector passed in.
  ASSERT_TRUE(workspaces.ok()) << workspaces.error().message;
  EXPECT_TRUE(workspaces->empty());
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0].id, wsId);
  EXPECT_THAT(damaged[0].message, HasSubstr("workspace.name must be text"));
  // Listing must leave the damaged row in place, neither repaired nor removed.
  EXPECT_EQ(rawMeta.get("workspaces", wsId), R"({"id":")" + wsId + R"(","name":42,"kind":"sample"})");
}

}  // namespace
}  // namespace quillon
