#include "core/records/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/common/ids.h"
#include "core/records/audit.h"
#include "tests/records/engines.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Engine;
using testing::EngineTest;
using testing::TempDir;

class StoreOnBothEnginesTest : public EngineTest {};
QUILLON_ON_BOTH_ENGINES(StoreOnBothEnginesTest);

std::unique_ptr<WorkspaceStore> openStore(const std::filesystem::path& dir, const std::string& id) {
  auto store = WorkspaceStore::open(dir, id);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
  return store.ok() ? std::move(store).value() : nullptr;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> keysOf(const Json& json) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  return keys;
}

Visit fullVisit() {
  Visit v;
  v.id = "v_000000000000000a";
  v.patientId = "p_000000000000000a";
  v.date = "2026-05-04";
  v.visitNumber = 3;
  v.status = VisitStatus::kFinalized;
  v.source = VisitSource::kDictated;
  v.transcript = "Pain is 7 out of 10.";
  v.header = {"Patient: Jane Doe    MRN: 12345"};
  NoteSection s;
  s.key = "subjective";
  s.heading = "1. SUBJECTIVE:";
  s.role = "subjective";
  s.body = "Pain 7/10.\nWorse with sitting.";
  s.fromFormat = {"Pt consents to treatment."};
  s.typicalWords = 24;
  v.sections = {s};
  v.signoff = {"J. Smith, DC"};
  Measure m;
  m.key = "temp";
  m.kind = MeasureKind::kTemp;
  m.label = "Temperature";
  m.value = 98.6;
  m.unit = "°F";
  m.raw = "98.6 F";
  v.measures = {m};
  v.createdAt = "2026-05-04T14:03:27.512Z";
  v.updatedAt = "2026-05-04T14:20:00.000Z";
  v.audioId = "f_000000000000000a";
  v.finalizedAt = "2026-05-04T14:30:00.000Z";
  v.finalizedHash = "0123456789abcdef";
  v.plan = Plan{{"Continue the current plan."}, {"No meaningful change either way yet."},
                "Continue the current plan.",   PlanStatus::kApproved,
                "2026-05-04T14:30:01.000Z",     "2026-05-04T14:31:00.000Z"};
  return v;
}

