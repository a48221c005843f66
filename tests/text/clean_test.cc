/*
 * Checks the functions that turn a raw dictation into sentences: fillers are removed, spoken
 * numbers become digits and clinical notations, and the result is cut at sentence ends. Tables of
 * input and expected text come first, followed by numbers generated in several spoken styles, very
 * large or broken input, and random texts. For the random texts, slower reference versions made of
 * plain pattern replacements give the expected answer, so a change in a rule has to be made in
 * both places. Where the functions are chained, fillers go before numbers and splitting comes
 * last. The random engines have fixed seeds, so a failing text comes back on the next run.
 */
#include "core/text/clean.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/common/regex.h"
#include "core/common/utf8.h"
#include "core/text/internal/spoken_numbers.h"
#include "tests/tools/dictation_generator.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;

// The loops unpack this by position, so the text given to the function comes first and the exact
// result second. Spaces and line feeds in the expected text count.
struct TextCase {
  std::string input;
  std::string expected;
};

// In the first case "um " and "uh, " go first, which leaves "so" at the start, where it counts as
// an opener and goes too. The comma after "patient" stays because a filler takes along just the
// mark that follows it. A blank line shrinks to one space like other whitespace runs, while a
// single line feed is kept.
TEST(RemoveFillers, TakesOutFillersAndOpenersAndTidiesSpacing) {
  const std::vector<TextCase> cases = {
      {"um so the patient, uh, reports  less pain today.  okay she slept well",
       "The patient, reports less pain today. She slept well"},
      // "Right" before a word is the side the sentence is about, not a filler.
      {"Right shoulder flexion is 120 degrees.", "Right shoulder flexion is 120 degrees."},
      {"Pain eased. right knee flexion 120", "Pain eased. Right knee flexion 120"},
      // One opener per position in a single pass.
      {"Right, so pain is better.", "So pain is better."},
      {"Pain is better. Alright, she walks more. And so we stop.",
       "Pain is better. She walks more. We stop."},
      {"you know I mean let's see the knee", "The knee"},
      {"ummm uhh erm lets see pain", "Pain"},
      {"first line.\n\nsecond line", "First line. Second line"},
      {"first line\nsecond line", "First line\nsecond line"},
      {"pain is five , better ; sleeping :  ok .", "Pain is five, better; sleeping: ok."},
      // Words that merely contain a filler are kept.
      {"umbrella drumming uhuru someone", "Umbrella drumming uhuru someone"},
      {"  \t ", ""},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(removeFillers(input), expected) << "input: " << input;
  }
}

// Letters outside a to z take more than one byte in UTF-8, so changing the case of the first byte
// would damage them. "élan" therefore stays in lower case after a sentence end, while "done"
// beside it is raised.
TEST(RemoveFillers, CapitalisesOnlyAsciiLetters) {
  EXPECT_EQ(removeFillers("done. élan vital"), "Done. élan vital");
  EXPECT_EQ(removeFillers("été"), "été");
}

