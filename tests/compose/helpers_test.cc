#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/compose/compose.h"
#include "core/measures/extract.h"

#include "tests/compose/fixtures.h"
#include "learned_template.h"

namespace quillon {
namespace {

using testing::corwin;

const std::vector<StockLine>& treatmentStock() {
  static const std::vector<StockLine> stock = testing::learnedLikeTemplate().sections[3].stock;
  return stock;
}

struct StockCase {
  const char* piece;
  std::optional<std::string> expected;
};

TEST(MatchStockLine, ReplacesWhatSaysTheSameAndFillsTheSlots) {
  const std::vector<StockCase> cases = {
      // "adjus" reads as "cmt"; the three numbers fill the three slots.
      {"diversified adjustment to C5, C6 and T4", "CMT, diversified, C5, C6, T4."},
      {"manipulation, diversified, C1, C2 and T7", "CMT, diversified, C1, C2, T7."},
      // Four of five anchors; the missing "ifc" names no body part.
      {"e-stim to the cervical paraspinals x 12 min",
       "E-stim (IFC) x 12 min to cervical paraspinals."},
      {"electrical stimulation to the cervical paraspinals x 8 min",
       "E-stim (IFC) x 8 min to cervical paraspinals."},
      // One hit of five anchors against a two-stem piece: exactly one half.
      {"Pt tolerated it fine", "Pt tolerated treatment well with no adverse reaction."},
      {"tolerated well without issues", "Pt tolerated treatment well with no adverse reaction."},
      // A stem that is neither an anchor nor a filler.
      {"ther ex x 10 min, chin tucks and scapular retraction", std::nullopt},
      // The number of numbers must equal the slots.
      {"diversified adjustment to C5 and C6", std::nullopt},
      {"e-stim to the cervical paraspinals", std::nullopt},
      // A missing anchor that names a body part ("cervi", "paras") rules the line out.
      {"e-stim x 12 min", std::nullopt},
      // A reported problem is never replaced by a routine line.
      {"Pt did not tolerate it", std::nullopt},
      {"Pt tolerated it poorly", std::nullopt},
      {"felt sore after, tolerated fine otherwise", std::nullopt},
      {"", std::nullopt},
  };
  for (const StockCase& c : cases) {
    EXPECT_EQ(matchStockLine(c.piece, treatmentStock()), c.expected) << c.piece;
  }
}

TEST(MatchStockLine, NegativeCuesMustAgreeBetweenPieceAndLine) {
  const std::vector<StockLine> stock = {
      {"Pt did not tolerate e-stim, discontinued.", 0, 2, {"toler", "estim", "disco"}, false},
      {"Pt tolerated e-stim well.", 0, 3, {"toler", "estim", "well"}, true},
  };
  EXPECT_EQ(matchStockLine("did not tolerate the e-stim", stock),
            "Pt did not tolerate e-stim, discontinued.");
  // The first line scores as well as the second, and would win the tie, but a piece that
  // reports no problem must not turn into a line that reports one.
  EXPECT_EQ(matchStockLine("tolerated e-stim", stock), "Pt tolerated e-stim well.");
}

TEST(MatchStockLine, TiesGoToTheEarlierLine) {
  const std::vector<StockLine> stock = {
      {"Ice to the neck.", 0, 2, {"ice", "neck"}, false},
      {"Ice applied to the neck.", 0, 3, {"ice", "appli", "neck"}, false},
  };
  EXPECT_EQ(matchStockLine("ice to the neck", stock), "Ice to the neck.");
}

TEST(MatchStockLine, LinesWithoutAnchorsOrWithMissingNumbersBehave) {
  const std::vector<StockLine> stock = {
      {"Anything at all.", 0, 3, {}, true},
      {"Continue care {n}x/wk x {n} wks.", 2, 3, {"conti", "care", "wks"}, true},
  };
  EXPECT_EQ(matchStockLine("anything at all", stock), std::nullopt);
  EXPECT_EQ(matchStockLine("continue 2x/wk x 4 wks", stock), "Continue care 2x/wk x 4 wks.");
  EXPECT_EQ(matchStockLine("continue care 3x/wk x 2.5 wks", stock),
            "Continue care 3x/wk x 2.5 wks.");
}

TEST(SplitTreatmentList, StartsItemsAtTreatmentWords) {
  struct Case {
    const char* sentence;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"diversified adjustment to C5, C6 and T4, e-stim to the cervical paraspinals for 12 "
       "minutes, and ther ex for 10 minutes, chin tucks and scapular retraction",
       {"diversified adjustment to C5, C6 and T4",
        "e-stim to the cervical paraspinals for 12 minutes",
        "ther ex for 10 minutes, chin tucks and scapular retraction"}},
      {"moist heat 10 min; and ultrasound to the R shoulder; IASTM to the forearm",
       {"moist heat 10 min", "ultrasound to the R shoulder", "IASTM to the forearm"}},
      // One item only: the sentence comes back as it was, leading "and" included.
      {"and traction for 10 minutes, gently", {"and traction for 10 minutes, gently"}},
      {"Pt tolerated it fine", {"Pt tolerated it fine"}},
      // A comma without whitespace after it does not split.
      {"CMT C5,C6, ice", {"CMT C5,C6", "ice"}},
      // "us" needs a word boundary; "use" does not start an item.
      {"massage, use of a pillow, US to the L knee",
       {"massage, use of a pillow", "US to the L knee"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitTreatmentList(c.sentence), c.items) << c.sentence;
  }
}

TEST(IsOnlyMeasures, HoldsForSentencesOfValuesAndFillerWords) {
  struct Case {
    const char* sentence;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Blood pressure 132/84, heart rate 76.", true},
      {"NDI today is 32%.", true},
      {"Pain is 6/10 when driving.", false},
      {"Cervical flexion 35 degrees, extension 40, left rotation 55, right rotation 65.", true},
      {"Grip strength right 4+/5, left 5/5.", true},
      {"Pain is 6/10 today, worst is 8/10.", true},
      // Any other word would be lost from a list of values.
      {"Pain is 6/10 lately.", false},
      {"Pain is 6/10 lately, sharp.", false},
      {"Right knee pain 4/10 on stairs.", false},
      // A side or body part stays only when the values name it.
      {"Neck pain 4/10.", false},
      {"Right knee flexion 120 degrees.", true},
      {"Left grip 4/5.", true},
      // A hedge is no part of a written value.
      {"Cervical flexion approximately 40 degrees.", false},
      {"Tenderness and hypertonicity in the right upper trapezius.", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOnlyMeasures(c.sentence, extractMeasures(c.sentence)), c.expected) << c.sentence;
  }
}

TEST(IsOnlyMeasures, NoMeasuresIsNeverValuesOnly) {
  EXPECT_FALSE(isOnlyMeasures("is at the", {}));
}

TEST(RenderHeader, FillsEachSlot) {
  const Template tmpl = testing::learnedLikeTemplate();
  EXPECT_EQ(renderHeader(tmpl, corwin(3), "9/21/2026"),
            (std::vector<std::string>{
                "FALLOWMERE SPINE & SPORT CHIROPRACTIC",
                "Patient: Corwin Ashcombe | DOB: 4/12/1979 | Date of Service: 9/21/2026",
                "Visit #: 3\tProvider: Dr. Imogen Penrose, DC"}));
}

TEST(RenderHeader, FallsBackToCarriedValuesThenEmpty) {
  Template tmpl = testing::learnedLikeTemplate();
  HeaderLine extra;
  extra.kind = HeaderLineKind::kFields;  // no gap: four spaces
  extra.fields = {{"Insurance", "other", ": ", std::nullopt},
                  {"Referring physician", "other", ": ", std::nullopt}};
  tmpl.header.push_back(extra);
  tmpl.header[2].fields[1].constant.reset();

  ComposeContext context = corwin(3);
  context.dob.reset();
  context.visitNumber = 0;
  context.carried = {{"DOB", "04/12/1979"}, {"Insurance", "Harbor Mutual"}};
  EXPECT_EQ(renderHeader(tmpl, context, "9/21/2026"),
            (std::vector<std::string>{
                "FALLOWMERE SPINE & SPORT CHIROPRACTIC",
                "Patient: Corwin Ashcombe | DOB: 04/12/1979 | Date of Service: 9/21/2026",
                "Visit #:\tProvider:", "Insurance: Harbor Mutual    Referring physician:"}));
}

TEST(RenderHeader, WithoutHeaderLinesNamesPatientAndDate) {
  Template tmpl = testing::learnedLikeTemplate();
  tmpl.header.clear();
  EXPECT_EQ(renderHeader(tmpl, corwin(3), "9/21/2026"),
            (std::vector<std::string>{"Patient: Corwin Ashcombe", "Date of service: 9/21/2026"}));
}

TEST(RenderNoteText, LeavesOutBlankSectionsAndJoinsBlocksWithABlankLine) {
  const std::vector<std::string> header = {"Patient: Corwin Ashcombe", "Date of service: 09/21/2026"};
  const std::vector<NoteTextSection> sections = {
      {"Subjective:", "Follow up for neck pain."},
      {"Objective:", "  \n "},
      {"Treatment:", "- Diversified adjustment.\n- Patient tolerated it fine."},
      {"Plan:", ""},
  };
  EXPECT_EQ(renderNoteText(header, sections, {}, false),
            "Patient: Corwin Ashcombe\nDate of service: 09/21/2026\n\n"
            "Subjective:\nFollow up for neck pain.\n\n"
            "Treatment:\n- Diversified adjustment.\n- Patient tolerated it fine.");
  // Inline headings put a one-line body on the heading line only.
  EXPECT_EQ(renderNoteText({}, sections, {"Imogen Penrose, DC", "Signed 9/21/2026"}, true),
            "Subjective: Follow up for neck pain.\n\n"
            "Treatment:\n- Diversified adjustment.\n- Patient tolerated it fine.\n\n"
            "Imogen Penrose, DC\nSigned 9/21/2026");
  EXPECT_EQ(renderNoteText({}, std::vector<NoteTextSection>{}, {}, false), "");
}

}  // namespace
}  // namespace quillon
