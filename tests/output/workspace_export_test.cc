/*
 * Checks the JSON text that exportWorkspace makes from an open store, and the file name
 * exportFileName gives it. The fixture opens a store in a temporary directory under the id of
 * workspace_. fill() or the test itself puts records there, then exported() runs the export, keeps
 * the raw text in text_ and returns the parsed value. Structure is checked on the parsed value,
 * while indentation, number form and text that must not appear are checked on text_, so text_ is
 * of use only after exported() has run.
 */
#include "core/output/workspace_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/common/dates.h"
#include "core/common/json.h"
#include "core/format/template.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "tests/output/finalized_visit.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Gives the names in the order the object holds them. The lists expected below are not
// alphabetical, so they match only while Json keeps insertion order.
std::vector<std::string> memberNames(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// at() throws for a record without an id, so such a record fails the test instead of being
// skipped.
std::vector<std::string> ids(const Json& array) {
  std::vector<std::string> out;
  for (const Json& record : array) out.push_back(record.at("id").get<std::string>());
  return out;
}

class WorkspaceExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.id = "w_000000000000000a";
    workspace_.name = "My practice";
    workspace_.kind = WorkspaceKind::kPractice;
    workspace_.accountId = "acct-1";
    workspace_.createdAt = "2026-03-01T08:00:00.000Z";
    auto store = WorkspaceStore::open(dir_.path(), workspace_.id);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // store_.
    ASSERT_TRUE(store.ok()) << store.error().message;
    store_ = std::move(store).value();
  }

  // Two patients and three visits written out of id order, and a note with eleven entries.
  void fill() {
    Patient second = testing::samplePatient();
    second.id = "p_0000000000000002";
    second.name = "Tobias Wren";
    // The export must show this as a null "dob", whereas the optional fields reset on the visits
    // below must be left out.
    second.dob.reset();
    ASSERT_TRUE(store_->put(second).ok());
    ASSERT_TRUE(store_->put(testing::samplePatient()).ok());

    // The visits go in as 9, then 1, then the unchanged sample, so an export in order of writing
    // would fail the id check.
    Visit savedPlan = testing::finalizedVisit();
    savedPlan.id = "v_0000000000000009";
    savedPlan.plan->status = PlanStatus::kDraft;
    savedPlan.plan->approvedAt.reset();
    ASSERT_TRUE(store_->put(savedPlan).ok());
    Visit imported = testing::finalizedVisit();
    imported.id = "v_0000000000000001";
    imported.status = VisitStatus::kImported;
    imported.finalizedAt.reset();
    imported.finalizedHash.reset();
    imported.plan.reset();
    imported.file = "old-note.pdf";
    ASSERT_TRUE(store_->put(imported).ok());
    ASSERT_TRUE(store_->put(testing::finalizedVisit()).ok());

    // Eleven entries give seq 0 to 10. Seq 10 is the first whose id sorts differently as text than
    // as a number.
    for (int i = 0; i < 11; ++i) {
      ASSERT_TRUE(appendAuditEntry(*store_, "v_0000000000000003", "Dr. Marlow", "edited",
                                   "entry " + std::to_string(i))
                      .ok());
    }
    ASSERT_TRUE(appendAuditEntry(*store_, "v_0000000000000001", "Dr. Marlow", "imported").ok());
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. On failure the
  // result is a null Json, which is why callers assert is_object() before they index into it.
  Json exported() {
    Result<std::string> text = exportWorkspace(*store_, workspace_);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().message);
    if (!text.ok()) return nullptr;
    text_ = *text;
    Result<Json> json = parseJson(*text);
    EXPECT_TRUE(json.ok());
    return json.ok() ? *json : Json();
  }

  // Declared before store_ and so destroyed after it: the store is gone before its directory
  // object is.
  testing::TempDir dir_;
  Workspace workspace_;
  std::unique_ptr<WorkspaceStore> store_;
  std::string text_;
};

