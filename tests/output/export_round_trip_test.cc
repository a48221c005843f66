// A generated practice exported, and every record of the file read back and written again: the
// bytes must not move. The records carry fixed vocabularies (statuses, sources, measure kinds)
// that the core holds as enumerations and writes as their stored texts, so a table entry that
// drifted from what earlier builds wrote would show here as a changed record.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/output/workspace_export.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/workflow/plan_records.h"
#include "tests/records/temp_dir.h"
#include "tools/workspace-gen/generator.h"

namespace quillon {
namespace {

// Reads `json` as its record and writes it again, as the store and the export do.
template <typename Record>
std::string rewritten(const Json& json, Result<Record> (*read)(const Json&),
                      Json (*write)(const Record&)) {
  const Result<Record> record = read(json);
  if (!record.ok()) return "unreadable: " + record.error().message;
  return toJson(write(*record));
}

TEST(ExportRoundTripTest, EveryRecordOfAGeneratedPracticeReadsAndWritesBackByteForByte) {
  testing::TempDir dir;
  Workspace workspace;
  workspace.id = "w_00000000000000e1";
  workspace.name = "My practice";
  workspace.kind = WorkspaceKind::kPractice;
  workspace.createdAt = "2026-03-01T08:00:00.000Z";
  auto opened = WorkspaceStore::open(dir.path(), workspace.id);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  WorkspaceStore& store = **opened;

  tools::GenerateOptions options;
  options.patients = 6;
  options.visits = 30;
  options.seed = 15;
  options.openShare = 0.5;  // drafts beside finalized visits
  auto generated = tools::generateWorkspace(store, options);
  ASSERT_TRUE(generated.ok()) << generated.error().message;
  ASSERT_GT(generated->openVisits, 0u);

  // What the generator does not make: an approved plan, an imported patient and visit, and a
  // value of a kind this build does not know (as a newer build would store it).
  auto visits = store.all<Visit>();
  ASSERT_TRUE(visits.ok());
  const Visit* finalized = nullptr;
  for (const Visit& visit : *visits) {
    if (visit.status == VisitStatus::kFinalized) finalized = &visit;
  }
  ASSERT_NE(finalized, nullptr);
  ASSERT_TRUE(draftPlan(store, finalized->id, "Dr. Marlow").ok());
  ASSERT_TRUE(savePlan(store, finalized->id, "Continue care.", true, "Dr. Marlow").ok());

  Patient imported;
  imported.id = "p_00000000000000e2";
  imported.name = "Liesel Brannock";
  imported.createdAt = "2026-03-02T08:00:00.000Z";
  imported.source = PatientSource::kImported;
  ASSERT_TRUE(store.put(imported).ok());
  Visit old;
  old.id = "v_00000000000000e3";
  old.patientId = imported.id;
  old.date = "2019-05-04";
  old.visitNumber = 1;
  old.status = VisitStatus::kImported;
  old.source = VisitSource::kImported;
  old.file = "2019/brannock.docx";
  old.importHash = "abc";
  Measure tug;
  tug.key = "tug";
  tug.label = "tug";
  tug.value = 12;
  tug.unit = "s";
  setKindText(tug, "tug");
  old.measures.push_back(tug);
  ASSERT_TRUE(store.put(old).ok());

  auto text = exportWorkspace(store, workspace);
  ASSERT_TRUE(text.ok()) << text.error().message;
  const Json file = Json::parse(*text);
  EXPECT_EQ(file["workspace"]["kind"], "practice");
  ASSERT_EQ(file["patients"].size(), options.patients + 1);
  ASSERT_EQ(file["visits"].size(), options.visits + 1);

  // Every status, source and kind the file holds, so the check is known to cover them all.
  std::vector<std::string> statuses, planStatuses, kinds;
  const auto note = [](std::vector<std::string>& seen, const Json& value) {
    const std::string text = value.get<std::string>();
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
  };
  for (const Json& patient : file["patients"]) {
    EXPECT_EQ(rewritten(patient, readPatient, patientToJson), toJson(patient));
  }
  for (const Json& visit : file["visits"]) {
    EXPECT_EQ(rewritten(visit, readVisit, visitToJson), toJson(visit)) << visit["id"];
    note(statuses, visit["status"]);
    if (visit.contains("plan")) note(planStatuses, visit["plan"]["status"]);
    for (const Json& measure : visit["measures"]) {
      note(kinds, measure["kind"]);
      // Every kind the extractor writes is one of the table's, never kept as unknown text.
      const Result<Measure> read = readMeasure(measure);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->kind == MeasureKind::kOther, measure["kind"] == "tug") << measure["kind"];
    }
  }
  for (const Json& entry : file["audit"]) {
    EXPECT_EQ(rewritten(entry, readAuditEntry, auditEntryToJson), toJson(entry));
  }
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"draft", "finalized", "imported"}));
  EXPECT_EQ(planStatuses, std::vector<std::string>{"approved"});
  EXPECT_GE(kinds.size(), 5u);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "tug"), kinds.end());

  // The stored rows themselves, as the store hands them to the bridge.
  auto rows = store.allJson(Store::kVisits);
  ASSERT_TRUE(rows.ok());
  for (const Json& row : *rows) EXPECT_EQ(rewritten(row, readVisit, visitToJson), toJson(row));
}

}  // namespace
}  // namespace quillon
