/*
 * Exercises two areas against files in temporary directories: opening or creating practice
 * workspaces, and the values a visit shows beside those of earlier visits. The workspace tests
 * check the returned results, then read the meta database to see what was recorded. The visit
 * tests share a fixture with one store and two patients; visits are dictated as text and
 * optionally finalized, so the expected measures come from the notes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records/store.h"
#include "core/workflow/values.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

using testing::TempDir;

// --- practice workspaces

TEST(PracticeWorkspaceTest, OneWorkspacePerAccountEvenWhenSignInsArriveAtOnce) {
  TempDir dir;
  std::vector<std::thread> signIns;
  // Every slot starts as an error, so one that no thread fills fails the ok check below. The
  // vector has its full size before the threads start, so each writes its own element without a
  // lock or a reallocation.
  std::vector<Result<OpenedWorkspace>> opened(6, invalidArgument("not run"));
  for (size_t i = 0; i < opened.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    signIns.emplace_back([&, i] {
      opened[i] =
          openAccountWorkspace(dir.path(), "acct-fallowmere", "clinician@fallowmere.example");
    });
  }
  for (std::thread& t : signIns) t.join();
  int created = 0;
  for (const auto& result : opened) {
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The flag adds 0 or 1, so a total of 1 means one call created the workspace and the other
    // five found it.
    created += result->created;
    EXPECT_EQ(result->workspace, opened[0]->workspace);
  }
  EXPECT_EQ(created, 1);
  const Workspace& ws = opened[0]->workspace;
  EXPECT_EQ(ws.name, "My practice");
  EXPECT_EQ(ws.kind, WorkspaceKind::kPractice);
  EXPECT_EQ(ws.accountId, "acct-fallowmere");
  EXPECT_EQ(ws.email, "clinician@fallowmere.example");

  // Another account gets its own; both are listed and the latest opened is current.
  auto other = openAccountWorkspace(dir.path(), "acct-other", "");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->created);
  auto meta = openMetaDatabase(dir.path());
  EXPECT_EQ(listWorkspaces(**meta)->size(), 2u);
  EXPECT_EQ(**getPref(**meta, "current"), other->workspace.id);

  EXPECT_FALSE(openAccountWorkspace(dir.path(), "", "a@b.example").ok());
}

TEST(PracticeWorkspaceTest, ALocalPracticeHasNoAccountAndAnEmptyEmail) {
  TempDir dir;
  auto local = createLocalPracticeWorkspace(dir.path(), "  Harrowgate Physical Therapy \n");
  ASSERT_TRUE(local.ok()) << local.error().message;
  EXPECT_EQ(local->workspace.name, "Harrowgate Physical Therapy");
  EXPECT_EQ(local->workspace.kind, WorkspaceKind::kPractice);
  EXPECT_FALSE(local->workspace.accountId);
  EXPECT_EQ(local->workspace.email, "");
  auto meta = openMetaDatabase(dir.path());
  EXPECT_EQ(**getPref(**meta, "current"), local->workspace.id);

  // A name of blanks has nothing left after trimming; the count below shows that the refusal added
  // no workspace.
  auto blank = createLocalPracticeWorkspace(dir.path(), " \t ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(listWorkspaces(**meta)->size(), 1u);
}

// --- the values of a visit

class VisitValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::move(WorkspaceStore::open(dir_.path(), "w_0123456789abcdef")).value();
    patient_ = *createPatient(*store_, "Corwin Ashcombe", std::nullopt);
    other_ = *createPatient(*store_, "Ada Other", std::nullopt);
  }

  // Each step returns the updated visit, so the result reflects the last step that ran.
  Visit visit(const Patient& patient, const std::string& date, const std::string& dictation,
              bool finalize) {
    Visit v = *createVisit(*store_, patient.id, "Dr A", date);
    v = *writeNote(*store_, v.id, dictation, "Dr A");
    if (finalize) v = *finalizeVisit(*store_, v.id, "Dr A");
    return v;
  }

  TempDir dir_;
  std::shared_ptr<WorkspaceStore> store_;
  Patient patient_, other_;
};

// The scores differ so that a wrong pick shows: of the visits before 2026-05-18, 1/10 is a draft
// and 2/10 is the other patient's, which leaves 5/10 from 2026-05-11 as the latest match.
TEST_F(VisitValuesTest, ComparesWithTheLatestEarlierVisitThatIsNotADraft) {
  const Visit first = visit(patient_, "2026-05-04", "Pain 7/10. Blood pressure 130/85.", true);
  const Visit second = visit(patient_, "2026-05-11", "Pain 5/10. Blood pressure 128/84.", true);
  visit(patient_, "2026-05-12", "Pain 1/10.", false);  // a draft is never compared with
  visit(patient_, "2026-06-01", "Pain 9/10.", true);   // later than the open visit
  visit(other_, "2026-05-13", "Pain 2/10.", true);     // another patient's
  const Visit open = visit(patient_, "2026-05-18", "Pain 3/10. Blood pressure 120/80.", false);

  auto values = visitValues(*store_, open.id);
  ASSERT_TRUE(values.ok()) << values.error().message;
  EXPECT_EQ(values->previousVisitId, second.id);
  ASSERT_EQ(values->rows.size(), 2u);
  const ValueRow& pain = values->rows[0];
  EXPECT_EQ(pain.display, "3/10");
  EXPECT_EQ(pain.previousDisplay, "5/10");
  ASSERT_TRUE(pain.change);
  EXPECT_EQ(pain.change->dir, ChangeDirection::kBetter);
  // 3 - 5 = -2, and for pain a drop counts as better.
  EXPECT_EQ(pain.change->delta, -2);
  // Blood pressure is shown beside the earlier value but never judged.
  const ValueRow& bp = values->rows[1];
  EXPECT_EQ(bp.previousDisplay, "128/84");
  EXPECT_FALSE(bp.change);

  // The trend holds the finalized visits and the open draft, not the other draft.
  const auto painSeries =
      std::find_if(values->series.begin(), values->series.end(),
                   [](const MeasureSeries& s) { return s.kind == MeasureKind::kPain; });
  ASSERT_NE(painSeries, values->series.end());
  std::vector<std::string> shown;
  for (const SeriesPoint& p : painSeries->points) shown.push_back(p.display);
  // Points follow the visit date, not the order of creation: 9/10 was created before the open
  // visit but comes last.
  EXPECT_EQ(shown, (std::vector<std::string>{"7/10", "5/10", "3/10", "9/10"}));
  (void)first;
}

TEST_F(VisitValuesTest, ADraftShowsTheValuesOfItsNoteAsItStands) {
  Visit open = visit(patient_, "2026-05-04", "Pain 6/10.", false);
  // An edit the stored measures do not reflect yet is what the tab shows.
  bool edited = false;
  for (NoteSection& section : open.sections) {
    if (section.body.find("6/10") == std::string::npos) continue;
    section.body = "Pain 4/10.";
    edited = true;
  }
  ASSERT_TRUE(edited);
  // With the stored measures gone, 4/10 can only come from the note text.
  open.measures.clear();
  ASSERT_TRUE(store_->put(open).ok());
  auto values = visitValues(*store_, open.id);
  ASSERT_TRUE(values.ok());
  EXPECT_FALSE(values->previousVisitId);
  ASSERT_EQ(values->rows.size(), 1u);
  EXPECT_EQ(values->rows[0].display, "4/10");
  EXPECT_FALSE(values->rows[0].previousDisplay);

  // Unlike the series of visitValues, which include the draft being viewed, this one leaves it
  // out.
  auto trend = patientSeries(*store_, patient_.id);
  ASSERT_TRUE(trend.ok());
  EXPECT_TRUE(trend->empty()) << "a draft is not part of the patient's trend";
  EXPECT_EQ(visitValues(*store_, "v_nobody0000000000").error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace quillon
