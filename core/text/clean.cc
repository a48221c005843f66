#include "core/text/clean.h"

#include <array>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/json.h"
#include "core/common/regex.h"
#include "core/common/text.h"

namespace quillon {
namespace {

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

// ASCII case-insensitive equality with a lower-case word (number words are ASCII, and
// lookups fold ASCII case only).
bool equalsFolded(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (asciiLower(word[k]) != lower[k]) return false;
  }
  return true;
}

enum class WordKind { kUnit, kTens, kHundred };

struct WordEntry {
  std::string_view word;
  WordKind kind;
  int value;
};

// Number words bucketed by first letter: a lookup compares a word with at most seven
// entries, which keeps the word-by-word scans of a dictation cheap.
struct NumberWordIndex {
  std::array<std::vector<WordEntry>, 26> by_letter;
  NumberWordIndex() {
    const auto add = [&](std::string_view word, WordKind kind, int value) {
      by_letter[static_cast<size_t>(word[0] - 'a')].push_back({word, kind, value});
    };
    for (const NumberWord& entry : UNIT_WORDS) add(entry.word, WordKind::kUnit, entry.value);
    for (const NumberWord& entry : TENS_WORDS) add(entry.word, WordKind::kTens, entry.value);
    add("hundred", WordKind::kHundred, 100);
  }
};

// The entry of a number word in any ASCII case, or null.
const WordEntry* lookupNumberWord(std::string_view word) {
  static const NumberWordIndex index;
  if (word.size() < 2 || word.size() > 9) return nullptr;
  const char first = asciiLower(word[0]);
  if (first < 'a' || first > 'z') return nullptr;
  for (const WordEntry& entry : index.by_letter[static_cast<size_t>(first - 'a')]) {
    if (equalsFolded(word, entry.word)) return &entry;
  }
  return nullptr;
}

const WordEntry* unitWord(std::string_view word) {
  const WordEntry* entry = lookupNumberWord(word);
  return entry != nullptr && entry->kind == WordKind::kUnit ? entry : nullptr;
}

const WordEntry* tensWord(std::string_view word) {
  const WordEntry* entry = lookupNumberWord(word);
  return entry != nullptr && entry->kind == WordKind::kTens ? entry : nullptr;
}

// The value of a group of number words; see wordsToNumber.
template <typename Words>
std::optional<double> groupValue(const Words& words) {
  double total = 0;
  bool seen = false;
  for (std::string_view word : words) {
    if (equalsFolded(word, "and")) continue;
    const WordEntry* entry = lookupNumberWord(word);
    if (entry == nullptr) return std::nullopt;
    if (entry->kind == WordKind::kHundred) {
      total = (total == 0 ? 1 : total) * 100;
    } else {
      total += entry->value;
    }
    seen = true;
  }
  if (!seen) return std::nullopt;
  return total;
}

constexpr std::array<bool, 256> kWordChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

// An ASCII word character, as `\b` and `\w` see it.
bool isWordChar(char c) { return kWordChars[static_cast<unsigned char>(c)]; }

bool boundaryAt(std::string_view text, size_t pos) {
  const bool before = pos > 0 && isWordChar(text[pos - 1]);
  const bool after = pos < text.size() && isWordChar(text[pos]);
  return before != after;
}

bool startsWithFolded(std::string_view text, size_t pos, std::string_view lower) {
  if (text.size() - pos < lower.size()) return false;
  for (size_t k = 0; k < lower.size(); ++k) {
    if (asciiLower(text[pos + k]) != lower[k]) return false;
  }
  return true;
}

// The next run of ASCII word characters at or after `from` that starts at a word boundary,
// as [begin, end); begin is npos when there is none.
std::pair<size_t, size_t> nextWordRun(std::string_view text, size_t from) {
  size_t i = from;
  if (i > 0 && i < text.size() && isWordChar(text[i - 1])) {
    while (i < text.size() && isWordChar(text[i])) ++i;
  }
  while (i < text.size() && !isWordChar(text[i])) ++i;
  if (i >= text.size()) return {std::string_view::npos, std::string_view::npos};
  size_t end = i;
  while (end < text.size() && isWordChar(text[end])) ++end;
  return {i, end};
}

bool isNumberRunWord(std::string_view word) { return lookupNumberWord(word) != nullptr; }

// A global replacement that consults the pattern only where a match can begin.
// `next_start(text, from)` gives the first offset at or after `from` where a match may start,
// or npos; it may offer offsets where nothing matches but must never pass over a real match
// start, so the result is exactly that of re.replace(text, replacer). The patterns of the
// clean-up are tried at every word boundary by the engine, which is what makes them costly
// on a whole dictation.
template <typename NextStart, typename Replacer>
std::string replaceWhere(const Regex& re, std::string_view text, NextStart next_start,
                         Replacer replacer) {
  std::string out;
  size_t copied = 0;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t candidate = next_start(text, from);
    if (candidate == std::string_view::npos) break;
    const std::optional<Match> m = re.exec(text, candidate);
    if (!m) break;
    out.append(text.substr(copied, m->start() - copied));
    out += replacer(*m);
    copied = m->end();
    if (m->end() > m->start()) {
      from = m->end();
    } else if (m->end() < text.size()) {
      from = forwardCodePoints(text, m->end(), 1);
    } else {
      break;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Where a filler can start: a word boundary followed by one of the fillers and a boundary.
size_t nextFillerStart(std::string_view text, size_t from) {
  static constexpr std::array<std::string_view, 9> kPhrases = {
      "erm", "you know", "i mean", "okay so", "ok so", "so um", "alright so", "let's see",
      "lets see"};
  for (auto [begin, end] = nextWordRun(text, from); begin != std::string_view::npos;
       std::tie(begin, end) = nextWordRun(text, end)) {
    const char first = asciiLower(text[begin]);
    if (first == 'u' && end - begin >= 2) {
      const char repeated = asciiLower(text[begin + 1]);
      if (repeated == 'm' || repeated == 'h') {
        size_t k = begin + 1;
        while (k < end && asciiLower(text[k]) == repeated) ++k;
        if (k == end) return begin;
      }
    }
    for (std::string_view phrase : kPhrases) {
      if (phrase[0] == first && startsWithFolded(text, begin, phrase) &&
          boundaryAt(text, begin + phrase.size())) {
        return begin;
      }
    }
  }
  return std::string_view::npos;
}

// Byte offset just past the whitespace run starting at `pos`, and the number of code points
// in it.
std::pair<size_t, size_t> spaceRunEnd(std::string_view text, size_t pos) {
  size_t count = 0;
  while (pos < text.size()) {
    const size_t n = jsSpaceLengthAt(text, pos);
    if (n == 0) break;
    pos += n;
    ++count;
  }
  return {pos, count};
}

// Where a sentence opener can be taken out: at the start of the text, or after . ! ? and
// whitespace, an opener followed by an optional , or . and whitespace.
size_t nextOpenerStart(std::string_view text, size_t from) {
  static constexpr std::array<std::string_view, 7> kOpeners = {
      "okay", "ok", "alright", "all right", "so", "and so", "right"};
  const auto opener_at = [&](size_t pos) {
    for (std::string_view opener : kOpeners) {
      if (!startsWithFolded(text, pos, opener)) continue;
      size_t after = pos + opener.size();
      if (after < text.size() && (text[after] == ',' || text[after] == '.')) ++after;
      if (after < text.size() && jsSpaceLengthAt(text, after) > 0) return true;
    }
    return false;
  };
  if (from == 0 && opener_at(0)) return 0;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != '.' && text[i] != '!' && text[i] != '?') continue;
    const size_t word = i + 1 < text.size() ? spaceRunEnd(text, i + 1).first : text.size();
    if (word > i + 1 && opener_at(word)) return i;
  }
  return std::string_view::npos;
}

// Where a number run can start: a word that is itself a number word.
size_t nextNumberWordStart(std::string_view text, size_t from) {
  for (auto [begin, end] = nextWordRun(text, from); begin != std::string_view::npos;
       std::tie(begin, end) = nextWordRun(text, end)) {
    if (isNumberRunWord(text.substr(begin, end - begin))) return begin;
  }
  return std::string_view::npos;
}

// Where a spoken blood pressure can start: "one" or "two" as a word.
size_t nextHundredsStart(std::string_view text, size_t from) {
  for (auto [begin, end] = nextWordRun(text, from); begin != std::string_view::npos;
       std::tie(begin, end) = nextWordRun(text, end)) {
    if (end - begin != 3) continue;
    const std::string_view word = text.substr(begin, 3);
    if (equalsFolded(word, "one") || equalsFolded(word, "two")) return begin;
  }
  return std::string_view::npos;
}


size_t digitsEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
  return pos;
}