TEST(RecordShapeTest, FieldsAreWrittenInOrderAndAbsentOptionalsAreMissing) {
  Visit v = fullVisit();
  EXPECT_THAT(keysOf(visitToJson(v)),
              ElementsAre("id", "patientId", "date", "visitNumber", "status", "source",
                          "transcript", "header", "sections", "signoff", "measures", "createdAt",
                          "updatedAt", "audioId", "finalizedAt", "finalizedHash", "plan"));
  EXPECT_THAT(keysOf(visitToJson(v)["plan"]),
              ElementsAre("lines", "basis", "text", "status", "draftedAt", "approvedAt"));
  EXPECT_THAT(keysOf(visitToJson(v)["sections"][0]),
              ElementsAre("key", "heading", "role", "body", "fromFormat", "standardWording",
                          "typicalWords"));

  Visit imported;
  imported.id = "v_1";
  imported.file = "2025/smith.pdf";
  imported.importHash = "00112233aabbccdd";
  const Json j = visitToJson(imported);
  for (const char* absent : {"audioId", "finalizedAt", "finalizedHash", "plan"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  EXPECT_EQ(j["file"], "2025/smith.pdf");

  // A patient's unknown date of birth is written as null, never left out or made "".
  Patient p{"p_1",
            "Jane Doe",
            std::nullopt,
            "2026-05-04T14:03:27.512Z",
            {{"MRN", "12345"}, {"Insurance", "Acme"}},
            PatientSource::kCreated};
  EXPECT_EQ(toJson(patientToJson(p)),
            R"({"id":"p_1","name":"Jane Doe","dob":null,"createdAt":"2026-05-04T14:03:27.512Z",)"
            R"("carried":{"MRN":"12345","Insurance":"Acme"},"source":"created"})");
  EXPECT_EQ(patientFromJson(patientToJson(p)), p);

  Workspace w{"w_0123456789abcdef", "Synthetic records", WorkspaceKind::kSample,
              std::nullopt,         std::nullopt,        "2026-05-04T14:03:27.512Z"};
  EXPECT_EQ(toJson(workspaceToJson(w)),
            R"({"id":"w_0123456789abcdef","name":"Synthetic records","kind":"sample",)"
            R"("createdAt":"2026-05-04T14:03:27.512Z"})");
}

TEST(RecordShapeTest, LenientReadingKeepsWhatIsReadableAroundMistypedFields) {
  auto json = parseJson(R"({"id":"v_1","patientId":"p_1","visitNumber":2.0,"colour":"blue",
      "header":["a",3,"b"],"sections":[{"key":"plan","typicalWords":"many"},7],
      "plan":{"lines":["x"],"status":"draft"},"audioId":null,"measures":"none"})");
  ASSERT_TRUE(json.ok());
  // The strict reader refuses the record; the lenient one keeps every field it can read and
  // leaves a mistyped one (the whole of a list with a mistyped item) at its default.
  EXPECT_EQ(readVisit(*json).error().message, "visit.header must be a list of texts");
  const Visit v = visitFromJson(*json);
  EXPECT_EQ(v.id, "v_1");
  EXPECT_EQ(v.visitNumber, 2);
  EXPECT_EQ(v.date, "");
  EXPECT_TRUE(v.header.empty());
  ASSERT_EQ(v.sections.size(), 1u);
  EXPECT_EQ(v.sections[0].key, "plan");
  EXPECT_EQ(v.sections[0].typicalWords, 0);
  ASSERT_TRUE(v.plan.has_value());
  EXPECT_THAT(v.plan->lines, ElementsAre("x"));
  EXPECT_FALSE(v.plan->approvedAt.has_value());
  EXPECT_FALSE(v.audioId.has_value());
  EXPECT_TRUE(v.measures.empty());

  EXPECT_EQ(visitFromJson(Json::array()).id, "");
  EXPECT_EQ(auditEntryFromJson(Json("text")).seq, 0);
}

TEST_P(StoreOnBothEnginesTest, NewWorkspaceHasFiveEmptyStores) {
  const std::string id = newId("w_");
  auto store = EngineTest::openStore(id);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->wsId(), id);
  EXPECT_THAT(store->label(), HasSubstr("quillon-ws-" + id));
  if (engine() == Engine::kSqlite) {
    EXPECT_EQ(store->path(), place().dir() / ("quillon-ws-" + id + ".sqlite"));
    EXPECT_TRUE(std::filesystem::exists(store->path()));
  } else {
    EXPECT_TRUE(store->path().empty());
  }

  EXPECT_TRUE(store->all<Patient>()->empty());
  EXPECT_TRUE(store->all<Visit>()->empty());
  EXPECT_TRUE(store->all<TemplateEntry>()->empty());
  EXPECT_TRUE(store->all<AuditEntry>()->empty());
  EXPECT_TRUE(store->all<StoredFile>()->empty());
  for (Store s :
       {Store::kPatients, Store::kVisits, Store::kTemplates, Store::kAudit, Store::kFiles}) {
    auto rows = store->allJson(s);
    ASSERT_TRUE(rows.ok()) << storeName(s);
    EXPECT_TRUE(rows->empty());
    EXPECT_TRUE(store->del(s, "missing").ok()) << storeName(s);
  }
  auto missing = store->get<Visit>("v_none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(store->checkIntegrity().ok());
}

TEST_P(StoreOnBothEnginesTest, PutReplacesTheWholeRecordAndKeepsEveryField) {
  auto store = EngineTest::openStore(newId("w_"));
  ASSERT_NE(store, nullptr);
  const Visit full = fullVisit();
  ASSERT_TRUE(store->put(full).ok());
  auto read = store->get<Visit>(full.id);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, full);
  EXPECT_EQ(read->value().measures[0].value, 98.6);

  Visit replacement;
  replacement.id = full.id;
  replacement.patientId = full.patientId;
  replacement.status = VisitStatus::kDraft;
  ASSERT_TRUE(store->put(replacement).ok());
  read = store->get<Visit>(full.id);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, replacement);
  auto rows = store->allJson(Store::kVisits);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  for (const char* gone : {"audioId", "plan", "finalizedAt", "finalizedHash"}) {
    EXPECT_FALSE((*rows)[0].contains(gone)) << gone;
  }
}

