/*
 * Checks how a stored visit becomes a printable note, both as the intermediate NoteDocument and as
 * PDF bytes whose text and information fields are read back. The tests start from the shared
 * sample patient and finalized visit, change the few fields that matter and compare the wording,
 * order and presence of the printed parts. Timestamp formatting and the names for the file and its
 * folder are checked directly from tables. Times print in the local zone, so a test that compares
 * exact times must first fix the process's TZ.
 */
#include "core/output/note_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

#include "tests/output/finalized_visit.h"
#include "tests/output/pdf_text.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::finalizedVisit;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PdfOnDisk;
using testing::samplePatient;
using ::testing::StartsWith;

// Runs the test body in a fixed time zone and puts the caller's back afterwards.
class ScopedTimeZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid afterwards. Without tzset the C library could go on using the zone it had
  // already read.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    // An empty old_ means TZ was not set at all, so it is removed again; setting it to an empty
    // string would be a different setting.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The zone is set before the PDF is built, since the finalization line is worded during that call
// and holds a local time.
TEST(BuildNotePdfTest, FinalizedVisitPrintsEveryPartOfTheNote) {
  ScopedTimeZone zone("UTC0");
  Result<std::string> pdf = buildNotePdf(finalizedVisit(), samplePatient(), plainLayout(), false);
  ASSERT_TRUE(pdf.ok()) << pdf.error().message;
  const PdfOnDisk file(*pdf);
  const std::string text = file.text();

  // The strings are compared as UTF-8, so the degree signs, en dash and middle dots must survive
  // the trip through the PDF fonts and back.
  for (const char* printed : {
           "Marguerite Ellery · DOB 02/11/1968",
           "Date of Service: 03/14/2026",
           "Provider: Dr. Ines Marlow, DC",
           "Subjective:",
           "Patient reports neck pain 3/10, down from 6/10.",
           "Sleeping through the night.",
           "Objective:",
           "- Cervical rotation L 60°, R 70°",
           "- Tenderness C5–C6 paraspinals",
           "Assessment:",
           "Improving cervical strain.",
           "Plan:",
           "Continue 2x/wk x 4 wks.",
           "Ines Marlow, DC",
           "Signed 03/14/2026",
           "Plan for next visit (approved)",
           "Re-measure cervical rotation",
           "Progress isometrics to band work",
           "· content fingerprint 9f2c4e1a7b3d5f60",
           "Marguerite Ellery · 03/14/2026 · Quillon",
           "Page 1 of 1 · Powered by Velmora",
       }) {
    EXPECT_THAT(text, HasSubstr(printed));
  }
  // Only the start of the line is checked here; the exact form of a timestamp is covered by
  // FormatTimestampTest.
  EXPECT_THAT(text, HasSubstr("Finalized "));
  // A section whose body is only white space is left out, heading included.
  EXPECT_THAT(text, Not(HasSubstr("Treatment")));
  EXPECT_THAT(text, Not(HasSubstr("Synthetic records")));
  // Sign-off, then the plan, then the finalization line, in that order.
  EXPECT_LT(text.find("Signed 03/14/2026"), text.find("Plan for next visit (approved)"));
  // A missing right-hand string would give npos and let the comparison pass. The presence checks
  // above are what rule that out.
  EXPECT_LT(text.find("Progress isometrics"), text.find("Finalized "));

  EXPECT_EQ(file.info("Title"), "Marguerite Ellery · 03/14/2026");
  EXPECT_EQ(file.info("Pages"), "1");
}

// The learned format changes the footer date and the document title alike: 2026-03-14 becomes
// March 14, 2026. The synthetic mark goes into the footer only, between the date and the product
// name.
TEST(BuildNotePdfTest, SyntheticWorkspaceAndLearnedDateFormatShowInTheFooter) {
  Template tmpl = plainLayout();
  tmpl.dateFormat = "Month D, YYYY";
  Result<std::string> pdf = buildNotePdf(finalizedVisit(), samplePatient(), tmpl, true);
  ASSERT_TRUE(pdf.ok()) << pdf.error().message;
  const PdfOnDisk file(*pdf);
  EXPECT_THAT(file.text(),
              HasSubstr("Marguerite Ellery · March 14, 2026 · Synthetic records · Quillon"));
  EXPECT_EQ(file.info("Title"), "Marguerite Ellery · March 14, 2026");
}