// Offset after the whitespace run at `pos` (pos itself when none stands there).
size_t spacesEnd(std::string_view text, size_t pos) { return spaceRunEnd(text, pos).first; }

bool wordEndsAt(std::string_view text, size_t pos) {
  return pos >= text.size() || !isWordChar(text[pos]);
}

// The first digit at or after `from` that starts a word and passes `check`. The checks below
// say exactly where each pattern of the notation passes can match, so that the pattern is
// run only there.
template <typename Check>
size_t nextDigitStart(std::string_view text, size_t from, Check check) {
  for (size_t i = from; i < text.size(); ++i) {
    if (isAsciiDigit(text[i]) && (i == 0 || !isWordChar(text[i - 1])) && check(i)) return i;
  }
  return std::string_view::npos;
}

// "4 plus over 5", "4+/5", "4 minus out of 5": a single digit, the sign word, the scale 5.
bool gradeAt(std::string_view text, size_t i, std::initializer_list<std::string_view> signs) {
  size_t k = spacesEnd(text, i + 1);
  bool signed_grade = false;
  for (std::string_view sign : signs) {
    if (startsWithFolded(text, k, sign)) {
      k += sign.size();
      signed_grade = true;
      break;
    }
  }
  if (!signed_grade) return false;
  k = spacesEnd(text, k);
  bool scale = false;
  for (std::string_view word : {"over", "out of", "/"}) {
    if (startsWithFolded(text, k, word)) {
      k += word.size();
      scale = true;
      break;
    }
  }
  if (!scale) return false;
  k = spacesEnd(text, k);
  return k < text.size() && text[k] == '5' && wordEndsAt(text, k + 1);
}

