// Search and visit summaries as the store keeps them: what a query matches, the index kept with
// every put and del, rebuilt when a file lacks it, and summaries that agree with the records.
#include "core/records/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/records/summaries.h"
#include "tests/records/engines.h"
#include "tests/records/store_fixture.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Engine;
using testing::EngineTest;
using testing::kWorkspace;

Patient patient(const std::string& id, const std::string& name) {
  Patient p;
  p.id = id;
  p.name = name;
  p.createdAt = "2026-01-01T00:00:00.000Z";
  p.source = PatientSource::kCreated;
  return p;
}

Visit visit(const std::string& id, const std::string& date, int64_t number,
            std::vector<std::string> bodies, const std::string& transcript = "") {
  Visit v;
  v.id = id;
  v.patientId = "p_000000000000000a";
  v.date = date;
  v.visitNumber = number;
  v.status = VisitStatus::kDraft;
  v.source = VisitSource::kDictated;
  v.transcript = transcript;
  for (size_t i = 0; i < bodies.size(); ++i) {
    NoteSection s;
    s.key = "s" + std::to_string(i);
    s.heading = "SECTION " + std::to_string(i) + ":";
    s.role = "other";
    s.body = bodies[i];
    v.sections.push_back(s);
  }
  v.createdAt = v.updatedAt = date + "T09:00:00.000Z";
  return v;
}

SearchResults search(WorkspaceStore& store, std::string_view query, SearchOptions options = {}) {
  auto results = searchRecords(store, query, options);
  EXPECT_TRUE(results.ok()) << query << ": " << (results.ok() ? "" : results.error().message);
  return results.ok() ? *results : SearchResults{};
}

// A small practice: three patients, four visits with text in sections and transcripts.
class SearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    store_ = openStore();
    ASSERT_NE(store_, nullptr);
    for (const Patient& p : {patient("p_000000000000000a", "Élise Brannock"),
                             patient("p_000000000000000b", "Jonas Müller"),
                             patient("p_000000000000000c", "Ada O'Neil \"Nan\"")}) {
      ASSERT_TRUE(store_->put(p).ok());
    }
    const std::vector<Visit> visits = {
        visit("v_0000000000000001", "2026-03-02", 1,
              {"Neck pain 6/10.\nRotation limited", "Plan: heat"}, "neck pain six out of ten"),
        visit("v_0000000000000002", "2026-03-09", 2, {"Pain 4/10 after the move."},
              "she mentioned the trampoline at her niece's party"),
        visit("v_0000000000000003", "2026-03-09", 3, {"Pain 3/10. Stiff *mornings* OR evenings"}),
        visit("v_0000000000000004", "2025-12-30", 1, {"NEAR(lumbar) \"quoted\" text"}),
    };
    ASSERT_TRUE(store_->putAll(std::span<const Visit>(visits)).ok());
  }

  std::unique_ptr<WorkspaceStore> store_;
};
QUILLON_ON_BOTH_ENGINES(SearchTest);

