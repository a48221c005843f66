// The search index and the visit list follow every operation that changes a note or a name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/compose/samples.h"
#include "core/records/search.h"
#include "core/records/store.h"
#include "core/records/summaries.h"
#include "core/workflow/workflow.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

constexpr const char* kSearchActor = "dr.lane@example.com";

std::vector<std::string> visitsFound(WorkspaceStore& store, std::string_view query) {
  auto results = searchRecords(store, query);
  EXPECT_TRUE(results.ok()) << query;
  return results.ok() ? results->visitIds : std::vector<std::string>{};
}

TEST(SearchWorkflowTest, WriteEditAndFinalizeKeepTheIndexAndTheListCurrent) {
  TempDir dir;
  auto opened = WorkspaceStore::open(dir.path(), "w_0123456789abcdef");
  ASSERT_TRUE(opened.ok());
  WorkspaceStore& store = **opened;
  auto patient = createPatient(store, "Corwin Ashcombe", std::nullopt);
  ASSERT_TRUE(patient.ok());
  EXPECT_THAT(searchRecords(store, "ashc")->patientIds, ElementsAre(patient->id));

  auto draft = createVisit(store, patient->id, kSearchActor);
  ASSERT_TRUE(draft.ok());
  EXPECT_THAT(visitsFound(store, "ashcombe"), IsEmpty());  // names match patients, not visits

  // Written from a dictation: its words are found in the note and in the transcript.
  auto written = writeNote(store, draft->id,
                           "Patient reports neck pain seven out of ten after gardening. "
                           "Cervical rotation left fifty five degrees. Plan heat and stretches.",
                           kSearchActor);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_THAT(visitsFound(store, "gardening"), ElementsAre(draft->id));

  // Edited: the new words of the section are found, the transcript still holds the old ones.
  ASSERT_FALSE(written->sections.empty());
  const std::string key = written->sections.front().key;
  auto edited = editSection(store, draft->id, key, "Tingling in the fingertips.", kSearchActor);
  ASSERT_TRUE(edited.ok()) << edited.error().message;
  EXPECT_THAT(visitsFound(store, "fingertips"), ElementsAre(draft->id));
  EXPECT_THAT(visitsFound(store, "gardening"), ElementsAre(draft->id));

  // A second note replaces the first, transcript and all.
  auto rewritten = writeNote(store, draft->id, "Low back pain four out of ten.", kSearchActor);
  ASSERT_TRUE(rewritten.ok());
  EXPECT_THAT(visitsFound(store, "gardening"), IsEmpty());
  EXPECT_THAT(visitsFound(store, "low back"), ElementsAre(draft->id));

  auto finalized = finalizeVisit(store, draft->id, kSearchActor);
  ASSERT_TRUE(finalized.ok()) << finalized.error().message;
  EXPECT_THAT(visitsFound(store, "low back"), ElementsAre(draft->id));
  auto summaries = visitSummaries(store);
  ASSERT_TRUE(summaries.ok());
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ((*summaries)[0], summarizeVisit(*finalized));
  EXPECT_EQ((*summaries)[0].status, VisitStatus::kFinalized);
  EXPECT_EQ((*summaries)[0].valueCount, static_cast<int64_t>(finalized->measures.size()));
}

}  // namespace
}  // namespace quillon
