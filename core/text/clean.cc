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
#include "core/text/internal/spoken_numbers.h"

namespace quillon {
namespace {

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
// whitespace, an opener followed by an optional , or . and whitespace ("right" only with the
// comma or period: without one it is the side the sentence is about).
size_t nextOpenerStart(std::string_view text, size_t from) {
  static constexpr std::array<std::string_view, 7> kOpeners = {
      "okay", "ok", "alright", "all right", "so", "and so", "right"};
  const auto opener_at = [&](size_t pos) {
    for (std::string_view opener : kOpeners) {
      if (!startsWithFolded(text, pos, opener)) continue;
      size_t after = pos + opener.size();
      const bool stop = after < text.size() && (text[after] == ',' || text[after] == '.');
      if (stop) ++after;
      if (opener == "right" && !stop) continue;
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

}  // namespace

std::string removeFillers(std::string_view text) {
  static const Regex fillers(
      R"(\b(?:um+|uh+|erm|you know|i mean|okay so|ok so|so um|alright so|let'?s see)\b[,.]?\s*)",
      "i");
  // "Right," opens a sentence as a filler; "Right knee ..." names a side and stays.
  static const Regex openers(
      R"((^|[.!?]\s+)(?:(?:okay|ok|alright|all right|so|and so)[,.]?|right[,.])\s+)", "i");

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
  return spoken::valueOfWords(std::vector<std::string_view>(words.begin(), words.end()));
}

std::string normalizeSpokenNumbers(std::string_view text) {
  static const Regex grade_plus(R"(\b(\d)\s*(plus|\+)\s*(?:over|out of|\/)\s*5\b)", "i");
  static const Regex grade_minus(R"(\b(\d)\s*(minus)\s*(?:over|out of|\/)\s*5\b)", "i");
  // "four plus" with no scale said: a grade when nothing that could be added or taken away
  // follows.
  static const Regex bare_grade(
      R"(\b([0-5])\s+(plus|minus)\b(?![ \t]*(?:\d|-\d|over\b|out of\b|\/)))", "i");
  static const Regex fraction(R"(\b(\d{1,3})\s+over\s+(\d{1,3})\b)", "i");
  static const Regex out_of(R"(\b(\d{1,2})\s+out of\s+(10|ten|5|five)\b)", "i");
  static const Regex percent(R"(\b(\d+(?:\.\d+)?)\s*percent\b)", "i");

  std::string out;
  out.reserve(text.size() + 2);
  out += ' ';
  out += spoken::writeNumbers(text);
  out += ' ';

  if (hasDigit(out)) {
    // Each pass is skipped when a word it needs cannot occur; the result is the same. No pass
    // writes or removes the words tested, so one folded copy serves every test.
    std::string folded(out);
    for (char& c : folded) c = asciiLower(c);
    const auto mentions = [&](std::string_view word) {
      return folded.find(word) != std::string::npos;
    };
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
    if (mentions("plus") || mentions("minus")) {
      out = bare_grade.replace(out, [](const Match& m) {
        return std::string(m.group(1)) + (asciiLower(m.group(2)[0]) == 'p' ? "+" : "-");
      });
    }
    if (mentions("over")) {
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
    // A sentence that opens with a number reads on in lower case ("3 times a week").
    if (isAsciiDigit(c) || isAsciiUpper(c)) break;
    if (isAsciiLower(c)) {
      c = asciiUpper(c);
      break;
    }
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
