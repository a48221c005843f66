/*
 * Splits a dictation into sentences and tests each against a small table of patterns, turning a
 * match into a flag. Questions are dropped first; a match is then discarded if it is negated or if
 * its sentence names a normal finding. A rule is spent only once it has raised a flag, so a
 * discarded match leaves it open for later sentences.
 */
#include "core/text/review.h"

#include <array>
#include <cstddef>
#include <optional>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

constexpr size_t kLookBackCharacters = 40;
constexpr size_t kPhraseCharacters = 140;

// Holds a reference to its pattern, so the pattern must outlive the table; the static locals in
// rules() see to that.
struct Rule {
  const Regex& pattern;
  const char* level;
  const char* text;
};

const std::array<Rule, 3>& rules() {
  static const Regex sensory(R"(tingl|numb|pins and needles|paresthes)", "i");
  static const Regex motor(R"(\bweak(?:ness)?\b|dropping things|foot drop)", "i");
  static const Regex red_flag(
      R"(night pain|wakes? (?:him|her|them) up|unexplained weight loss|saddle|bowel|bladder|fever)",
      "i");
  static const std::array<Rule, 3> table{{
      {sensory, "review",
       "Sensory symptom mentioned. Consider documenting distribution and whether it is "
       "progressive."},
      {motor, "review",
       "Possible motor change. Consider characterising it before progressing care."},
      {red_flag, "urgent",
       "Red-flag screen item mentioned. Document your screening and any referral decision."},
  }};
  return table;
}

std::vector<std::string_view> reviewSentences(std::string_view text) {
  // The lookbehind leaves the end mark in the sentence, which the question test in reviewFlags
  // needs. "Any numbness? Yes." splits into "Any numbness?" and "Yes.", while "2.5" stays whole
  // because no white space follows the point.
  static const Regex separator(R"((?<=[.!?])\s+|\n)");
  std::vector<std::string_view> sentences;
  size_t begin = 0;
  separator.forEachMatch(text, [&](const Match& m) {
    sentences.push_back(text.substr(begin, m.start() - begin));
    begin = m.end();
    return true;
  });
  // The rest after the last separator, possibly empty; reviewFlags skips empty pieces.
  sentences.push_back(text.substr(begin));
  return sentences;
}

// Whether the statement at `match_text` is negated within the few words before it. The
// position is that of the first occurrence of the matched text, as the rule was written for
// case-folded text; a negation must not be separated from the match by a period.
bool isNegated(std::string_view sentence, std::string_view match_text) {
  static const Regex negation(R"(\b(no|not|denies|denied|without|negative for|free of|nor)\b[^.]*$)",
                              "i");
  const std::string lower_sentence = asciiLower(sentence);
  const size_t position = lower_sentence.find(asciiLower(match_text));
  if (position == std::string::npos) return false;
  const size_t window_start = backCodePoints(sentence, position, kLookBackCharacters);
  // The window ends just before the match, so the pattern's "$" stands for the place where the
  // match begins. For "Denies night pain" the window is "Denies ", which counts as negated.
  return negation.test(sentence.substr(window_start, position - window_start));
}

}  // namespace

std::vector<ReviewFlag> reviewFlags(std::string_view text) {
  static const Regex normal_finding(
      R"(\b(strong|symmetric|normal|intact|negative|unremarkable|no deficit|5\/5)\b)", "i");
  std::vector<ReviewFlag> flags;
  // One entry per rule, by its index in rules(); the two sizes must change together.
  std::array<bool, 3> used{};
  for (std::string_view raw : reviewSentences(text)) {
    const std::string_view sentence = trimJs(raw);
    if (sentence.empty() || sentence.back() == '?') continue;
    std::optional<bool> normal;  // evaluated once per sentence, only when needed
    // One sentence can raise several flags, in table order: "Weak grip and numb fingers" gives the
    // sensory flag, then the motor one.
    for (size_t i = 0; i < rules().size(); ++i) {
      if (used[i]) continue;
      const Rule& rule = rules()[i];
      const auto match = rule.pattern.exec(sentence);
      if (!match) continue;
      if (isNegated(sentence, match->str())) continue;
      if (!normal) normal = normal_finding.test(sentence);
      if (*normal) continue;
      flags.push_back({rule.level, std::string(firstCodePoints(sentence, kPhraseCharacters)),
                       rule.text});
      used[i] = true;
    }
  }
  return flags;
}

Json reviewFlagToJson(const ReviewFlag& flag) {
  return {{"level", flag.level}, {"phrase", flag.phrase}, {"rule", flag.rule}};
}

Json reviewFlagsToJson(const std::vector<ReviewFlag>& flags) {
  // Starts as an array, so that no flags give an empty list.
  Json out = Json::array();
  for (const ReviewFlag& flag : flags) out.push_back(reviewFlagToJson(flag));
  return out;
}

}  // namespace quillon