TEST(NoteDocumentTest, FinalizationLineAndPlanAppendixFollowTheVisitsState) {
  const Visit finalized = finalizedVisit();

  // An imported visit has neither a finalization time, a hash nor a plan, so the source file is
  // all that its closing line can name. The path has folders in it to show that they are cut off.
  Visit imported = finalizedVisit();
  imported.status = VisitStatus::kImported;
  imported.source = VisitSource::kImported;
  imported.finalizedAt.reset();
  imported.finalizedHash.reset();
  imported.plan.reset();
  imported.file = "archive/2024/Ellery 2024-11-02.pdf";

  // The visit itself stays finalized; only its plan goes back to draft, so a missing appendix can
  // be due to nothing but the plan's status.
  Visit draftPlan = finalizedVisit();
  draftPlan.plan->status = PlanStatus::kDraft;
  draftPlan.plan->approvedAt.reset();

  {
    const NoteDocument doc = noteDocument(finalized, samplePatient(), plainLayout(), false);
    ASSERT_TRUE(doc.finalizedLine.has_value());
    EXPECT_THAT(*doc.finalizedLine, StartsWith("Finalized "));
    EXPECT_THAT(*doc.finalizedLine, EndsWith(" · content fingerprint 9f2c4e1a7b3d5f60"));
    // The fixture leaves finalizedBy unset, and then the line must not contain a dangling "by".
    EXPECT_THAT(*doc.finalizedLine, Not(HasSubstr(" by ")));
    ASSERT_TRUE(doc.appendix.has_value());
    ASSERT_EQ(doc.appendix->size(), 1u);
    EXPECT_EQ((*doc.appendix)[0].title, "Plan for next visit (approved)");
    EXPECT_THAT((*doc.appendix)[0].lines,
                ElementsAre("Re-measure cervical rotation", "Progress isometrics to band work"));
    // Who finalized it, and the addenda under their dated titles after the sign-off.
    Visit signedVisit = finalized;
    signedVisit.finalizedBy = "Dr. Mara Lane";
    signedVisit.addenda = {{"Patient called back.", "2026-05-05T14:00:00.000Z", "Dr. Mara Lane"}};
    const NoteDocument withAddendum =
        noteDocument(signedVisit, samplePatient(), plainLayout(), false);
    EXPECT_THAT(*withAddendum.finalizedLine, HasSubstr(" by Dr. Mara Lane · content fingerprint"));
    ASSERT_EQ(withAddendum.addenda.size(), 1u);
    // The middle of the heading holds a local date, and this test sets no zone, so only the two
    // ends are compared.
    EXPECT_THAT(withAddendum.addenda[0].heading, StartsWith("Addendum — "));
    EXPECT_THAT(withAddendum.addenda[0].heading, EndsWith(" · Dr. Mara Lane"));
    EXPECT_EQ(withAddendum.addenda[0].body, "Patient called back.");
    // Every section reaches the document; leaving out blank ones is the layout's job.
    EXPECT_EQ(doc.sections.size(), finalized.sections.size());
    EXPECT_EQ(doc.header, finalized.header);
    EXPECT_EQ(doc.signoff, finalized.signoff);
    EXPECT_FALSE(doc.synthetic);
  }
  {
    // A signed past note is no draft: its PDF says where it came from, by file name alone.
    const NoteDocument doc = noteDocument(imported, samplePatient(), plainLayout(), true);
    // Comparing the optional itself makes a missing line a plain test failure, with no dereference
    // of an empty value.
    EXPECT_EQ(doc.finalizedLine, "Imported from Ellery 2024-11-02.pdf");
    EXPECT_FALSE(doc.appendix.has_value());
    EXPECT_TRUE(doc.synthetic);
    Result<std::string> pdf = buildNotePdf(imported, samplePatient(), plainLayout(), true);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    const std::string text = PdfOnDisk(*pdf).text();
    EXPECT_THAT(text, HasSubstr("Imported from Ellery 2024-11-02.pdf"));
    EXPECT_THAT(text, Not(HasSubstr("not finalized")));
  }
  {
    // The approved plan is still in place here; the status alone must turn the closing line into
    // the draft wording.
    Visit draft = finalizedVisit();
    draft.status = VisitStatus::kDraft;
    draft.finalizedAt.reset();
    draft.finalizedHash.reset();
    EXPECT_EQ(noteDocument(draft, samplePatient(), plainLayout(), false).finalizedLine,
              "Draft — not finalized");
  }
  {
    const NoteDocument doc = noteDocument(draftPlan, samplePatient(), plainLayout(), false);
    EXPECT_FALSE(doc.appendix.has_value());
  }
}