// What the shared database holds is the very text the SQLite file holds, byte for byte, so a
// workspace moved between them, and the seals over its records, stay the same.
TEST(SharedStoreTest, TheSameRecordIsTheSameBytesOnBothEngines) {
  testing::EnginePlace shared(Engine::kPostgres);
  if (!shared.skipReason().empty()) GTEST_SKIP() << shared.skipReason();
  testing::EnginePlace local(Engine::kSqlite);
  const std::string id = newId("w_");
  Visit visit = fullVisit();
  visit.sections[0].body = "Ünïcode \"quoted\" \u00e9 1e-7 \x01 end";
  visit.measures[0].value = 0.1 + 0.2;
  {
    auto a = local.open(id);
    auto b = shared.open(id);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_TRUE((*a)->put(visit).ok());
    ASSERT_TRUE((*b)->put(visit).ok());
    EXPECT_EQ(*(*a)->allJson(Store::kVisits), *(*b)->allJson(Store::kVisits));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((local.dir() / ("quillon-ws-" + id + ".sqlite")).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT json FROM visits", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const std::string inFile(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                           static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_EQ(testing::firstValueOnCluster(shared.conninfo(), "SELECT json FROM visits"), inFile);
}

TEST_P(StoreOnBothEnginesTest, AllListsRecordsInAscendingIdTextOrder) {
  auto store = EngineTest::openStore(newId("w_"));
  ASSERT_NE(store, nullptr);
  for (const char* id : {"p_c", "p_a", "p_B", "p_b"}) {
    ASSERT_TRUE(store->put(Patient{id, id, std::nullopt, "", {}, PatientSource::kCreated}).ok());
  }
  auto patients = store->all<Patient>();
  ASSERT_TRUE(patients.ok());
  std::vector<std::string> ids;
  for (const auto& p : *patients) ids.push_back(p.id);
  EXPECT_THAT(ids, ElementsAre("p_B", "p_a", "p_b", "p_c"));

  ASSERT_TRUE(store->del(Store::kPatients, "p_a").ok());
  EXPECT_EQ(store->all<Patient>()->size(), 3u);
  EXPECT_FALSE(store->get<Patient>("p_a")->has_value());
}

TEST_P(StoreOnBothEnginesTest, StoredFilesKeepTheirBytesBesideTheJson) {
  auto store = EngineTest::openStore(newId("w_"));
  ASSERT_NE(store, nullptr);
  std::string bytes;
  for (int i = 0; i < 256 * 64; ++i) bytes += static_cast<char>(i % 256);
  const StoredFile file{"f_000000000000000a", "dictation-v_1.webm", "audio/webm;codecs=opus", bytes,
                        "2026-05-04T14:03:27.512Z"};
  ASSERT_TRUE(store->put(file).ok());
  auto read = store->get<StoredFile>(file.id);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, file);
  auto all = store->all<StoredFile>();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].blob, bytes);
  auto rows = store->allJson(Store::kFiles);
  ASSERT_TRUE(rows.ok());
  EXPECT_THAT(keysOf((*rows)[0]), ElementsAre("id", "name", "type", "createdAt"));
}

