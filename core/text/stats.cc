/*
 * Reduces free text to forms that can be compared or counted, and holds a few numeric helpers
 * beside them. For similarity, text passes through contentWords, then wordStem, and stemSet
 * collects the result for jaccard to compare. The shape, count, escape and median functions stand
 * apart from that chain. No state is kept between calls; the only shared data is the constant stop
 * word list.
 */
#include "core/text/stats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/common/text.h"

namespace quillon {
namespace {

// Words that carry no content of their own; "pt", "patient", "today" and "visit" are here
// because every note says them.
constexpr std::array<std::string_view, 74> STOP_WORDS = {
    "a",     "an",    "the",      "and",   "or",    "but",   "of",    "to",    "in",
    "on",    "at",    "for",      "with",  "by",    "from",  "is",    "are",   "was",
    "were",  "be",    "been",     "being", "it",    "its",   "this",  "that",  "these",
    "those", "he",    "she",      "they",  "him",   "her",   "them",  "his",   "hers",
    "their", "i",     "we",       "you",   "our",   "your",  "pt",    "patient",
    "patients", "today", "visit", "has",   "have",  "had",   "do",    "does",  "did",
    "as",    "into",  "than",     "then",  "so",    "very",  "not",   "no",    "yes",
    "also",  "there", "here",     "which", "who",   "whom",  "whose", "about", "over",
    "under", "per",   "x",
};

// The match is exact, so the word must already be lower case and free of marks, as contentWords
// makes it: "It's" arrives as "its" and is found.
bool isStopWord(std::string_view word) {
  return std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) != STOP_WORDS.end();
}


}  // namespace

std::vector<std::string> contentWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (!isAsciiLower(asciiLower(text[i]))) {
      ++i;
      continue;
    }
    // A word is a letter followed by letters, apostrophes and hyphens; the two marks are
    // dropped so that "knee-pain" and "kneepain" are one word.
    std::string word;
    // This loop starts on a letter, so it consumes at least one character and the outer loop moves
    // on. A digit ends the word: "grade3pain" gives "grade" and "pain".
    while (i < text.size()) {
      const char c = asciiLower(text[i]);
      if (isAsciiLower(c)) {
        word += c;
      } else if (c != '\'' && c != '-') {
        break;
      }
      ++i;
    }
    // Length is tested after the marks are gone, so "x-ray" is kept as "xray".
    if (word.size() > 2 && !isStopWord(word)) words.push_back(std::move(word));
  }
  return words;
}

// A plain cut with no grammar: "strength" and "strengthening" both give "stren", but "flexion" and
// "flexed" differ in the fifth letter. Shorter words stay whole.
std::string wordStem(std::string_view word) {
  std::string stem;
  for (char c : word) {
    const char lower = asciiLower(c);
    if (!isAsciiLower(lower)) continue;
    stem += lower;
    if (stem.size() == 5) break;
  }
  return stem;
}

StemSet stemSet(std::string_view text) {
  StemSet stems;
  for (const std::string& word : contentWords(text)) stems.insert(wordStem(word));
  return stems;
}

double jaccard(const StemSet& a, const StemSet& b) {
  // Without this, two empty sets would divide 0 by 0.
  if (a.empty() && b.empty()) return 1;
  size_t both = 0;
  for (const std::string& stem : a) both += b.count(stem);
  // Shared stems are in both sizes, so they are taken off once: sets of 3 and 2 with 2 in common
  // give 2 / 3.
  return static_cast<double>(both) / static_cast<double>(a.size() + b.size() - both);
}

// "Pain 7.5/10, worse" becomes "pain #/# worse".
std::string textShape(std::string_view text) {
  // One left-to-right pass: a number becomes "#", a run of anything outside a–z, "#", "/"
  // and the space becomes one space, and spaces collapse.
  std::string shape;
  shape.reserve(text.size());
  const auto add_space = [&] {
    if (!shape.empty() && shape.back() != ' ') shape += ' ';
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = asciiLower(text[i]);
    if (isAsciiDigit(c)) {
      while (i < text.size() && isAsciiDigit(text[i])) ++i;
      // A period belongs to the number only when a digit follows; in "3. Rest" it becomes a space.
      if (i + 1 < text.size() && text[i] == '.' && isAsciiDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && isAsciiDigit(text[i])) ++i;
      }
      shape += '#';
      continue;
    }
    if (isAsciiLower(c) || c == '#' || c == '/') {
      shape += c;
    } else {
      add_space();
    }
    ++i;
  }
  if (!shape.empty() && shape.back() == ' ') shape.pop_back();
  return shape;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  // NaN last, so the order stays a strict weak ordering whatever the input.
  std::sort(values.begin(), values.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  const size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  const double mean = (values[mid - 1] + values[mid]) / 2;
  const double floor = std::floor(mean);
  // Halves go up for negative means too: 2.5 gives 3 and -2.5 gives -2. The odd case above returns
  // its value unrounded.
  return mean - floor >= 0.5 ? floor + 1 : floor;
}

size_t wordCount(std::string_view text) {
  size_t count = 0;
  bool in_word = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t space = jsSpaceLengthAt(text, i);
    if (space > 0) {
      // Whitespace may take several bytes, so the index moves by the length reported for it.
      in_word = false;
      i += space;
      continue;
    }
    if (!in_word) ++count;
    in_word = true;
    ++i;
  }
  return count;
}

std::string escapeRegex(std::string_view text) {
  static constexpr std::string_view kSpecial = R"(.*+?^${}()|[]\)";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Up to a usual length of 16 the 40-word floor decides; at 20 the ratio does, and 51 words are
// needed.
bool isLongerThanUsual(size_t words, int typicalWords) {
  return typicalWords > 0 && static_cast<double>(words) > 2.5 * typicalWords && words > 40;
}

}  // namespace quillon