// "one hundred twenty five" is 1 x 100 + 20 + 5, and "two thousand three hundred" is 2000 + 300. A
// "hundred" with nothing before it counts as one hundred. One word that is no number, such as the
// "a" after "twenty", rejects the whole list instead of giving the part read so far.
TEST(WordsToNumber, AddsTensAndUnitsAndMultipliesHundreds) {
  // The optional keeps "no number here" apart from the value zero: "oh" must give 0, while a lone
  // "and" and an empty list must give no value.
  struct Case {
    std::vector<std::string> words;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {{"one", "hundred", "twenty", "five"}, 125},
      {{"hundred"}, 100},
      {{"two", "hundred", "and", "ten"}, 210},
      {{"thirty", "two"}, 32},
      {{"Fourty", "Four"}, 44},
      {{"two", "thousand", "three", "hundred"}, 2300},
      {{"twelve", "hundred"}, 1200},
      {{"oh"}, 0},
      {{"and"}, std::nullopt},
      {{}, std::nullopt},
      {{"twenty", "a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wordsToNumber(c.words), c.expected)
        << "words: " << ::testing::PrintToString(c.words);
  }
}

// A single digit before a tens word is read as hundreds, so "one thirty two" is 100 + 32, but
// "twenty twenty" stays two numbers. "point five" gets a leading zero after "by", yet "at that
// point five sessions" keeps "point" as a word. Both kinds of case must hold when the reading of
// "point" changes.
TEST(NormalizeSpokenNumbers, WritesDigitsAndClinicalNotations) {
  const std::vector<TextCase> cases = {
      {"one thirty two over eighty four", "132/84"},
      {"blood pressure one twenty over eighty", "blood pressure 120/80"},
      {"one oh five over seventy", "105/70"},
      {"two ten over ninety", "210/90"},
      {"BP One-Forty over Ninety", "BP 140/90"},
      {"pain is seven out of ten", "pain is 7/10"},
      {"grip four plus over five", "grip 4+/5"},
      {"grip 4 + / 5", "grip 4+/5"},
      {"four minus out of five", "4-/5"},
      {"four over five", "4/5"},
      {"temperature ninety eight point six", "temperature 98.6"},
      {"fifty percent", "50%"},
      {"12.5 Percent", "12.5%"},
      // Frequency words are words, not numbers.
      {"twice a week", "twice a week"},
      {"Thrice daily", "Thrice daily"},
      {"2 sets of 12 once a day", "2 sets of 12 once a day"},
      {"a hundred and ten feet", "110 feet"},
      {"one and a half", "1.5"},
      {"forty-five degrees", "45 degrees"},
      {"fourty five", "45"},
      {"seventeen visits", "17 visits"},
      {"one thirty two", "132"},
      {"girth differs by point five centimeters", "girth differs by 0.5 centimeters"},
      {"at that point five sessions remain", "at that point 5 sessions remain"},
      {"forty point five", "40.5"},
      {"twenty twenty", "20 20"},
      {"nineteen ninety", "19 90"},
      // A lone "oh" is an exclamation.
      {"oh", "oh"},
      {"Oh, and she said", "Oh, and she said"},
      {"three four five", "3 4 5"},
      {"two hundred and thirty five", "235"},
      // Words that merely contain a number word are untouched.
      {"someone often tenths weighted", "someone often tenths weighted"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalizeSpokenNumbers(input), expected) << "input: " << input;
  }
}

// The way clinicians say numbers, each form once: the value must come out as said.
TEST(NormalizeSpokenNumbers, ReadsNumbersAsCliniciansSayThem) {
  // Several pairs here pull against each other. "two fifty feet" is 250, yet "three thirty second
  // holds" is 3 and 30; "a hundred and ten" is one number, yet "seventy and eighty" is two. "four
  // minus" at the end of a text is a grade, while "minus five" is a negative number. In a range
  // the scale joins the last number alone: "6 to 7/10".
  const std::vector<TextCase> cases = {
      // Hundreds said as a digit, and "oh" for a zero inside a number.
      {"abduction one forty five", "abduction 145"},
      {"weight one sixty five pounds", "weight 165 pounds"},
      {"pulse one oh eight", "pulse 108"},
      {"temperature one oh two", "temperature 102"},
      {"two ten pounds", "210 pounds"},
      {"walked two fifty feet", "walked 250 feet"},
      {"flexion one twenty degrees", "flexion 120 degrees"},
      // Said in full, with the article and "and" that belong to it.
      {"a hundred and ten degrees", "110 degrees"},
      {"a hundred and twenty", "120"},
      {"one hundred and sixty-five", "165"},
      {"twelve hundred feet", "1200 feet"},
      {"two thousand three hundred and ten feet", "2310 feet"},
      // Decimals and halves.
      {"twenty two point five degrees", "22.5 degrees"},
      {"forty point five centimeters", "40.5 centimeters"},
      {"one oh one point five", "101.5"},
      {"point oh five", "point oh 5"},
      {"thirty four and a half", "34.5"},
      {"seven and a half out of ten", "7.5/10"},
      {"five and a half out of ten", "5.5/10"},
      {"two and a quarter", "2.25"},
      // Ranges stay two numbers.
      {"six to seven out of ten", "6 to 7/10"},
      {"between four and five out of ten", "between 4 and 5/10"},
      {"six or seven", "6 or 7"},
      {"seventy and eighty", "70 and 80"},
      // Negatives, and the minus of a grade.
      {"extension minus five degrees", "extension -5 degrees"},
      {"negative 10", "-10"},
      {"minus five to one twenty degrees", "-5 to 120 degrees"},
      {"five minus over five", "5-/5"},
      {"grip four plus on the right", "grip 4+ on the right"},
      {"quad four minus", "quad 4-"},
      {"3 plus 2 more", "3 plus 2 more"},
      // A count after the number: "three thirty-second holds" is three holds.
      {"three thirty second holds", "3 30 second holds"},
      {"two twenty-five second stretches", "2 25 second stretches"},
      // Words that are no quantity.
      {"one of the exercises", "one of the exercises"},
      {"the one on the left", "the one on the left"},
      {"a couple of visits", "a couple of visits"},
      // A number never runs across a line break.
      {"twenty\nfive", "20\n5"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalizeSpokenNumbers(input), expected) << "input: " << input;
  }
}

// Every value, said in every style that can say it, comes back as the same number, whatever
// stands after it.
TEST(NormalizeSpokenNumbers, EveryStyleGivesBackTheNumberSaid) {
  using testing::NumberStyle;
  using testing::SpokenNumbers;
  // Each value is tried in all the styles that can say it, so one round makes between two and four
  // checks of the plain number.
  const NumberStyle styles[] = {NumberStyle::kDigits, NumberStyle::kFull, NumberStyle::kArticle,
                                NumberStyle::kComposite, NumberStyle::kHundreds};
  // What follows must not change the number: units, a full stop, a comma with a side, or the end
  // of the text. The empty string covers a number that ends the input.
  const char* afters[] = {" degrees", " pounds", " feet", ".", ", right", " on the left", ""};
  std::mt19937 random(20261218);
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    // The first 1200 rounds walk through 0 to 1199 without gaps, which covers the edges at 20,
    // 100, 200, 1000 and 1100. The other 2800 rounds draw from 0 to 9999.
    const int n = round < 1200 ? round : static_cast<int>(random() % 10000);
    for (NumberStyle style : styles) {
      // A style used outside its range says another number: 250 in the article style would come
      // out as "a hundred and fifty".
      if (!SpokenNumbers::fits(n, style)) continue;
      const std::string after = afters[random() % std::size(afters)];
      // The values 0 to 3 cover the four combinations of "and" and hyphens that the style may use.
      const std::string spoken = SpokenNumbers::say(n, style, static_cast<unsigned>(random() % 4));
      EXPECT_EQ(normalizeSpokenNumbers("flexion " + spoken + after),
                "flexion " + std::to_string(n) + after)
          << spoken;
      ++checked;
      // A decimal or a half after it.
      const int tenth = static_cast<int>(random() % 10);
      // The decimal is compared as text, so a spoken zero has to survive: "thirty four point zero"
      // must give "34.0". Values in digits and values from 1000 up are left out of these two
      // checks. Here the number also opens the text, whereas the check above puts a word before
      // it.
      if (style != NumberStyle::kDigits && n < 1000) {
        EXPECT_EQ(normalizeSpokenNumbers(spoken + " point " + SpokenNumbers::units(tenth) + after),
                  std::to_string(n) + "." + std::to_string(tenth) + after)
            << spoken << " point " << tenth;
        EXPECT_EQ(normalizeSpokenNumbers(spoken + " and a half" + after),
                  formatNumber(n + 0.5) + after)
            << spoken << " and a half";
      }
    }
  }
  // Guards against a test that passes because nearly everything was skipped. Digits and full words
  // give 2 x 4000 = 8000 checks, and the values below 1200 add 100 in the article style, 891
  // composites and one "eleven hundred". That makes 8992, so the random rounds need to add at
  // least nine more.
  EXPECT_GT(checked, 9000);
}

// The scale has to be ten or five, and the score before it has at most two digits, so "100 out of
// 10" is left alone. "over" takes up to three digits on each side, and "1000 over 80" must not be
// shortened to a match on its last digits.
TEST(NormalizeSpokenNumbers, ScoresOnlyOutOfTenOrFive) {
  EXPECT_EQ(normalizeSpokenNumbers("3 out of 4 days"), "3 out of 4 days");
  EXPECT_EQ(normalizeSpokenNumbers("100 out of 10"), "100 out of 10");
  EXPECT_EQ(normalizeSpokenNumbers("1000 over 80"), "1000 over 80");
}

// A cut needs an end mark, then whitespace, then a capital, a digit, a quote or an opening
// bracket; a line break cuts without a mark. Titles such as "Dr." never end a sentence, while
// "Pt." ends one only when a capital follows. Blank pieces are dropped, so text of nothing but
// whitespace gives an empty list.
TEST(SplitSentences, CutsAtSentenceEndsAndLineBreaks) {
  struct Case {
    std::string input;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Dr. Penrose saw the patient.", {"Dr. Penrose saw the patient."}},
      {"Mrs. Hale and St. Clair came. Pain eased.", {"Mrs. Hale and St. Clair came.", "Pain eased."}},
      {"Pt. reports less pain.", {"Pt. reports less pain."}},
      {"Pain is 5/10. Sleep improved.", {"Pain is 5/10.", "Sleep improved."}},
      {"Temp 98.6 today. 5 visits left!", {"Temp 98.6 today.", "5 visits left!"}},
      {"He said. then left", {"He said. then left"}},
      {"Try e.g. 5 visits", {"Try e.g. 5 visits"}},
      {"Pt. 5 visits", {"Pt. 5 visits"}},
      // An abbreviation before a capital does end the sentence.
      {"Seen by Pt. Then discharged.", {"Seen by Pt.", "Then discharged."}},
      {"Really? \"Yes,\" she said. (Pain) noted", {"Really?", "\"Yes,\" she said.", "(Pain) noted"}},
      {"first line\nsecond line", {"first line", "second line"}},
      {"one\n\n\n  two  \r\nthree", {"one", "two", "three"}},
      {"Done.\n\nNext", {"Done.", "Next"}},
      {"no space.Next", {"no space.Next"}},
      {"Ends with period.", {"Ends with period."}},
      {"", {}},
      {" \n\n \t ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitSentences(c.input), c.expected) << "input: " << c.input;
  }
}

// The ideographic space at the end must not leave a third, blank sentence behind, and the no-break
// space must work as a cut although it is not an ASCII space.
TEST(SplitSentences, UnicodeWhitespaceSeparatesAndIsTrimmed) {
  // No-break space and ideographic space are whitespace to the splitter and to trimming.
  EXPECT_THAT(splitSentences("Pain eased.\u00a0Sleep better.\u3000"),
              ElementsAre("Pain eased.", "Sleep better."));
}

TEST(SentenceFinishing, CapitalizeFirstLetterAndFinishSentence) {
  // The search for the letter passes over marks and non-ASCII letters but stops at a digit. So "-
  // pain" becomes "- Pain" and "é then" becomes "é Then", while "3 times a week" is left as it is.
  const std::vector<TextCase> capitalize = {
      {"- pain reduced", "- Pain reduced"},
      // A sentence opening with a number reads on in lower case.
      {"123 abc", "123 abc"},
      {"3 times a week", "3 times a week"},
      {"Already", "Already"},
      {"é then a", "é Then a"},
      {"-- 42 --", "-- 42 --"},
      {"", ""},
  };
  for (const auto& [input, expected] : capitalize) {
    EXPECT_EQ(capitalizeFirstLetter(input), expected) << "input: " << input;
  }
  // One trailing comma, semicolon or colon is exchanged for a full stop, which is why "two
  // commas,," keeps its first comma. A closing bracket counts as an ending. When nothing is left
  // after trimming, the result is empty and not a lone full stop.
  const std::vector<TextCase> finish = {
      {"reports less pain,", "reports less pain."},
      {"  plan: ", "plan."},
      {"goals;", "goals."},
      {"Better (slightly)", "Better (slightly)"},
      {"Improving!", "Improving!"},
      {"Why?", "Why?"},
      {"Done.", "Done."},
      {"two commas,,", "two commas,."},
      {"", ""},
      {" , ", ""},
  };
  for (const auto& [input, expected] : finish) {
    EXPECT_EQ(finishSentence(input), expected) << "input: " << input;
  }
}

// Hostile input: every transform answers, and the sentences stay trimmed and non-empty.
TEST(CleanupProperties, HostileInputNeverBreaksTheTransforms) {
  std::string megabyte;
  const std::string chunk =
      "um so pain is seven out of ten. Right shoulder one thirty two over eighty four\n"
      "  okay, four plus over five Dr. Penrose  twenty twenty hundred hundred.\n\n";
  while (megabyte.size() < (1 << 20)) megabyte += chunk;
  std::string binary;
  // 37 is odd, so the products modulo 256 run through all 256 byte values before repeating, and
  // 4096 steps give each value 16 times. The result is not valid UTF-8, so it passes through
  // sanitizeUtf8 before the transforms see it.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);

  const std::vector<std::string> inputs = {
      "",
      sanitizeUtf8(binary),
      sanitizeUtf8("\xff\xfe\xc0\x80 um \xed\xa0\x80 one"),
      std::string(100'000, '7'),
      std::string(100'000, '7') + " percent",
      std::string(50'000, '.'),
      std::string(50'000, '\n'),
      megabyte,
      [] {
        // Multiplier words in a long row, 160,000 bytes in all, test that the number reader
        // neither hangs nor grows out of bounds on a value that would keep multiplying.
        std::string words;
        for (int i = 0; i < 20'000; ++i) words += "hundred ";
        return words;
      }(),
  };
  for (const std::string& input : inputs) {
    const std::string cleaned = normalizeSpokenNumbers(removeFillers(input));
    EXPECT_TRUE(isValidUtf8(cleaned));
    for (const std::string& sentence : splitSentences(cleaned)) {
      // These are assertions and not expectations because the megabyte input yields thousands of
      // sentences; the first bad one ends the test instead of filling the log.
      ASSERT_FALSE(sentence.empty());
      ASSERT_NE(sentence.front(), ' ');
      ASSERT_NE(sentence.back(), ' ');
      ASSERT_EQ(sentence.find('\n'), std::string::npos);
    }
  }
  // No built-in number type can hold 100,000 digits, so the run has to come back as text. A
  // version that parsed and printed it again would lose digits.
  EXPECT_EQ(normalizeSpokenNumbers(std::string(100'000, '7')), std::string(100'000, '7'));
}

TEST(CleanupProperties, CleanupIsIdempotentOnADictation) {
  const std::string dictation =
      "um okay so the patient reports neck pain is four out of ten, down from seven out of ten. "
      "Right rotation is sixty degrees.\n\nBP one twenty eight over eighty two, you know.";
  // "you know." takes its period with it; finishSentence mends the comma later.
  const std::string once = normalizeSpokenNumbers(removeFillers(dictation));
  EXPECT_EQ(once,
            "The patient reports neck pain is 4/10, down from 7/10. Right rotation is 60 degrees. "
            "BP 128/82,");
  // This holds for the dictation above, not for any text. "Right, so pain is better." loses one
  // opener per pass, so a second pass would take the "So" that the first one left.
  EXPECT_EQ(normalizeSpokenNumbers(removeFillers(once)), once);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The clean-up written as nothing but whole-text regular-expression replacements. The real
// functions skip passes and scan for match starts by hand to stay fast; on any text they must
// give exactly this.
std::string plainRemoveFillers(std::string_view text) {
  // The word boundaries keep "umbrella" whole. "okay so" is listed here and not with the openers,
  // so it goes wherever it stands, while a lone "okay" goes only at the start of a sentence.
  static const Regex fillers(
      R"(\b(?:um+|uh+|erm|you know|i mean|okay so|ok so|so um|alright so|let'?s see)\b[,.]?\s*)",
      "i");
  // The sentence end before the opener is captured and put back as $1. "right" needs a comma or
  // full stop after it, since "Right shoulder" names a side. A match uses up the sentence start it
  // stands on, so a second opener straight after it stays.
  static const Regex openers(
      R"((^|[.!?]\s+)(?:(?:okay|ok|alright|all right|so|and so)[,.]?|right[,.])\s+)", "i");
  static const Regex space_runs(R"(\s{2,})");
  static const Regex space_before_stop(R"(\s+([,.;:]))");
  static const Regex sentence_start(R"(([.!?]\s+)([a-z]))");
  // Fillers have to go before openers, because removing "um " from "um so the patient" is what
  // moves "so" to the start of the text. Space runs and capitals come later, since both removals
  // leave gaps and new first letters.
  std::string out = fillers.replace(text, "");
  out = openers.replace(out, "$1");
  out = space_runs.replace(out, " ");
  out = space_before_stop.replace(out, "$1");
  out = sentence_start.replace(out, [](const Match& m) {
    return std::string(m.group(1)) + static_cast<char>(m.group(2)[0] - 'a' + 'A');
  });
  // The pattern above needs an end mark before the letter, so the very first letter is raised by
  // hand. This happens before the trim and looks at the first byte alone.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  static const Regex trim(R"(^\s+|\s+$)");
  return trim.replace(out, "");
}

// The notation passes written as whole-text replacements, over the numbers as written by
// the spoken-number reader.
std::string plainNormalizeSpokenNumbers(std::string_view text) {
  // The digit, the sign and the scale of five must stand together, in words or symbols: "4 plus
  // over 5" and "4 + / 5" both become "4+/5".
  static const Regex grade_plus(R"(\b(\d)\s*(plus|\+)\s*(?:over|out of|\/)\s*5\b)", "i");
  static const Regex grade_minus(R"(\b(\d)\s*(minus)\s*(?:over|out of|\/)\s*5\b)", "i");
  // A sign with no scale counts as a grade only after 0 to 5, and only if no number or scale
  // follows. "4 plus on the right" becomes "4+", whereas "3 plus 2 more" is a sum and stays.
  static const Regex bare_grade(
      R"(\b([0-5])\s+(plus|minus)\b(?![ \t]*(?:\d|-\d|over\b|out of\b|\/)))", "i");
  static const Regex fraction(R"(\b(\d{1,3})\s+over\s+(\d{1,3})\b)", "i");
  static const Regex out_of(R"(\b(\d{1,2})\s+out of\s+(10|ten|5|five)\b)", "i");
  static const Regex percent(R"(\b(\d+(?:\.\d+)?)\s*percent\b)", "i");
  // Number words are turned into digits by spoken::writeNumbers and not by a second reading
  // written here, so it is the notations below that this function spells out on its own. The
  // spaces added at both ends go again in the final trim.
  std::string out = " " + spoken::writeNumbers(text) + " ";
  out = grade_plus.replace(out, "$1+/5");
  out = grade_minus.replace(out, "$1-/5");
  out = bare_grade.replace(out, [](const Match& m) {
    return std::string(m.group(1)) + (std::tolower(m.group(2)[0]) == 'p' ? "+" : "-");
  });
  out = fraction.replace(out, "$1/$2");
  // The pattern accepts the scale as digits or as a word, so the word is turned into digits here:
  // "7 out of ten" gives "7/10".
  out = out_of.replace(out, [](const Match& m) {
    const std::string_view scale = m.group(2);
    return std::string(m.group(1)) + "/" +
           (scale == "ten" ? "10" : scale == "five" ? "5" : std::string(scale));
  });
  out = percent.replace(out, "$1%");
  static const Regex trim(R"(^\s+|\s+$)");
  return trim.replace(out, "");
}

// Sentence splitting written as replacements and one splitting pattern.
std::vector<std::string> plainSplitSentences(std::string_view text) {
  // Full stops that end no sentence are swapped for the control character \x01, so the cutting
  // pattern cannot see them. The add step below turns them back. A \x01 already in the input would
  // come out as a full stop, but the vocabulary used with this function has none.
  static const Regex titles(R"(\b(Dr|Mr|Mrs|Ms|St)\.)");
  static const Regex abbreviations(R"(\b(Pt|vs|approx|e\.g|i\.e|Hx|Dx|Tx|Rx)\.(?=\s+[a-z0-9]))");
  static const Regex between_digits(R"((?<=\d)\.(?=\d))");
  // The lookarounds check the end mark and the next character without taking them, so both stay in
  // their sentences and just the whitespace between is lost.
  static const Regex cut(R"((?<=[.!?])\s+(?=[A-Z0-9"(])|[\n\r]+)");
  static const Regex trim(R"(^\s+|\s+$)");
  std::string marked = titles.replace(text, "$1\x01");
  marked = abbreviations.replace(marked, "$1\x01");
  marked = between_digits.replace(marked, "\x01");
  std::vector<std::string> sentences;
  size_t from = 0;
  const auto add = [&](std::string_view piece) {
    std::string sentence = trim.replace(piece, "");
    std::replace(sentence.begin(), sentence.end(), '\x01', '.');
    if (!sentence.empty()) sentences.push_back(sentence);
  };
  cut.forEachMatch(marked, [&](const Match& m) {
    add(std::string_view(marked).substr(from, m.start() - from));
    from = m.end();
    return true;
  });
  // The text after the last cut has no match of its own, and without this call it would be lost.
  // With no cut at all it is the whole input.
  add(std::string_view(marked).substr(from));
  return sentences;
}

TEST(CleanupProperties, FastPathsAgreeWithPlainPatternReplacement) {
  // The pieces sit at the edges of the patterns: phrases that match whole, halves of phrases,
  // mixed case, near misses such as "umbrella" and "sixteenth", and bare marks that can join up
  // with their neighbours.
  const std::vector<std::string> vocabulary = {
      "one", "Two", "thirty", "FOURTY", "five", "hundred", "and", "point", "oh", "seventeen",
      "sixty", "over", "out of", "ten", "plus", "minus", "+", "/", "percent", "twice", "Thrice",
      "once a", "um", "Umm", "uhh", "erm", "you know", "I mean", "okay", "ok", "so", "Right",
      "all right", "alright", "and so", "let's see", "lets", "see", "someone", "often", "pain",
      "is", "5", "12", "7.5", "100", ".", ",", ";", ":", "!", "?", "-", "\n", "\n\n", "  ", "\t",
      "\u00a0", "Dr.", "Pt.", "e.g.", "umbrella", "sixteenth", "x", "Mrs.", "vs.", "i.e.",
      "approx.", "\"", "(", "3.5", "4 plus", "out of 5", "50percent", "12.5 percent", "1000"};
  std::mt19937 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      const std::string& piece = vocabulary[random() % vocabulary.size()];
      // Of the four values, 0 joins the pieces directly, 1 and 2 put a space between them and 3 a
      // hyphen. Direct joins give texts such as "5percent" and digit runs longer than any single
      // piece.
      const unsigned glue = random() % 4;
      if (!text.empty() && glue > 0) text += glue == 3 ? "-" : " ";
      text += piece;
    }
    // Each function gets the raw text, not the output of the one before, so a disagreement points
    // to a single function. The test stops at the first one and prints the input that shows it.
    ASSERT_EQ(removeFillers(text), plainRemoveFillers(text)) << "input: " << text;
    ASSERT_EQ(normalizeSpokenNumbers(text), plainNormalizeSpokenNumbers(text))
        << "input: " << text;
    ASSERT_EQ(splitSentences(text), plainSplitSentences(text)) << "input: " << text;
  }
}

}  // namespace
}  // namespace quillon