TEST(FormatTimestampTest, OneStyleForTheScreenTheTextAndThePdf) {
  ScopedTimeZone zone("EST5");  // five hours behind UTC, no daylight saving
  // Each expected time is the stored one less five hours: 20:40 UTC is 15:40, shown as 3:40 PM.
  // Seconds are cut and not rounded, so 20:40:59.999 gives the same minute. 17:05 and 05:05 UTC
  // fall just after noon and midnight, where the twelve-hour clock must show 12 and not 0. The
  // YYYY-MM-DD format brings a 24-hour clock with it.
  const struct {
    const char* timestamp;
    const char* dateFormat;
    const char* expected;
  } cases[] = {
      {"2026-12-18T20:40:00.000Z", "MM/DD/YYYY", "12/18/2026, 3:40 PM"},
      {"2026-12-18T20:40:59.999Z", "M/D/YY", "12/18/26, 3:40 PM"},
      {"2026-12-18T17:05:00Z", "Month D, YYYY", "December 18, 2026, 12:05 PM"},
      {"2026-12-18T05:05:00.000Z", "MM/DD/YYYY", "12/18/2026, 12:05 AM"},
      {"2026-12-18T20:40:00.000Z", "YYYY-MM-DD", "2026-12-18, 15:40"},
      // An offset in the stored text is honoured, not dropped: 10:00+02:00 is 03:00 here.
      {"2026-05-04T10:00:00.000+02:00", "MM/DD/YYYY", "05/04/2026, 3:00 AM"},
      // Across midnight the local date is the day before.
      {"2026-05-04T02:30:00.000Z", "MM/DD/YYYY", "05/03/2026, 9:30 PM"},
      // Not a timestamp: shown as stored instead of as a made-up time.
      {"yesterday", "MM/DD/YYYY", "yesterday"},
      {"2026-02-30T10:00:00Z", "MM/DD/YYYY", "2026-02-30T10:00:00Z"},
      {"2026-05-04T10:00:00", "MM/DD/YYYY", "2026-05-04T10:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTimestamp(c.timestamp, c.dateFormat), c.expected) << c.timestamp;
  }
}

// A run of white space becomes one hyphen, whether it is two spaces, a tab between spaces or a
// no-break space. The apostrophe, slash and colon in the last row stay as they are.
TEST(NotePdfFileNameTest, NameDateAndNumber) {
  const struct {
    const char* name;
    const char* date;
    int number;
    const char* file;
  } cases[] = {
      {"Marguerite Ellery", "2026-03-14", 3, "Marguerite-Ellery-2026-03-14-visit-3.pdf"},
      {"Anne  Marie \t van\u00A0Dijk", "2026-01-02", 12,
       "Anne-Marie-van-Dijk-2026-01-02-visit-12.pdf"},
      {"O'Neil/Smith: J", "2025-12-31", 1, "O'Neil/Smith:-J-2025-12-31-visit-1.pdf"},
  };
  for (const auto& c : cases) {
    Patient patient = samplePatient();
    patient.name = c.name;
    Visit visit = finalizedVisit();
    visit.date = c.date;
    visit.visitNumber = c.number;
    EXPECT_EQ(notePdfFileName(patient, visit), c.file) << c.name;
    // The folder parts keep the patient's name exactly as stored, white space included, unlike the
    // file name above.
    EXPECT_THAT(notePdfFolder(patient, visit),
                ElementsAre(c.name, "visit-" + std::to_string(c.number)));
  }
}

}  // namespace
}  // namespace quillon