TEST_P(SearchTest, MatchesNamesSectionsAndTranscriptsIgnoringCaseAndAccents) {
  struct Case {
    std::string query;
    std::vector<std::string> patients;
    std::vector<std::string> visits;
  };
  const std::vector<Case> cases = {
      // A name, in any case and with or without its accents, on either side.
      {"elise", {"p_000000000000000a"}, {}},
      {"ÉLISE", {"p_000000000000000a"}, {}},
      {"Muller", {"p_000000000000000b"}, {}},
      {"müll", {"p_000000000000000b"}, {}},
      {"  brannock\t", {"p_000000000000000a"}, {}},  // trimmed
      // Section bodies: every match, newest first, the higher number first on one date.
      {"pain", {}, {"v_0000000000000003", "v_0000000000000002", "v_0000000000000001"}},
      {"PLAN: HEAT", {}, {"v_0000000000000001"}},
      {"pain 6/10.\nrot", {}, {"v_0000000000000001"}},  // across a line of one section
      // A word found only in a transcript.
      {"trampoline", {}, {"v_0000000000000002"}},
      // Two characters: the scan gives what the index would.
      {"ol", {}, {"v_0000000000000002"}},
      {"mü", {"p_000000000000000b"}, {}},
      {"/1", {}, {"v_0000000000000003", "v_0000000000000002", "v_0000000000000001"}},
      // Query syntax is only text.
      {"*mornings*", {}, {"v_0000000000000003"}},
      {"stiff *", {}, {"v_0000000000000003"}},
      {"OR evenings", {}, {"v_0000000000000003"}},
      {"NEAR(", {}, {"v_0000000000000004"}},
      {"\"quoted\"", {}, {"v_0000000000000004"}},
      {"\"q", {}, {"v_0000000000000004"}},
      {"\"Nan\"", {"p_000000000000000c"}, {}},
      {"o'neil", {"p_000000000000000c"}, {}},
      {"pain OR neck", {}, {}},
      {"\"", {}, {}},
      {"\"\"\"", {}, {}},
      {std::string("a\0b", 3), {}, {}},
      // The end of one section and the start of the next are not one text.
      {"rotation limited plan", {}, {}},
      {"limitedplan", {}, {}},
      // Too short, or nothing but white space: no search.
      {"p", {}, {}},
      {"   ", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const SearchResults results = search(*store_, c.query);
    EXPECT_EQ(results.patientIds, c.patients) << "query: " << c.query;
    EXPECT_EQ(results.visitIds, c.visits) << "query: " << c.query;
    EXPECT_EQ(results.visitCount, c.visits.size()) << "query: " << c.query;
  }
}

TEST_P(SearchTest, TheLimitCutsTheListButNotTheCount) {
  const SearchResults results = search(*store_, "pain", {.visitLimit = 2});
  EXPECT_THAT(results.visitIds, ElementsAre("v_0000000000000003", "v_0000000000000002"));
  EXPECT_EQ(results.visitCount, 3u);
  EXPECT_EQ(searchResultsToJson(results).dump(),
            R"({"query":"pain","patientIds":[],"visitIds":["v_0000000000000003",)"
            R"("v_0000000000000002"],"visitCount":3})");
}

TEST_P(SearchTest, EveryPutAndDelKeepsTheIndexCurrent) {
  // A rename: the old name no longer matches, the new one does.
  Patient renamed = patient("p_000000000000000a", "Elsa Brannock");
  ASSERT_TRUE(store_->put(renamed).ok());
  EXPECT_THAT(search(*store_, "elise").patientIds, IsEmpty());
  EXPECT_THAT(search(*store_, "elsa").patientIds, ElementsAre("p_000000000000000a"));

  // A note rewritten whole: its old text is gone from the index.
  Visit rewritten = visit("v_0000000000000002", "2026-03-09", 2, {"Shoulder flexion 150 deg"},
                          "shoulder flexion one fifty");
  ASSERT_TRUE(store_->put(rewritten).ok());
  EXPECT_THAT(search(*store_, "trampoline").visitIds, IsEmpty());
  EXPECT_THAT(search(*store_, "flexion").visitIds, ElementsAre("v_0000000000000002"));

  // A moved date reorders the matches.
  Visit moved = visit("v_0000000000000004", "2026-04-01", 1, {"Pain 2/10"});
  ASSERT_TRUE(store_->put(moved).ok());
  EXPECT_THAT(search(*store_, "pain").visitIds,
              ElementsAre("v_0000000000000004", "v_0000000000000003", "v_0000000000000001"));

  ASSERT_TRUE(store_->del(Store::kVisits, "v_0000000000000004").ok());
  ASSERT_TRUE(store_->del(Store::kPatients, "p_000000000000000b").ok());
  EXPECT_THAT(search(*store_, "pain").visitIds,
              ElementsAre("v_0000000000000003", "v_0000000000000001"));
  EXPECT_THAT(search(*store_, "muller").patientIds, IsEmpty());

  // A transaction that fails leaves neither the record nor its index rows behind.
  const Status failed = store_->inTransaction([&] {
    if (Status s = store_->put(visit("v_0000000000000009", "2026-05-01", 4, {"Vertigo"})); !s.ok())
      return s;
    return Status(Error{ErrorCode::kIo, "the disk is full"});
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(search(*store_, "vertigo").visitIds, IsEmpty());
  auto summaries = visitSummaries(*store_);
  ASSERT_TRUE(summaries.ok());
  EXPECT_EQ(summaries->size(), 3u);
}


// Runs SQL on the workspace file behind the store's back: dropping derived tables, as a file
// from before they existed would lack them, or damaging a record.
void runBehindTheStore(const std::filesystem::path& dir, const std::string& sql) {
  const auto file = dir / (std::string("quillon-ws-") + kWorkspace + ".sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

TEST_P(SearchTest, MeasuresOfAPatientAgreeWithItsVisitsAndNameADamagedOne) {
  auto whole = store_->get<Visit>("v_0000000000000002");
  ASSERT_TRUE(whole.ok() && *whole);
  Visit valued = **whole;
  Measure pain;
  pain.key = "pain";
  pain.label = "Pain";
  pain.kind = MeasureKind::kPain;
  pain.value = 4;
  valued.measures = {pain};
  ASSERT_TRUE(store_->put(valued).ok());

  auto visits = visitsOfPatient(*store_, "p_000000000000000a");
  auto measured = measuresOfPatient(*store_, "p_000000000000000a");
  ASSERT_TRUE(visits.ok() && measured.ok());
  ASSERT_EQ(measured->size(), visits->size());
  for (size_t i = 0; i < visits->size(); ++i) {
    EXPECT_EQ((*measured)[i].summary, summarizeVisit((*visits)[i]));
    EXPECT_EQ((*measured)[i].measures, (*visits)[i].measures);
  }
  EXPECT_THAT(measuresOfPatient(*store_, "p_0000000000000zzz").value(), IsEmpty());

  store_.reset();
  if (engine() == Engine::kSqlite) {
    runBehindTheStore(place().dir(),
                      "UPDATE visits SET json = json_set(json, '$.measures[0].value', 'four') "
                      "WHERE id = 'v_0000000000000002'");
  } else {
    ASSERT_TRUE(testing::runOnCluster(
        place().conninfo(),
        "UPDATE visits SET json = jsonb_set(json::jsonb, '{measures,0,value}', '\"four\"')::text "
        "WHERE id = 'v_0000000000000002'"));
  }
  store_ = openStore();
  auto damaged = measuresOfPatient(*store_, "p_000000000000000a");
  ASSERT_FALSE(damaged.ok());
  EXPECT_THAT(damaged.error().message, ::testing::HasSubstr("\"v_0000000000000002\" of visits is damaged"));
}

TEST_P(SearchTest, AFileWithoutTheIndexGetsItBackOnOpen) {
  if (engine() != Engine::kSqlite) GTEST_SKIP() << "a shared database gets its index with its tables";
  const auto before = store_->allJson(Store::kVisits);
  ASSERT_TRUE(before.ok());
  store_.reset();
  for (const std::string sql : {
           "DROP TABLE search_text",
           "DROP TABLE search_parts",
           "DROP TABLE visit_summaries",
           "DROP TABLE search_text; DROP TABLE search_parts; DROP TABLE visit_summaries",
           "DROP INDEX visit_summaries_newest; DROP INDEX search_parts_by_kind",
       }) {
    runBehindTheStore(place().dir(), sql);
    store_ = openStore();
    ASSERT_NE(store_, nullptr) << sql;
    EXPECT_THAT(search(*store_, "trampoline").visitIds, ElementsAre("v_0000000000000002")) << sql;
    EXPECT_THAT(search(*store_, "muller").patientIds, ElementsAre("p_000000000000000b")) << sql;
    EXPECT_EQ(search(*store_, "pain").visitCount, 3u) << sql;
    EXPECT_EQ(search(*store_, "/1").visitCount, 3u) << sql;
    EXPECT_THAT(search(*store_, "/1", {.visitLimit = 1}).visitIds,
                ElementsAre("v_0000000000000003"))
        << sql;
    auto summaries = visitSummaries(*store_);
    ASSERT_TRUE(summaries.ok()) << sql;
    EXPECT_EQ(summaries->size(), 4u) << sql;
    auto after = store_->allJson(Store::kVisits);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, *before) << sql;  // nothing of the records was lost or changed
    store_.reset();
  }
}

// A practice large enough that a limited search answers common queries by walking the newest
// visits, rare ones by ordering their few matches, and falls back to the full statement when
// the walk runs out of budget: whichever way it goes, the answer is the unlimited one, cut.
class LimitedSearchTest : public EngineTest {};
QUILLON_ON_BOTH_ENGINES(LimitedSearchTest);

TEST_P(LimitedSearchTest, GivesTheNewestOfTheUnlimitedAnswer) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  for (const Patient& p :
       {patient("p_000000000000000a", "Blaine Tailor"), patient("p_000000000000000b", "Rai Qzar"),
        patient("p_000000000000000c", "Ana Pain")}) {
    ASSERT_TRUE(store->put(p).ok());
  }
  constexpr int kVisits = 3300;
  std::vector<Visit> visits;
  for (int i = 0; i < kVisits; ++i) {
    // Four visits a day, two by two with the same number, so that ties fall to the id, which
    // is not in date order.
    char date[32];  // room for any int the format could print, so no build warns
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + i / 1400, 1 + i / 4 % 350 / 30,
                  1 + i / 4 % 350 % 28);
    char id[24];
    std::snprintf(id, sizeof id, "v_%016d", i * 7919 % 100003);
    const bool oldest = i < 700;  // "tail" in three rows each: past the cap, beyond the walk
    std::string body = "Back pain, day " + std::to_string(i);
    if (i % 500 == 7) body += ", rarity";
    if (i < 5) body += ", qz";
    if (oldest) body += ", tail";
    visits.push_back(visit(id, date, i % 4 / 2, {body, oldest ? "tail end" : "plan"},
                           oldest ? "tail" : "dictated"));
  }
  ASSERT_TRUE(store->putAll(std::span<const Visit>(visits)).ok());

  for (const char* query : {"pain", "PAIN", "rarity", "tail", "day 1", "ai", "ra", "qz", "zq",
                            "nothing like it", "an"}) {
    const SearchResults all = search(*store, query);
    for (const size_t limit : {1u, 12u, 500u}) {
      const SearchResults cut = search(*store, query, {.visitLimit = limit});
      std::vector<std::string> expected = all.visitIds;
      if (expected.size() > limit) expected.resize(limit);
      EXPECT_EQ(cut.visitIds, expected) << query << ", limit " << limit;
      EXPECT_EQ(cut.patientIds, all.patientIds) << query << ", limit " << limit;
      EXPECT_GE(cut.visitCount, cut.visitIds.size()) << query << ", limit " << limit;
      EXPECT_LE(cut.visitCount, all.visitCount) << query << ", limit " << limit;
    }
  }
}

TEST_P(SearchTest, AClosedStoreIsAnErrorNotAnEmptyAnswer) {
  store_->close();
  EXPECT_FALSE(searchRecords(*store_, "pain").ok());
  EXPECT_FALSE(visitSummaries(*store_).ok());
}

TEST(FoldForSearchTest, LowerCaseWithoutLatinAccents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Élise Müller", "elise muller"},
      {"E\xCC\x81lise", "elise"},  // a combining accent
      {"Straße", "strasse"},
      {"Æsa Œuvre", "aesa oeuvre"},
      {"Łukasz Dvořák", "lukasz dvorak"},
      {"ΑΘΗΝΑ Москва", "αθηνα москва"},
      {"Pain 7/10 \"*\"", "pain 7/10 \"*\""},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(foldForSearch(text), folded) << text;
}

class VisitSummariesTest : public EngineTest {};
QUILLON_ON_BOTH_ENGINES(VisitSummariesTest);

TEST_P(VisitSummariesTest, AgreeWithTheFullRecords) {
  auto store = openStore();
  ASSERT_NE(store, nullptr);
  Visit imported = visit("v_0000000000000002", "2025-11-03", 1, {"Pain 5/10"});
  imported.status = VisitStatus::kImported;
  imported.source = VisitSource::kImported;
  imported.file = "2025/brannock-1103.docx";
  imported.measures.resize(2);
  Visit finalized = visit("v_0000000000000001", "2026-01-05", 2, {"Pain 3/10"}, "pain three");
  finalized.status = VisitStatus::kFinalized;
  finalized.finalizedAt = "2026-01-05T10:00:00.000Z";
  finalized.measures.resize(1);
  Visit draft = visit("v_0000000000000003", "2026-02-01", 3, {});
  for (const Visit& v : {imported, finalized, draft}) ASSERT_TRUE(store->put(v).ok());

  auto summaries = visitSummaries(*store);
  ASSERT_TRUE(summaries.ok());
  auto visits = store->all<Visit>();
  ASSERT_TRUE(visits.ok());
  ASSERT_EQ(summaries->size(), visits->size());
  for (size_t i = 0; i < visits->size(); ++i) {
    EXPECT_EQ((*summaries)[i], summarizeVisit((*visits)[i])) << (*visits)[i].id;
  }
  EXPECT_EQ(visitSummaryToJson((*summaries)[1]).dump(),
            R"({"id":"v_0000000000000002","patientId":"p_000000000000000a","date":"2025-11-03",)"
            R"("visitNumber":1,"status":"imported","source":"imported",)"
            R"("file":"2025/brannock-1103.docx","valueCount":2,)"
            R"("updatedAt":"2025-11-03T09:00:00.000Z"})");
}

// Results of one patient are told apart by the words around the match, shown as written.
TEST(SearchSnippetTest, TheMatchAsWrittenWithItsContextAndWhereItWasFound) {
  const std::string longText =
      "The patient reports that the stiffness in the morning lasts about an hour, and that "
      "Élise's trampoline class made the right shoulder worse on Tuesday evening again.";
  const struct {
    const char* what;
    Visit visit;
    const char* query;
    std::optional<SearchSnippet> expected;
  } cases[] = {
      {"in a section, case and accents aside",
       visit("v_1", "2026-03-02", 1, {"Neck pain 6/10.\nRotation limited"}), "ROTATION",
       SearchSnippet{"Neck pain 6/10. ", "Rotation", " limited", false}},
      {"only in the dictation", visit("v_1", "2026-03-02", 1, {"Pain 4/10."}, "the trampoline"),
       "trampo", SearchSnippet{"the ", "trampo", "line", true}},
      {"cut at words either side of a long text", visit("v_1", "2026-03-02", 1, {longText}),
       "elise",
       SearchSnippet{"…morning lasts about an hour, and that ", "Élise",
                     "'s trampoline class made the right…", false}},
      {"no match", visit("v_1", "2026-03-02", 1, {"Pain 4/10."}), "knee", std::nullopt},
      {"too short to search", visit("v_1", "2026-03-02", 1, {"Pain 4/10."}), "p", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(searchSnippet(c.visit, c.query), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quillon