TEST_F(WorkspaceExportTest, EveryRecordInItsPlaceAndOrder) {
  fill();
  const Json file = exported();
  ASSERT_TRUE(file.is_object());

  EXPECT_THAT(memberNames(file), ElementsAre("product", "exportedAt", "workspace", "patients",
                                             "visits", "template", "audit"));
  EXPECT_EQ(file["product"], "Quillon");
  // The export time comes from the clock, so only its form can be checked.
  EXPECT_TRUE(canonicalTimestamp(file["exportedAt"].get<std::string>()).has_value());
  EXPECT_EQ(file["workspace"], Json::parse(R"({"id": "w_000000000000000a", "name": "My practice",
                                               "kind": "practice", "synthetic": false})"));
  EXPECT_THAT(memberNames(file["workspace"]), ElementsAre("id", "name", "kind", "synthetic"));

  EXPECT_THAT(ids(file["patients"]), ElementsAre("p_0000000000000001", "p_0000000000000002"));
  EXPECT_THAT(ids(file["visits"]),
              ElementsAre("v_0000000000000001", "v_0000000000000003", "v_0000000000000009"));
  // Id order as text: one note's entries together, and ":10" before ":2".
  EXPECT_THAT(ids(file["audit"]),
              ElementsAre("v_0000000000000001:0", "v_0000000000000003:0", "v_0000000000000003:1",
                          "v_0000000000000003:10", "v_0000000000000003:2",
                          "v_0000000000000003:3", "v_0000000000000003:4",
                          "v_0000000000000003:5", "v_0000000000000003:6",
                          "v_0000000000000003:7", "v_0000000000000003:8",
                          "v_0000000000000003:9"));
  EXPECT_TRUE(file["template"].is_null());

  // Records come back whole, with their stored field names.
  EXPECT_EQ(visitFromJson(file["visits"][1]), testing::finalizedVisit());
  EXPECT_EQ(patientFromJson(file["patients"][0]), testing::samplePatient());
  const Json& tobias = file["patients"][1];
  // Tells a member that is present and null from one that is absent; the next check alone would
  // not state that difference.
  ASSERT_TRUE(tobias.contains("dob"));
  EXPECT_TRUE(tobias["dob"].is_null());
  // A plan saved without approval has no approvedAt; absent fields stay absent.
  EXPECT_FALSE(file["visits"][2]["plan"].contains("approvedAt"));
  EXPECT_FALSE(file["visits"][0].contains("finalizedAt"));
  EXPECT_EQ(file["visits"][0]["file"], "old-note.pdf");
  // Takes one note's entries, since the other note has a chain of its own that also starts at 0.
  // They stay in the file's text order, with 10 before 2, and verifyChain has to cope with that.
  const std::vector<AuditEntry> chain = [&] {
    std::vector<AuditEntry> entries;
    for (const Json& entry : file["audit"]) {
      if (entry["noteId"] == "v_0000000000000003") entries.push_back(auditEntryFromJson(entry));
    }
    return entries;
  }();
  EXPECT_TRUE(verifyChain(chain).ok);

  // Two-space indentation and JavaScript's numbers: 3 stays 3 and 4.3 stays 4.3.
  EXPECT_THAT(text_, StartsWith("{\n  \"product\": \"Quillon\",\n  \"exportedAt\": \""));
  // Six spaces are three levels of two: the top object, the visits array and the visit itself.
  EXPECT_THAT(text_, HasSubstr("\n      \"visitNumber\": 3,\n"));
  EXPECT_THAT(text_, HasSubstr("\"value\": 4.3,"));
  // No number value is written with a trailing zero after its point (3.0, 4.30). Only values
  // count: time stamps such as "08:33:53.032Z" are strings.
  EXPECT_FALSE(std::regex_search(text_, std::regex(R"(: -?[0-9]+\.[0-9]*0[,\n])")));
}

TEST_F(WorkspaceExportTest, LearnedTemplateWithoutItsSampleNotes) {
  Template tmpl = plainLayout();
  tmpl.dateFormat = "Month D, YYYY";
  tmpl.createdAt = "2026-03-02T10:00:00.000Z";
  TemplateEntry entry;
  entry.templateRecord = templateToJson(tmpl);
  // The sample has a wording of its own, so a search of the whole export can find it wherever it
  // might turn up.
  entry.samples = {{"note-1.pdf", "Private sample note text"}};
  ASSERT_TRUE(store_->put(entry).ok());

  const Json file = exported();
  ASSERT_TRUE(file.is_object());
  // The member is the template record itself, not the TemplateEntry around it, which also holds
  // the samples.
  EXPECT_EQ(file["template"], templateToJson(tmpl));
  Result<Template> back = templateFromJson(file["template"]);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, tmpl);
  EXPECT_THAT(text_, Not(HasSubstr("Private sample note text")));
  EXPECT_THAT(text_, Not(HasSubstr("samples")));
}

// With nothing stored, the three lists are still present as empty arrays, and only the template is
// null. The name and kind are changed after the store was opened, because the export takes them
// from the Workspace passed in.
TEST_F(WorkspaceExportTest, EmptyAndSyntheticWorkspaces) {
  workspace_.kind = WorkspaceKind::kSample;
  workspace_.name = "Synthetic records";
  const Json file = exported();
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file["workspace"]["synthetic"], true);
  EXPECT_EQ(file["patients"], Json::array());
  EXPECT_EQ(file["visits"], Json::array());
  EXPECT_EQ(file["audit"], Json::array());
  EXPECT_TRUE(file["template"].is_null());
}

TEST_F(WorkspaceExportTest, RefusesAWorkspaceThatIsNotTheOpenStore) {
  fill();
  Workspace other = workspace_;
  other.id = "w_000000000000000b";
  other.name = "Other practice";
  // The store is open and filled, but the id differs from the one it was opened with, so the
  // export is refused instead of putting one workspace's records under another's name.
  Result<std::string> text = exportWorkspace(*store_, other);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().code, ErrorCode::kInvalidArgument);

  // With the matching workspace the closed store is the only cause left, and it has a different
  // error code.
  store_->close();
  Result<std::string> closed = exportWorkspace(*store_, workspace_);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, ErrorCode::kUnavailable);
}

// The kind alone decides the marker, which stands before the date. The date is passed in, so the
// expected names are fixed.
TEST(ExportFileNameTest, SyntheticWorkspacesAreMarked) {
  Workspace practice;
  practice.kind = WorkspaceKind::kPractice;
  Workspace synthetic;
  synthetic.kind = WorkspaceKind::kSample;
  EXPECT_EQ(exportFileName(practice, "2026-03-14"), "quillon-records-2026-03-14.json");
  EXPECT_EQ(exportFileName(synthetic, "2026-03-14"), "quillon-records-synthetic-2026-03-14.json");
}

}  // namespace
}  // namespace quillon
