/*
 * Finds the numbers written in a text and gives them as spans, as a sorted list of values, or with
 * the words around them. One left-to-right scan does the finding, and the other two forms are
 * built from its result, so a change to what counts as a number reaches all of them. Values stay
 * decimal text throughout and are compared as strings, which is why each digit run is first
 * brought to one shortest spelling. Spans are byte offsets and mean something only together with
 * the text that was scanned.
 */
#include "core/text/ledger.h"

#include <algorithm>

#include "core/common/text.h"

namespace quillon {
namespace {

bool isAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

// "007" → "7", "22.50" → "22.5", "3." never occurs (a point needs a digit after it), "-0" → "0".
std::string shortestForm(std::string_view digits, bool negative) {
  // Most numbers are written in their shortest form already.
  if (!negative && digits.find('.') == std::string_view::npos && (digits.size() == 1 || digits[0] != '0'))
    return std::string(digits);
  std::string_view whole = digits;
  std::string_view fraction;
  if (const size_t point = digits.find('.'); point != std::string_view::npos) {
    whole = digits.substr(0, point);
    fraction = digits.substr(point + 1);
  }
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out;
  // The sign is dropped only when nothing but zero is left: "-0.0" gives "0", while "-0.50" gives
  // "-0.5".
  if (negative && !(whole == "0" && fraction.empty())) out += '-';
  out += whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

bool equalsFolded(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (asciiLower(word[k]) != lower[k]) return false;
  return true;
}

// Whether the digits at [start, end) are the scale after "/" of a score or a grade.
bool isScale(std::string_view text, size_t start, size_t end) {
  const std::string_view digits = text.substr(start, end - start);
  // Compared as written, before any shortening, so "80" in "120/80" stays a number, and so does
  // "5.0" after a slash.
  if (digits != "10" && digits != "5") return false;
  size_t k = start;
  while (k > 0 && text[k - 1] == ' ') --k;
  if (k == 0 || text[k - 1] != '/') return false;
  --k;
  while (k > 0 && text[k - 1] == ' ') --k;
  // Spaces are allowed on both sides of the slash. In "4+ / 5" the walk back from "5" passes the
  // slash and ends at "+", so the 5 is a scale; in "10/10" only the second 10 is dropped.
  if (k == 0) return false;
  const char before = text[k - 1];
  return isAsciiDigit(before) || before == '+' || before == '-';
}

}  // namespace

std::vector<LedgerNumber> numbersInText(std::string_view text) {
  std::vector<LedgerNumber> numbers;
  numbers.reserve(8);
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isAsciiLetter(c)) {
      // A word: a frequency word counts; a word that runs into digits ("C5", "SpO2") is read
      // below, digit by digit.
      size_t end = i + 1;
      while (end < text.size() && isAsciiLetter(text[end])) ++end;
      const char first = asciiLower(c);
      // The three frequency words begin with "o" or "t", so any other word is skipped without a
      // comparison.
      if (first != 'o' && first != 't') {
        i = end;
        continue;
      }
      const std::string_view word = text.substr(i, end - i);
      // A digit touching the word on either side disqualifies it: "once2" yields only the 2.
      const bool whole = (i == 0 || !isAlnum(text[i - 1])) && (end == text.size() || !isAlnum(text[end]));
      if (whole && word.size() >= 4 && word.size() <= 6) {
        const char* value = equalsFolded(word, "once")     ? "1"
                            : equalsFolded(word, "twice")  ? "2"
                            : equalsFolded(word, "thrice") ? "3"
                                                           : nullptr;
        if (value != nullptr) numbers.push_back({value, i, end});
      }
      i = end;
      continue;
    }
    if (!isAsciiDigit(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    // The point is taken only with a digit behind it, so the full stop in "bent to 22." stays
    // outside the number. A second point ends the number: "1.2.3" is read as 1.2 and then 3.
    if (end + 1 < text.size() && text[end] == '.' && isAsciiDigit(text[end + 1])) {
      end += 1;
      while (end < text.size() && isAsciiDigit(text[end])) ++end;
    }
    size_t start = i;
    // Moved on before the checks below, because they use continue and the scan would otherwise
    // stay on the same digits.
    i = end;
    // "O2", "SpO2", "Sp02": a name, not a value.
    size_t word_start = start;
    while (word_start > 0 && isAsciiLetter(text[word_start - 1])) --word_start;
    if (word_start < start) {
      const std::string_view name = text.substr(word_start, end - word_start);
      // The whole name must match, digits included, so "C5" still gives 5 and "O22" gives 22.
      if (equalsFolded(name, "o2") || equalsFolded(name, "spo2") || equalsFolded(name, "sp02"))
        continue;
    }
    if (isScale(text, start, end)) continue;
    const bool negative = start > 0 && text[start - 1] == '-' &&
                          (start == 1 || !isAlnum(text[start - 2]));
    const std::string value = shortestForm(text.substr(start, end - start), negative);
    // The span takes in the minus sign, in step with the value.
    if (negative) --start;
    numbers.push_back({value, start, end});
  }
  return numbers;
}

std::vector<std::string> numberMultiset(std::string_view text) {
  std::vector<std::string> values;
  for (LedgerNumber& n : numbersInText(text)) values.push_back(std::move(n.value));
  // The order is that of strings ("10" before "5"), which serves for comparing two lists but not
  // for ranking values. Duplicates stay, so a number written twice differs from one written once.
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<SaidNumber> numbersSaid(std::string_view text) {
  std::vector<SaidNumber> said;
  for (LedgerNumber& n : numbersInText(text)) {
    std::string context = numberContext(text, n);
    said.push_back({std::move(n.value), std::move(context)});
  }
  return said;
}

// Widens the span to the white-space-delimited word it stands in, then by one word per round on
// each side. With one word, "bend and 35 left today" gives "and 35 left". The offsets must come
// from this same text; with `words` at 0 only the number's own word is returned.
std::string numberContext(std::string_view text, const LedgerNumber& number, int words) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  const auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  const auto is_word_char = [&](char c) { return !is_space(c) && !is_break(c); };
  // The number's own word ("C5", "4+/5,") and then whole words on either side, on its line.
  size_t begin = number.start;
  while (begin > 0 && is_word_char(text[begin - 1])) --begin;
  size_t end = number.end;
  while (end < text.size() && is_word_char(text[end])) ++end;
  for (int w = 0; w < words; ++w) {
    size_t k = begin;
    while (k > 0 && is_space(text[k - 1])) --k;
    // Stops at the start of the text or at a line break, leaving `begin` on the last whole word. A
    // full stop does not stop it, so a word of the neighbouring sentence can be included.
    if (k == begin || k == 0 || is_break(text[k - 1])) break;
    while (k > 0 && is_word_char(text[k - 1])) --k;
    begin = k;
  }
  for (int w = 0; w < words; ++w) {
    size_t k = end;
    while (k < text.size() && is_space(text[k])) ++k;
    if (k == end || k >= text.size() || is_break(text[k])) break;
    while (k < text.size() && is_word_char(text[k])) ++k;
    end = k;
  }
  std::string_view context = trimJs(text.substr(begin, end - begin));
  while (!context.empty() && (context.back() == '.' || context.back() == ',' ||
                              context.back() == ';' || context.back() == ':'))
    context.remove_suffix(1);
  // Trimmed again after each removal, since a space may follow the comma. A leading point is kept.
  while (!context.empty() && (context.front() == ',' || context.front() == ';'))
    context = trimJs(context.substr(1));
  return std::string(context);
}

}  // namespace quillon
