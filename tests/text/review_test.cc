/*
 * Checks which sentences of a note raise a review flag and what the flag carries. The text is cut
 * into sentences, and each rule gives at most one flag, taken from the first sentence that
 * mentions its subject without a negation, a normal finding or a question mark. A flag holds a
 * level, the sentence as its phrase, and the advice text.
 */
#include "core/text/review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

// The three advice texts are compared character by character with the rule field, so a change in
// wording has to be made here as well.
constexpr const char* kSensory =
    "Sensory symptom mentioned. Consider documenting distribution and whether it is progressive.";
constexpr const char* kMotor =
    "Possible motor change. Consider characterising it before progressing care.";
constexpr const char* kRedFlag =
    "Red-flag screen item mentioned. Document your screening and any referral decision.";

// An empty list means the text must raise nothing. Lists are compared in order: sensory, then
// motor, then red flag, even when the red-flag words come first in the sentence.
struct FlagCase {
  const char* text;
  std::vector<ReviewFlag> expected;
};

TEST(ReviewFlags, RaisesOrHoldsBackPerSentence) {
  const std::vector<FlagCase> cases = {
      {"", {}},
      {"No numbness or tingling in the arms.", {}},
      {"Pt reports tingling into the R hand.",
       {{"review", "Pt reports tingling into the R hand.", kSensory}}},
      {"Denies bowel or bladder changes.", {}},
      {"Reports new bladder urgency.", {{"urgent", "Reports new bladder urgency.", kRedFlag}}},
      {"Strength 5/5 bilaterally, no weakness.", {}},
      {"Mild weakness of R grip, 4+/5.", {{"review", "Mild weakness of R grip, 4+/5.", kMotor}}},
      {"Weakness resolved, grip strong.", {}},
      // A normal-finding word anywhere holds the flag back, even with the symptom not negated.
      {"Sensation intact, reports numbness at night.", {}},
      {"Any numbness?", {}},
      // The sensory pattern has no word boundaries.
      {"He gave a number.", {{"review", "He gave a number.", kSensory}}},
      // A period between the negation and the symptom ends the negation's reach.
      {"No change in 3.5 cm area of numbness.",
       {{"review", "No change in 3.5 cm area of numbness.", kSensory}}},
      {"Wakes him up at night.", {{"urgent", "Wakes him up at night.", kRedFlag}}},
      {"Pain wakes them up, and he has been dropping things.",
       {{"review", "Pain wakes them up, and he has been dropping things.", kMotor},
        {"urgent", "Pain wakes them up, and he has been dropping things.", kRedFlag}}},
  };
  for (const FlagCase& c : cases) {
    EXPECT_EQ(reviewFlags(c.text), c.expected) << c.text;
  }
}

// Between "No" and "numbness" lie 64 characters, so the negation no longer reaches the symptom.
// The same sentence then raises two rules.
TEST(ReviewFlags, NegationFartherThanFortyCharactersDoesNotCount) {
  const std::string sentence =
      "No history of trauma, surgery or illness of any kind, with saddle numbness today.";
  const std::vector<ReviewFlag> expected = {{"review", sentence, kSensory},
                                            {"urgent", sentence, kRedFlag}};
  EXPECT_EQ(reviewFlags(sentence), expected);
}

// "No numbness today." is passed over, so the second sentence supplies the sensory flag. The later
// "Still some numbness." and "More weakness." add nothing, as their rules have already been
// raised.
TEST(ReviewFlags, OneFlagPerRuleFromTheFirstSentenceThatCounts) {
  const std::string text =
      "No numbness today. Numbness in the left hand after typing.\nStill some numbness. "
      "Mild weakness of grip. Fever last night. More weakness.";
  const std::vector<ReviewFlag> expected = {
      {"review", "Numbness in the left hand after typing.", kSensory},
      {"review", "Mild weakness of grip.", kMotor},
      {"urgent", "Fever last night.", kRedFlag},
  };
  EXPECT_EQ(reviewFlags(text), expected);
}

TEST(ReviewFlags, SplitsAtLineFeedsAndAfterSentenceEnds) {
  // The line feed ends the first sentence even without a period; the question stays a question.
  const std::vector<ReviewFlag> flags = reviewFlags("Tingling?\nfoot drop noted");
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].phrase, "foot drop noted");
  EXPECT_EQ(flags[0].rule, kMotor);
}

// "Numbness " is 9 characters of one byte, and 131 times "é" at two bytes each makes up the 140,
// or 271 bytes. Counting bytes instead would cut after 131 bytes of "é", in the middle of one.
TEST(ReviewFlags, PhraseIsCutToHundredFortyCharactersNeverInsideACharacter) {
  std::string sentence = "Numbness ";
  while (sentence.size() < 400) sentence += "é";
  const std::vector<ReviewFlag> flags = reviewFlags(sentence);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].phrase, sentence.substr(0, 9 + 131 * 2));
}

TEST(ReviewFlags, JsonNamesTheFields) {
  // The advice goes into the expected JSON as it stands, which works as long as it contains no
  // quote or backslash.
  EXPECT_EQ(toJson(reviewFlagsToJson(reviewFlags("Fever."))),
            std::string(R"([{"level":"urgent","phrase":"Fever.","rule":")") + kRedFlag + "\"}]");
}

}  // namespace
}  // namespace quillon