// "132 over 84": up to three digits, "over", up to three digits.
bool fractionAt(std::string_view text, size_t i) {
  const size_t e = digitsEnd(text, i);
  if (e - i > 3) return false;
  size_t k = spacesEnd(text, e);
  if (k == e || !startsWithFolded(text, k, "over")) return false;
  const size_t after = k + 4;
  k = spacesEnd(text, after);
  if (k == after) return false;
  const size_t v = digitsEnd(text, k);
  return v > k && v - k <= 3 && wordEndsAt(text, v);
}

// "7 out of 10": up to two digits, "out of", then 10, ten, 5 or five.
bool outOfAt(std::string_view text, size_t i) {
  const size_t e = digitsEnd(text, i);
  if (e - i > 2) return false;
  size_t k = spacesEnd(text, e);
  if (k == e || !startsWithFolded(text, k, "out of")) return false;
  const size_t after = k + 6;
  k = spacesEnd(text, after);
  if (k == after) return false;
  for (std::string_view scale : {"10", "ten", "5", "five"}) {
    if (startsWithFolded(text, k, scale) && wordEndsAt(text, k + scale.size())) return true;
  }
  return false;
}

// "50 percent", "12.5percent".
bool percentAt(std::string_view text, size_t i) {
  const size_t whole = digitsEnd(text, i);
  std::array<size_t, 2> ends = {whole, whole};
  if (whole + 1 < text.size() && text[whole] == '.' && isAsciiDigit(text[whole + 1])) {
    ends[0] = digitsEnd(text, whole + 1);
  }
  for (size_t end : ends) {
    const size_t k = spacesEnd(text, end);
    if (startsWithFolded(text, k, "percent") && wordEndsAt(text, k + 7)) return true;
  }
  return false;
}

// The start of the first of `words` that stands as a whole word directly before a period at
// or after `from`; with `lower_after`, only where whitespace and then a lower-case letter or
// a digit follow that period.
size_t nextWordBeforePeriod(std::string_view text, size_t from,
                            std::initializer_list<std::string_view> words, bool lower_after) {
  for (size_t dot = text.find('.', from); dot != std::string_view::npos;
       dot = text.find('.', dot + 1)) {
    if (lower_after) {
      const size_t k = spacesEnd(text, dot + 1);
      if (k == dot + 1 || k >= text.size() || !(isAsciiLower(text[k]) || isAsciiDigit(text[k]))) {
        continue;
      }
    }
    for (std::string_view word : words) {
      if (dot < from + word.size()) continue;
      const size_t start = dot - word.size();
      if (text.substr(start, word.size()) == word && (start == 0 || !isWordChar(text[start - 1]))) {
        return start;
      }
    }
  }
  return std::string_view::npos;
}