TEST_P(StoreOnBothEnginesTest, RecordsWithoutIdOrWithBadTextAreHandled) {
  auto store = EngineTest::openStore(newId("w_"));
  ASSERT_NE(store, nullptr);
  Status refused = store->put(Patient{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::kInvalidArgument);

  // A batch is written whole or not at all.
  const std::vector<Patient> batch = {
      Patient{"p_1", "One", std::nullopt, "", {}, PatientSource::kCreated}, Patient{},
      Patient{"p_3", "Three", std::nullopt, "", {}, PatientSource::kUnset}};
  EXPECT_FALSE(store->putAll(std::span<const Patient>(batch)).ok());
  EXPECT_TRUE(store->all<Patient>()->empty());

  // Invalid UTF-8 from outside is stored with U+FFFD and reads back as valid text.
  ASSERT_TRUE(
      store->put(Patient{"p_2", "Jos\xC3 Ruiz", std::nullopt, "", {}, PatientSource::kCreated})
          .ok());
  EXPECT_EQ(store->get<Patient>("p_2")->value().name, "Jos\uFFFD Ruiz");
}

TEST(WorkspaceStoreTest, OnlyWorkspaceIdsNameDatabaseFiles) {
  TempDir dir;
  const std::string bad[] = {"",
                             "w_",
                             "w_0123456789abcde",
                             "w_0123456789abcdef0",
                             "w_0123456789ABCDEF",
                             "W_0123456789abcdef",
                             "p_0123456789abcdef",
                             "w_../../../etc/pwd",
                             "w_0123456789abcd/e",
                             std::string("w_0123456789abc\0ef", 18)};
  for (const std::string& id : bad) {
    auto store = WorkspaceStore::open(dir.path(), id);
    ASSERT_FALSE(store.ok()) << id;
    EXPECT_EQ(store.error().code, ErrorCode::kInvalidArgument) << id;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(isValidWorkspaceId(newId("w_")));
}

TEST(WorkspaceStoreTest, AFileThatIsNotARecordStoreGivesAClearErrorAndStaysUntouched) {
  TempDir dir;
  const std::string id = newId("w_");
  const auto file = dir.path() / ("quillon-ws-" + id + ".sqlite");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Patient notes, not a database. ";
  { std::ofstream(file, std::ios::binary) << text; }

  auto store = WorkspaceStore::open(dir.path(), id);
  ASSERT_FALSE(store.ok());
  EXPECT_THAT(store.error().message, HasSubstr("quillon-ws-" + id));
  EXPECT_THAT(store.error().message, HasSubstr("is not a Quillon record store"));
  EXPECT_EQ(readFile(file), text);
}

TEST(WorkspaceStoreTest, ADatabaseOfANewerSchemaIsRefused) {
  TempDir dir;
  const std::string id = newId("w_");
  const auto file = dir.path() / ("quillon-ws-" + id + ".sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto store = WorkspaceStore::open(dir.path(), id);
  ASSERT_FALSE(store.ok());
  EXPECT_THAT(store.error().message, HasSubstr("newer version"));
}

TEST(WorkspaceStoreTest, AReadOnlyFileGivesAClearError) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write to read-only files";
  TempDir dir;
  const std::string id = newId("w_");
  openStore(dir.path(), id).reset();
  const auto file = dir.path() / ("quillon-ws-" + id + ".sqlite");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  auto store = WorkspaceStore::open(dir.path(), id);
  ASSERT_FALSE(store.ok());
  EXPECT_THAT(store.error().message, HasSubstr("read-only"));
}

TEST_P(StoreOnBothEnginesTest, AClosedStoreRefusesCalls) {
  auto store = EngineTest::openStore(newId("w_"));
  ASSERT_NE(store, nullptr);
  store->close();
  store->close();
  auto all = store->all<Visit>();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().code, ErrorCode::kUnavailable);
  EXPECT_FALSE(store->put(Patient{"p_1", "x", std::nullopt, "", {}, PatientSource::kUnset}).ok());
  EXPECT_FALSE(appendAuditEntry(*store, "v_1", "me", "created", "visit 1").ok());
}

// A write that runs out of disk space fails with a message, and leaves the store as it was:
// the file still opens, everything written before is there and the failed record is not.
TEST(WorkspaceStoreTest, AFullDiskFailsTheWriteAndLosesNothing) {
  TempDir dir;
  const std::string id = newId("w_");
  {
    auto store = openStore(dir.path(), id);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(
        store->put(Patient{"p_1", "Before", std::nullopt, "", {}, PatientSource::kCreated}).ok());
    ASSERT_TRUE(appendAuditEntry(*store, "v_1", "me", "created", "visit 1").ok());
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    auto opened = WorkspaceStore::open(dir.path(), id);
    if (!opened.ok()) _exit(3);
    // From here on no file may grow past 64 KiB: the disk is "full".
    struct rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string report;
    Status put = (*opened)->put(
        StoredFile{"f_big", "dictation-v_1.webm", "audio/webm", std::string(1 << 20, 'x'), ""});
    report += put.ok() ? "put ok\n" : put.error().message + "\n";
    auto appended = appendAuditEntry(**opened, "v_1", "me", "edited", std::string(1 << 20, 'y'));
    report += appended.ok() ? "append ok\n" : appended.error().message + "\n";
    (void)!write(pipeFds[1], report.data(), report.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(report, ::testing::Not(HasSubstr("put ok")));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("append ok")));
  EXPECT_THAT(report, HasSubstr("Could not save to the record store quillon-ws-" + id));
  // A file size limit shows as a failed write rather than as ENOSPC.
  EXPECT_THAT(report,
              AnyOf(HasSubstr("the disk is full"), HasSubstr("the disk reported an error")));

  auto store = openStore(dir.path(), id);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->checkIntegrity().ok());
  EXPECT_EQ(store->get<Patient>("p_1")->value().name, "Before");
  EXPECT_FALSE(store->get<StoredFile>("f_big")->has_value());
  auto chain = listAuditEntries(*store, "v_1");
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain->size(), 1u);
  EXPECT_TRUE(verifyChain(*chain).ok);
  EXPECT_TRUE(appendAuditEntry(*store, "v_1", "me", "edited", "after").ok());
}

