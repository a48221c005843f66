/*
 * Pins down the small measures used to compare texts and sections. Text is reduced step by step:
 * words lose their marks and stop words, stems keep five letters, and two sets of stems are
 * compared by how much they share. Other checks cover the shape of a sentence without its numbers,
 * the median, the most frequent entry, word counts and unusual length. Many of the rows are edge
 * cases: empty input, ties, and values right at a limit.
 */
#include "core/text/stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text/document.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Hyphens vanish and the halves join, so "x-ray" becomes "xray". Order and repeats are kept, which
// lets a caller count words. An accented letter ends the word: "café" gives "caf".
TEST(ContentWords, DropsMarksShortWordsAndStopWords) {
  EXPECT_THAT(contentWords("The patient's knee-pain is x-ray negative"),
              ElementsAre("kneepain", "xray", "negative"));
  EXPECT_THAT(contentWords("Pain, PAIN and pain again; 2x/wk Pt today"),
              ElementsAre("pain", "pain", "pain", "again"));
  // A word starts at a letter; leading marks and digits are not part of it.
  EXPECT_THAT(contentWords("'-abc 9lbs café"), ElementsAre("abc", "lbs", "caf"));
  EXPECT_THAT(contentWords(""), IsEmpty());
}

TEST(WordStem, KeepsFirstFiveLowerCaseLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"flexion", "flexi"}, {"hip", "hip"},   {"re-evaluation", "reeva"},
      {"ROM", "rom"},       {"12ab", "ab"},   {"", ""},
  };
  for (const auto& [word, stem] : cases) EXPECT_EQ(wordStem(word), stem) << word;
}

// "Flexion" and "flexibility" share the stem "flexi", so they count once. For {a, b} and {b, c}
// one stem is shared out of three, hence 1/3. Two empty sets count as equal, which avoids dividing
// zero by zero.
TEST(StemSetAndJaccard, CompareStemsAsSets) {
  EXPECT_EQ(stemSet("Flexion flexibility extension hip the"),
            (StemSet{"exten", "flexi", "hip"}));
  EXPECT_EQ(jaccard({}, {}), 1);
  EXPECT_EQ(jaccard({"a"}, {}), 0);
  EXPECT_EQ(jaccard({}, {"a"}), 0);
  EXPECT_DOUBLE_EQ(jaccard({"a", "b"}, {"b", "c"}), 1.0 / 3);
  EXPECT_EQ(jaccard({"a", "b"}, {"b", "a"}), 1);
}

// A decimal turns into a single #, so "5.5/10" gives "#/#", while "1.2.3" reads as 1.2 and then 3.
// A # already in the text stays, which makes "#2" into "##".
TEST(TextShape, SentencesDifferingInNumbersCaseAndPunctuationShareAShape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ther ex x 10 min: chin tucks, scapular retraction.",
       "ther ex x # min chin tucks scapular retraction"},
      {"2x/wk", "#x/wk"},
      {"Pain 5.5/10 -> 3.", "pain #/# #"},
      {"1.2.3", "# #"},
      {"  Café\tnote #2  ", "caf note ##"},
      {"", ""},
  };
  for (const auto& [text, shape] : cases) EXPECT_EQ(textShape(text), shape) << text;
  EXPECT_EQ(textShape("Pain 5/10."), textShape("pain 6/10"));
}

// An odd count returns the middle value unrounded. An even count rounds the mean, with halves
// going up: 2.5 gives 3 and -1.5 gives -1.
TEST(Median, MiddleValueAndRoundedMeanOfTheTwoMiddles) {
  const std::vector<std::pair<std::vector<double>, double>> cases = {
      {{}, 0},           {{3, 1, 2}, 2},      {{1, 2}, 2},       {{1, 2, 3, 4}, 3},
      {{0.25, 0.5, 1}, 0.5}, {{-2, -1}, -1},  {{4, 1}, 3},       {{1.2, 1.4}, 1},
  };
  for (const auto& [values, expected] : cases) {
    EXPECT_EQ(median(values), expected) << ::testing::PrintToString(values);
  }
  // Not-a-number never breaks the sort.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparisons with NaN are false, so a plain "less than" is no valid sort order for it. Sorted
  // to the front it would make the median 1, not 2.
  EXPECT_EQ(median({nan, 1, 2}), 2);
}

TEST(MostFrequent, TiesGoToTheKeySeenFirst) {
  EXPECT_EQ(mostFrequent(std::vector<std::string>{"a", "b", "b", "a"}), "a");
  EXPECT_EQ(mostFrequent(std::vector<std::string>{"a", "b", "b"}), "b");
  EXPECT_EQ(mostFrequent(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(mostFrequent(std::vector<double>{2, 4.5, 4.5}), 4.5);
  const std::vector<std::string> lines = {"Pain 5/10", "Pain 6/10"};
  // The key decides what counts as equal, but the answer is the first entry with that key, not the
  // key itself.
  EXPECT_EQ(mostFrequent(lines, [](const std::string& s) { return textShape(s); }), "Pain 5/10");
}

TEST(WordCount, CountsRunsOfNonWhitespace) {
  EXPECT_EQ(wordCount("  two words "), 2u);
  EXPECT_EQ(wordCount(""), 0u);
  EXPECT_EQ(wordCount("one\ntwo\tthree\u00a0four"), 4u);
  EXPECT_EQ(wordCount("x-ray, 5/10!"), 2u);
}

// Both limits are strict and both must be passed: 2.5 x 40 is 100, so 100 words are not yet
// longer. 30 words against 4 pass the ratio but not the floor of 40.
TEST(IsLongerThanUsual, OnlyWellPastTheUsualLengthAndNeverForAShortSection) {
  struct Case {
    size_t words;
    int typical;
    bool longer;
  };
  const Case cases[] = {
      {101, 40, true},  {100, 40, false},  // more than two and a half times
      {41, 10, true},   {40, 10, false},   // and over 40 words
      {30, 4, false},                       // a short section grown by a sentence
      {500, 0, false},                      // no usual length known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLongerThanUsual(c.words, c.typical), c.longer) << c.words << " of " << c.typical;
  }
}

TEST(EscapeRegex, EscapesOnlyPatternCharacters) {
  EXPECT_EQ(escapeRegex("Dx (primary):"), R"(Dx \(primary\):)");
  EXPECT_EQ(escapeRegex(R"(.*+?^${}()|[]\)"), R"(\.\*\+\?\^\$\{\}\(\)\|\[\]\\)");
  EXPECT_EQ(escapeRegex("a/b-c"), "a/b-c");
}

TEST(LineHintName, NamesEveryHint) {
  EXPECT_STREQ(lineHintName(LineHint::kHeading), "heading");
  EXPECT_STREQ(lineHintName(LineHint::kBold), "bold");
  EXPECT_STREQ(lineHintName(LineHint::kList), "list");
}

}  // namespace
}  // namespace quillon