// Runs of two or more whitespace characters become one space; a single one is kept as it is.
std::string collapseSpaceRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (jsSpaceLengthAt(text, i) == 0) {
      ++i;
      continue;
    }
    const auto [end, count] = spaceRunEnd(text, i);
    if (count > 1) {
      out.append(text.substr(copied, i - copied));
      out += ' ';
      copied = end;
    }
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

// Drops whitespace standing directly before , . ; or :.
std::string dropSpaceBeforeStops(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (jsSpaceLengthAt(text, i) == 0) {
      ++i;
      continue;
    }
    const size_t end = spaceRunEnd(text, i).first;
    if (end < text.size() &&
        (text[end] == ',' || text[end] == '.' || text[end] == ';' || text[end] == ':')) {
      out.append(text.substr(copied, i - copied));
      copied = end;
    }
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

// Upper-cases a lower-case ASCII letter that follows . ? or ! and whitespace.
void capitalizeSentenceStarts(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '.' && text[i] != '?' && text[i] != '!') continue;
    size_t j = i + 1;
    size_t n = j < text.size() ? jsSpaceLengthAt(text, j) : 0;
    if (n == 0) continue;
    while (n > 0) {
      j += n;
      n = j < text.size() ? jsSpaceLengthAt(text, j) : 0;
    }
    if (j < text.size() && isAsciiLower(text[j])) text[j] = asciiUpper(text[j]);
  }
}

