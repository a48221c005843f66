// The first sample dictation composed into the format learned from the three shipped sample
// notes: standard wording placed in TREATMENT RENDERED, PLAN and ASSESSMENT as the clinician
// writes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/compose/compose.h"
#include "core/compose/samples.h"
#include "core/format/learner.h"
#include "core/intake/note_files.h"

#include "tests/compose/fixtures.h"

namespace quillon {
namespace {

using testing::corwin;
using testing::section;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixture keeps the template in a function-local static, so the sample files are read on the
// first call only and the returned reference stays valid for all three tests.
const Template& learnedFromSamples() { return testing::learnedFromSampleNotes(); }

TEST(ComposeWithLearnedFormat, TreatmentItemsBecomeStandardWording) {
  const Template& tmpl = learnedFromSamples();
  // An ASSERT, because the section lookup and the numbered heading below mean little if learning
  // split the notes into other sections.
  ASSERT_EQ(tmpl.sections.size(), 7u);
  const ComposedNote note = composeNote(kSampleDictationFirst, tmpl, corwin());
  // The lookup takes the lower-case key without number or colon; the heading keeps both. The
  // result refers into `note`, which must outlive it.
  const compose::NoteSection& treatment = section(note, "treatment rendered");
  EXPECT_EQ(treatment.heading, "5. TREATMENT RENDERED:");
  EXPECT_EQ(treatment.body,
            "- CMT, diversified, C5, C6, T4.\n"
            "- E-stim (IFC) x 12 min to cervical paraspinals.\n"
            "- Ther ex x 10 min, chin tucks and scapular retraction.\n"
            "- Pt tolerated treatment well with no adverse reaction.");
  // Three of the four bullets: the ther ex item stays in the body as dictated content, so it must
  // not be reported as standard wording.
  EXPECT_THAT(treatment.standardWording,
              ElementsAre("CMT, diversified, C5, C6, T4.",
                          "E-stim (IFC) x 12 min to cervical paraspinals.",
                          "Pt tolerated treatment well with no adverse reaction."));
  // The every-note line was dictated already; it is not added a second time.
  EXPECT_THAT(treatment.fromFormat, IsEmpty());
}

TEST(ComposeWithLearnedFormat, PlanPiecesAndTheAssessmentLineFromTheFormat) {
  const ComposedNote note = composeNote(kSampleDictationFirst, learnedFromSamples(), corwin());
  const compose::NoteSection& plan = section(note, "plan");
  // The first and last sentences are standard lines with their slots filled, 2 and 4 in the first
  // and 4 in the last. The HEP sentence between them is not listed as standard.
  EXPECT_EQ(plan.body, "Continue care 2x/wk x 4 wks. HEP chin tucks 2x10 2x/day. Re-eval in 4 wks.");
  EXPECT_THAT(plan.standardWording, ElementsAre("Continue care 2x/wk x 4 wks.", "Re-eval in 4 wks."));
  // Both every-note plan lines have slots: only a dictated piece can place them.
  EXPECT_THAT(plan.fromFormat, IsEmpty());

  const compose::NoteSection& assessment = section(note, "assessment");
  EXPECT_EQ(assessment.body,
            "Cervical sprain/strain with R upper trap myofascial involvement, improving slowly. "
            "Responding favorably to care.");
  // This sentence has no number slot to fill, so unlike the plan's lines it can be added without a
  // dictated piece.
  EXPECT_THAT(assessment.fromFormat, ElementsAre("Responding favorably to care."));
  EXPECT_THAT(assessment.standardWording, IsEmpty());
}

TEST(ComposeWithLearnedFormat, HeaderAndSignoff) {
  const ComposedNote note = composeNote(kSampleDictationFirst, learnedFromSamples(), corwin());
  // The context holds ISO dates, so 1979-04-12 must come out as 04/12/1979. Visit 1 is the default
  // of corwin(), which sets no provider: that name comes from the format.
  EXPECT_THAT(note.header, ElementsAre("FALLOWMERE SPINE & SPORT CHIROPRACTIC",
                                       "Daily Treatment Note",
                                       "Patient: Corwin Ashcombe    DOB: 04/12/1979",
                                       "Date of Service: 09/21/2026    Visit #: 1",
                                       "Provider: Dr. Hollis Penrose, DC"));
  // The date under the signature is the context's date of service, in the header's style.
  EXPECT_THAT(note.signoff, ElementsAre("Electronically signed: Hollis Penrose, DC", "09/21/2026"));
}

}  // namespace
}  // namespace quillon
