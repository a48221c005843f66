#include "core/text/clean.h"

#include <array>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/common/regex.h"
#include "core/text/internal/js_space.h"

namespace quillon {
namespace {

using text_internal::asciiLower;
using text_internal::asciiUpper;
using text_internal::isAsciiLower;
using text_internal::spaceLengthAt;
using text_internal::trimJs;

struct NumberWord {
  std::string_view word;
  int value;
};

// Table order matters: the number-run pattern lists the words in this order.
constexpr std::array<NumberWord, 21> UNIT_WORDS = {{
    {"zero", 0},     {"oh", 0},        {"one", 1},        {"two", 2},       {"three", 3},
    {"four", 4},     {"five", 5},      {"six", 6},        {"seven", 7},     {"eight", 8},
    {"nine", 9},     {"ten", 10},      {"eleven", 11},    {"twelve", 12},   {"thirteen", 13},
    {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16},   {"seventeen", 17}, {"eighteen", 18},
    {"nineteen", 19},
}};

// "fourty" is a common transcription misspelling and is read like "forty".
constexpr std::array<NumberWord, 9> TENS_WORDS = {{
    {"twenty", 20}, {"thirty", 30}, {"forty", 40},   {"fourty", 40}, {"fifty", 50},
    {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
}};

std::string lowerAscii(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = asciiLower(c);
  return out;
}

const NumberWord* findWord(const auto& table, std::string_view lower) {
  for (const NumberWord& entry : table) {
    if (entry.word == lower) return &entry;
  }
  return nullptr;
}

const NumberWord* unitWord(std::string_view lower) { return findWord(UNIT_WORDS, lower); }
const NumberWord* tensWord(std::string_view lower) { return findWord(TENS_WORDS, lower); }

// Splits at runs of whitespace and hyphens, dropping empty pieces.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  size_t start = 0;
  while (i < text.size()) {
    size_t sep = text[i] == '-' ? 1 : spaceLengthAt(text, i);
    if (sep == 0) {
      ++i;
      continue;
    }
    if (i > start) words.emplace_back(text.substr(start, i - start));
    i += sep;
    start = i;
  }
  if (i > start) words.emplace_back(text.substr(start, i - start));
  return words;
}

// ASCII case-insensitive search for a lower-case needle; the cheap test that lets a
// replacement pass be skipped when none of its words can occur.
bool containsFolded(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  const char first = needle[0];
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (asciiLower(haystack[i]) != first) continue;
    size_t k = 1;
    while (k < needle.size() && asciiLower(haystack[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool hasDigit(std::string_view text) {
  for (char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// The alternation of every number word in table order, then "hundred".
std::string numberWordAlternation() {
  std::string w;
  for (const NumberWord& entry : UNIT_WORDS) {
    if (!w.empty()) w += '|';
    w += entry.word;
  }
  for (const NumberWord& entry : TENS_WORDS) {
    w += '|';
    w += entry.word;
  }
  w += "|hundred";
  return w;
}

std::string numberRunPattern() {
  const std::string w = numberWordAlternation();
  return R"(\b((?:)" + w + R"()(?:(?:[\s-]+(?:and[\s]+)?)(?:)" + w + R"())*)(?:\s+point\s+((?:)" +
         w + R"()(?:\s+(?:)" + w + R"())*))?\b)";
}

// Writes one run of number words as digits. Adjacent unit words, or two tens words, are
// separate numbers ("twenty twenty" is 20 20), so the run is cut into groups first.
std::string numberRunText(const Match& m) {
  const std::vector<std::string> words = splitWords(m.group(1));
  std::vector<std::vector<std::string>> groups;
  std::string prev;
  for (const std::string& word : words) {
    const std::string cur = lowerAscii(word);
    bool joins = false;
    if (!groups.empty()) {
      const NumberWord* unit = unitWord(cur);
      joins = cur == "and" || cur == "hundred" || prev == "hundred" || prev == "and" ||
              (tensWord(prev) != nullptr && unit != nullptr && unit->value <= 9);
    }
    if (joins) {
      groups.back().push_back(word);
    } else {
      groups.push_back({word});
    }
    prev = cur;
  }
  std::string out;
  for (const auto& group : groups) {
    if (!out.empty()) out += ' ';
    if (const std::optional<double> value = wordsToNumber(group)) {
      out += formatNumber(*value);
    } else {
      for (size_t i = 0; i < group.size(); ++i) {
        if (i > 0) out += ' ';
        out += group[i];
      }
    }
  }
  if (m.matched(2)) {
    out += '.';
    for (const std::string& word : splitWords(m.group(2))) {
      if (const NumberWord* unit = unitWord(lowerAscii(word))) out += std::to_string(unit->value);
    }
  }
  return out;
}

}  // namespace

std::string removeFillers(std::string_view text) {
  static const Regex fillers(
      R"(\b(?:um+|uh+|erm|you know|i mean|okay so|ok so|so um|alright so|let'?s see)\b[,.]?\s*)",
      "i");
  static const Regex openers(
      R"((^|[.!?]\s+)(?:okay|ok|alright|all right|so|and so|right)[,.]?\s+)", "i");
  static const Regex space_runs(R"(\s{2,})");
  static const Regex space_before_stop(R"(\s+([,.;:]))");
  static const Regex sentence_start(R"(([.!?]\s+)([a-z]))");

  std::string out = fillers.replace(text, "");
  out = openers.replace(out, "$1");
  out = space_runs.replace(out, " ");
  out = space_before_stop.replace(out, "$1");
  out = sentence_start.replace(out, [](const Match& m) {
    std::string s(m.group(1));
    s += asciiUpper(m.group(2)[0]);
    return s;
  });
  if (!out.empty() && isAsciiLower(out[0])) out[0] = asciiUpper(out[0]);
  return std::string(trimJs(out));
}

std::optional<double> wordsToNumber(const std::vector<std::string>& words) {
  double total = 0;
  bool seen = false;
  for (const std::string& word : words) {
    const std::string lower = lowerAscii(word);
    if (lower == "and") continue;
    if (const NumberWord* entry = unitWord(lower)) {
      total += entry->value;
    } else if (const NumberWord* tens = tensWord(lower)) {
      total += tens->value;
    } else if (lower == "hundred") {
      total = (total == 0 ? 1 : total) * 100;
    } else {
      return std::nullopt;
    }
    seen = true;
  }
  if (!seen) return std::nullopt;
  return total;
}

std::string normalizeSpokenNumbers(std::string_view text) {
  static const Regex twice(R"(\btwice\b)", "i");
  static const Regex thrice(R"(\bthrice\b)", "i");
  static const Regex once_a(R"(\bonce a\b)", "i");
  static const Regex spoken_bp(
      R"(\b(one|two)[\s-]+((?:twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|oh)(?:[\s-]+(?:one|two|three|four|five|six|seven|eight|nine))?)(?=\s+over\b))",
      "i");
  static const Regex number_run(numberRunPattern(), "i");
  static const Regex grade_plus(R"(\b(\d)\s*(plus|\+)\s*(?:over|out of|\/)\s*5\b)", "i");
  static const Regex grade_minus(R"(\b(\d)\s*(minus)\s*(?:over|out of|\/)\s*5\b)", "i");
  static const Regex fraction(R"(\b(\d{1,3})\s+over\s+(\d{1,3})\b)", "i");
  static const Regex out_of(R"(\b(\d{1,2})\s+out of\s+(10|ten|5|five)\b)", "i");
  static const Regex percent(R"(\b(\d+(?:\.\d+)?)\s*percent\b)", "i");

  std::string out;
  out.reserve(text.size() + 2);
  out += ' ';
  out += text;
  out += ' ';

  // Each pass is skipped when a word it needs cannot occur; the result is the same.
  if (containsFolded(out, "twice")) out = twice.replace(out, "2 times");
  if (containsFolded(out, "thrice")) out = thrice.replace(out, "3 times");
  if (containsFolded(out, "once")) out = once_a.replace(out, "1 time a");
  if (containsFolded(out, "over")) {
    out = spoken_bp.replace(out, [](const Match& m) {
      const double hundreds = asciiLower(m.group(1)[0]) == 'o' ? 1 : 2;
      std::vector<std::string> rest;
      for (std::string& word : splitWords(m.group(2))) {
        if (lowerAscii(word) != "oh") rest.push_back(std::move(word));
      }
      return formatNumber(hundreds * 100 + wordsToNumber(rest).value_or(0));
    });
  }
  out = number_run.replace(out, numberRunText);
  if (hasDigit(out)) {
    if (containsFolded(out, "plus") || out.find('+') != std::string::npos) {
      out = grade_plus.replace(out, "$1+/5");
    }
    if (containsFolded(out, "minus")) out = grade_minus.replace(out, "$1-/5");
    if (containsFolded(out, "over")) out = fraction.replace(out, "$1/$2");
    if (containsFolded(out, "out of")) {
      out = out_of.replace(out, [](const Match& m) {
        std::string s(m.group(1));
        s += '/';
        const std::string_view scale = m.group(2);
        s += scale == "ten" ? "10" : scale == "five" ? "5" : std::string(scale);
        return s;
      });
    }
    if (containsFolded(out, "percent")) out = percent.replace(out, "$1%");
  }
  return std::string(trimJs(out));
}

std::vector<std::string> splitSentences(std::string_view text) {
  static const Regex titles(R"(\b(Dr|Mr|Mrs|Ms|St)\.)");
  static const Regex abbreviations(R"(\b(Pt|vs|approx|e\.g|i\.e|Hx|Dx|Tx|Rx)\.(?=\s+[a-z0-9]))");

  // Periods that close a title or abbreviation, or stand between digits, never end a sentence.
  std::vector<bool> protected_period(text.size(), false);
  const auto mark_last = [&](const Match& m) {
    protected_period[m.end() - 1] = true;
    return true;
  };
  if (text.find('.') != std::string_view::npos) {
    titles.forEachMatch(text, mark_last);
    abbreviations.forEachMatch(text, mark_last);
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '.' && text[i - 1] >= '0' && text[i - 1] <= '9' && text[i + 1] >= '0' &&
          text[i + 1] <= '9') {
        protected_period[i] = true;
      }
    }
  }

  std::vector<std::string> sentences;
  const auto emit = [&](size_t begin, size_t end) {
    const std::string_view piece = trimJs(text.substr(begin, end - begin));
    if (!piece.empty()) sentences.emplace_back(piece);
  };
  const auto opens_sentence = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '"' || c == '(';
  };
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      emit(start, i);
      while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
      start = i;
      continue;
    }
    if ((c == '.' || c == '?' || c == '!') && !protected_period[i]) {
      size_t j = i + 1;
      while (j < text.size()) {
        const size_t n = spaceLengthAt(text, j);
        if (n == 0) break;
        j += n;
      }
      if (j > i + 1 && j < text.size() && opens_sentence(text[j])) {
        emit(start, i + 1);
        start = i = j;
        continue;
      }
    }
    ++i;
  }
  emit(start, text.size());
  return sentences;
}

std::string capitalizeFirstLetter(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (isAsciiLower(c)) {
      c = asciiUpper(c);
      break;
    }
    if (text_internal::isAsciiUpper(c)) break;
  }
  return out;
}

std::string finishSentence(std::string_view text) {
  std::string out(trimJs(text));
  if (!out.empty() && (out.back() == ',' || out.back() == ';' || out.back() == ':')) out.pop_back();
  // Nothing to finish: a lone period would be a sentence of its own.
  if (out.empty()) return out;
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?' && last != ')') out += '.';
  return out;
}

}  // namespace quillon