bool hasDigit(std::string_view text) {
  for (char c : text) {
    if (isAsciiDigit(c)) return true;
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

// Calls visit(word) for each piece of `text` between runs of whitespace and hyphens.
template <typename Visit>
void forEachWord(std::string_view text, Visit visit) {
  size_t i = 0;
  size_t start = 0;
  while (i < text.size()) {
    const size_t sep = text[i] == '-' ? 1 : jsSpaceLengthAt(text, i);
    if (sep == 0) {
      ++i;
      continue;
    }
    if (i > start) visit(text.substr(start, i - start));
    i += sep;
    start = i;
  }
  if (i > start) visit(text.substr(start));
}

// Writes one run of number words as digits. Adjacent unit words, or two tens words, are
// separate numbers ("twenty twenty" is 20 20), so the run is cut into groups, each valued as
// wordsToNumber values it.
std::string numberRunText(const Match& m) {
  std::string out;
  std::vector<std::string_view> group;
  const auto flush = [&] {
    if (group.empty()) return;
    if (!out.empty()) out += ' ';
    if (const std::optional<double> value = groupValue(group)) {
      out += formatNumber(*value);
    } else {
      for (size_t i = 0; i < group.size(); ++i) {
        if (i > 0) out += ' ';
        out += group[i];
      }
    }
    group.clear();
  };
  forEachWord(m.group(1), [&](std::string_view cur) {
    if (!group.empty()) {
      const std::string_view prev = group.back();
      const WordEntry* unit = unitWord(cur);
      const bool joins = equalsFolded(cur, "and") || equalsFolded(cur, "hundred") ||
                         equalsFolded(prev, "hundred") || equalsFolded(prev, "and") ||
                         (tensWord(prev) != nullptr && unit != nullptr && unit->value <= 9);
      if (!joins) flush();
    }
    group.push_back(cur);
  });
  flush();
  if (m.matched(2)) {
    out += '.';
    forEachWord(m.group(2), [&](std::string_view word) {
      if (const WordEntry* unit = unitWord(word)) out += std::to_string(unit->value);
    });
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

  std::string out = replaceWhere(fillers, text, nextFillerStart,
                                 [](const Match&) { return std::string(); });
  out = replaceWhere(openers, out, nextOpenerStart,
                     [](const Match& m) { return std::string(m.group(1)); });
  out = collapseSpaceRuns(out);
  out = dropSpaceBeforeStops(out);
  capitalizeSentenceStarts(out);
  if (!out.empty() && isAsciiLower(out[0])) out[0] = asciiUpper(out[0]);
  return std::string(trimJs(out));
}

std::optional<double> wordsToNumber(const std::vector<std::string>& words) {
  return groupValue(words);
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

  // Each pass is skipped when a word it needs cannot occur; the result is the same. No pass
  // writes or removes the words tested, so one folded copy of the input serves every test.
  std::string folded(text);
  for (char& c : folded) c = asciiLower(c);
  const auto mentions = [&](std::string_view word) {
    return folded.find(word) != std::string::npos;
  };
  if (mentions("twice")) out = twice.replace(out, "2 times");
  if (mentions("thrice")) out = thrice.replace(out, "3 times");
  if (mentions("once")) out = once_a.replace(out, "1 time a");
  const bool has_over = mentions("over");
  if (has_over) {
    out = replaceWhere(spoken_bp, out, nextHundredsStart, [](const Match& m) {
      const double hundreds = asciiLower(m.group(1)[0]) == 'o' ? 1 : 2;
      std::vector<std::string_view> rest;
      forEachWord(m.group(2), [&](std::string_view word) {
        if (!equalsFolded(word, "oh")) rest.push_back(word);
      });
      return formatNumber(hundreds * 100 + groupValue(rest).value_or(0));
    });
  }
  out = replaceWhere(number_run, out, nextNumberWordStart, numberRunText);
  if (hasDigit(out)) {
    const auto where = [](auto check) {
      return [check](std::string_view t, size_t from) {
        return nextDigitStart(t, from, [&](size_t i) { return check(t, i); });
      };
    };
    if (mentions("plus") || mentions("+")) {
      out = replaceWhere(
          grade_plus, out,
          where([](std::string_view t, size_t i) { return gradeAt(t, i, {"plus", "+"}); }),
          [](const Match& m) { return std::string(m.group(1)) + "+/5"; });
    }
    if (mentions("minus")) {
      out = replaceWhere(
          grade_minus, out,
          where([](std::string_view t, size_t i) { return gradeAt(t, i, {"minus"}); }),
          [](const Match& m) { return std::string(m.group(1)) + "-/5"; });
    }
    if (has_over) {
      out = replaceWhere(fraction, out, where(fractionAt), [](const Match& m) {
        return std::string(m.group(1)) + "/" + std::string(m.group(2));
      });
    }
    if (mentions("out of")) {
      out = replaceWhere(out_of, out, where(outOfAt), [](const Match& m) {
        std::string s(m.group(1));
        s += '/';
        const std::string_view scale = m.group(2);
        s += scale == "ten" ? "10" : scale == "five" ? "5" : std::string(scale);
        return s;
      });
    }
    if (mentions("percent")) {
      out = replaceWhere(percent, out, where(percentAt),
                         [](const Match& m) { return std::string(m.group(1)) + "%"; });
    }
  }
  return std::string(trimJs(out));
}

std::vector<std::string> splitSentences(std::string_view text) {
  static const Regex titles(R"(\b(Dr|Mr|Mrs|Ms|St)\.)");
  static const Regex abbreviations(R"(\b(Pt|vs|approx|e\.g|i\.e|Hx|Dx|Tx|Rx)\.(?=\s+[a-z0-9]))");

  // Periods that close a title or abbreviation, or stand between digits, never end a sentence.
  std::vector<bool> protected_period(text.size(), false);
  const auto mark_last = [&](const Match& m) { protected_period[m.end() - 1] = true; };
  if (text.find('.') != std::string_view::npos) {
    // The patterns run only where one of their words stands before a period.
    const auto protect = [&](const Regex& re, auto next_start) {
      size_t from = 0;
      for (size_t at = next_start(from); at != std::string_view::npos; at = next_start(from)) {
        const std::optional<Match> m = re.exec(text, at);
        if (!m) break;
        mark_last(*m);
        from = m->end();
      }
    };
    protect(titles, [&](size_t from) {
      return nextWordBeforePeriod(text, from, {"Mrs", "Dr", "Mr", "Ms", "St"}, false);
    });
    protect(abbreviations, [&](size_t from) {
      return nextWordBeforePeriod(text, from,
                                  {"approx", "e.g", "i.e", "Pt", "vs", "Hx", "Dx", "Tx", "Rx"},
                                  true);
    });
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
        const size_t n = jsSpaceLengthAt(text, j);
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
    if (isAsciiUpper(c)) break;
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