TEST(MetaDatabaseTest, WorkspacesAndPreferences) {
  TempDir dir;
  auto meta = openMetaDatabase(dir.path());
  ASSERT_TRUE(meta.ok()) << meta.error().message;
  auto again = openMetaDatabase(dir.path());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(meta->get(), again->get());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quillon-meta.sqlite"));

  EXPECT_TRUE(listWorkspaces(**meta)->empty());
  auto none = getPref(**meta, "current");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  Workspace practice{
      "w_zzzzzzzzzzzzzzzz", "My practice", WorkspaceKind::kPractice, "acct-1", "", "t1"};
  Workspace sample{"w_0000000000000000", "Synthetic records", WorkspaceKind::kSample,
                   std::nullopt,         std::nullopt,        "t0"};
  ASSERT_TRUE(saveWorkspace(**meta, practice).ok());
  ASSERT_TRUE(saveWorkspace(**meta, sample).ok());
  practice.email = "dr@example.org";
  ASSERT_TRUE(saveWorkspace(**meta, practice).ok());
  EXPECT_THAT(*listWorkspaces(**meta), ElementsAre(sample, practice));

  Status bad = saveWorkspace(**meta, Workspace{"w_../x", "x", WorkspaceKind::kSample});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, ErrorCode::kInvalidArgument);

  ASSERT_TRUE(setPref(**meta, "current", practice.id).ok());
  EXPECT_EQ(getPref(**meta, "current")->value(), Json(practice.id));
  // Leaving a workspace stores "", which is a value, not an absent preference.
  ASSERT_TRUE(setPref(**meta, "current", "").ok());
  EXPECT_EQ(getPref(**meta, "current")->value(), Json(""));
}

TEST(DataDirTest, FollowsTheXdgDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_DATA_HOME", "/data/share", 1);
  EXPECT_EQ(defaultDataDir().value(), std::filesystem::path("/data/share/org.velmorahq.quillon"));
  setenv("XDG_DATA_HOME", "relative/share", 1);
  const auto fallback = defaultDataDir();
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->filename(), "org.velmorahq.quillon");
  EXPECT_EQ(fallback->parent_path().filename(), "share");
  EXPECT_TRUE(fallback->is_absolute());
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", restore.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace quillon
