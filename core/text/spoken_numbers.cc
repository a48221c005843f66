// Spoken numbers as clinicians say them, read word by word. clean.h lists the forms; this file
// is the only place that decides what a run of number words means.
#include "core/text/internal/spoken_numbers.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/common/json.h"
#include "core/common/text.h"

namespace quillon::spoken {
namespace {

enum class Kind { kZero, kOh, kUnit, kTeen, kTens, kHundred, kThousand, kNone };

struct NumberWord {
  std::string_view word;
  Kind kind;
  int value;
};

// "fourty" is a common transcription misspelling and is read like "forty".
constexpr std::array<NumberWord, 32> kNumberWords = {{
    {"zero", Kind::kZero, 0},         {"oh", Kind::kOh, 0},
    {"one", Kind::kUnit, 1},          {"two", Kind::kUnit, 2},
    {"three", Kind::kUnit, 3},        {"four", Kind::kUnit, 4},
    {"five", Kind::kUnit, 5},         {"six", Kind::kUnit, 6},
    {"seven", Kind::kUnit, 7},        {"eight", Kind::kUnit, 8},
    {"nine", Kind::kUnit, 9},         {"ten", Kind::kTeen, 10},
    {"eleven", Kind::kTeen, 11},      {"twelve", Kind::kTeen, 12},
    {"thirteen", Kind::kTeen, 13},    {"fourteen", Kind::kTeen, 14},
    {"fifteen", Kind::kTeen, 15},     {"sixteen", Kind::kTeen, 16},
    {"seventeen", Kind::kTeen, 17},   {"eighteen", Kind::kTeen, 18},
    {"nineteen", Kind::kTeen, 19},    {"twenty", Kind::kTens, 20},
    {"thirty", Kind::kTens, 30},      {"forty", Kind::kTens, 40},
    {"fourty", Kind::kTens, 40},      {"fifty", Kind::kTens, 50},
    {"sixty", Kind::kTens, 60},       {"seventy", Kind::kTens, 70},
    {"eighty", Kind::kTens, 80},      {"ninety", Kind::kTens, 90},
    {"hundred", Kind::kHundred, 100}, {"thousand", Kind::kThousand, 1000},
}};

bool equalsFolded(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (asciiLower(word[k]) != lower[k]) return false;
  return true;
}

bool isAnyOf(std::string_view word, std::initializer_list<std::string_view> lowers) {
  for (std::string_view lower : lowers)
    if (equalsFolded(word, lower)) return true;
  return false;
}

struct WordInfo {
  Kind kind = Kind::kNone;
  int value = 0;
};

// The number words by first letter: a lookup compares a word with at most seven entries, which
// keeps the word-by-word reading of a dictation cheap.
struct NumberWordIndex {
  std::array<std::vector<const NumberWord*>, 26> byLetter;
  NumberWordIndex() {
    for (const NumberWord& entry : kNumberWords)
      byLetter[static_cast<size_t>(entry.word[0] - 'a')].push_back(&entry);
  }
};

WordInfo classify(std::string_view word) {
  static const NumberWordIndex index;
  if (word.size() < 2 || word.size() > 9) return {};
  const char first = asciiLower(word[0]);
  if (first < 'a' || first > 'z') return {};
  for (const NumberWord* entry : index.byLetter[static_cast<size_t>(first - 'a')])
    if (entry->word.size() == word.size() && equalsFolded(word, entry->word))
      return {entry->kind, entry->value};
  return {};
}

// Words after which a number counts something rather than being the tail of a larger number:
// "three thirty-second holds" is three holds of thirty seconds, not 330.
bool isCountNoun(std::string_view word) {
  return isAnyOf(
      word, {"second", "seconds", "sec",        "secs",        "minute", "minutes", "min",  "mins",
             "rep",    "reps",    "repetition", "repetitions", "set",    "sets",    "hold", "holds",
             "time",   "times",   "breath",     "breaths",     "count",  "counts",  "x"});
}

// Units a measure is given in: "point five centimeters" is a value, "at that point five
// sessions" is not.
bool isUnitWord(std::string_view word) {
  return isAnyOf(word,
                 {"cm",         "centimeter",  "centimeters", "centimetre", "centimetres", "mm",
                  "millimeter", "millimeters", "kg",          "kilogram",   "kilograms",   "kilos",
                  "lb",         "lbs",         "pound",       "pounds",     "inch",        "inches",
                  "degree",     "degrees",     "percent",     "mile",       "miles",       "meter",
                  "meters",     "metre",       "metres",      "second",     "seconds",     "mg"});
}

// Words before a lone "one" that make it a pronoun ("the one on the left").
bool isDeterminer(std::string_view word) {
  return isAnyOf(word, {"the", "this", "that", "each", "every", "any", "no", "which", "another"});
}

// A run of ASCII letters and digits.
struct Token {
  size_t begin;
  size_t end;
  bool letters;  // letters only
  bool digits;   // digits only
};

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c)) {
      ++i;
      continue;
    }
    Token t{i, i, true, true};
    while (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]))) {
      t.letters = t.letters && isAsciiLetter(text[i]);
      t.digits = t.digits && isAsciiDigit(text[i]);
      ++i;
    }
    t.end = i;
    tokens.push_back(t);
  }
  return tokens;
}

// Reads the number that starts at a token, if one does.
class Reader {
 public:
  Reader(std::string_view text, const std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

  struct Number {
    size_t last;       // index of its last token
    std::string text;  // the digits to write
  };

  std::optional<Number> readAt(size_t i) const {
    size_t k = i;
    // "a hundred and ten": the article belongs to the number.
    if (isWord(k, {"a"}) && joins(k, false) &&
        (info(k + 1).kind == Kind::kHundred || info(k + 1).kind == Kind::kThousand))
      ++k;
    const WordInfo first = info(k);
    if (first.kind == Kind::kNone || first.kind == Kind::kOh) return std::nullopt;

    double total = 0;  // thousands already said
    double below = 0;  // the part below a thousand
    State state = State::kDone;
    switch (first.kind) {
      case Kind::kZero:
        below = 0;
        state = State::kDone;
        break;
      case Kind::kUnit:
        below = first.value;
        state = State::kLeadingUnit;
        break;
      case Kind::kTeen:
        below = first.value;
        state = State::kLeadingTeen;
        break;
      case Kind::kTens:
        below = first.value;
        state = State::kLeadingTens;
        break;
      case Kind::kHundred:
        below = 100;
        state = State::kHundred;
        break;
      case Kind::kThousand:
        total = 1000;
        state = State::kThousand;
        break;
      default:
        return std::nullopt;
    }
    size_t last = k;
    // "thousand" after what was said so far: that is the count of thousands.
    const auto to_thousands = [&] {
      total = below * 1000;
      below = 0;
      state = State::kThousand;
    };
    while (state != State::kDone && joins(last, true)) {
      const size_t n = last + 1;
      const WordInfo next = info(n);
      switch (state) {
        case State::kLeadingUnit:
          if (next.kind == Kind::kHundred) {
            below *= 100;
            state = State::kHundred;
          } else if (next.kind == Kind::kThousand) {
            to_thousands();
          } else if ((next.kind == Kind::kTens || next.kind == Kind::kTeen) && below > 0 &&
                     compositeAllowed(n)) {
            // "one sixty five", "two ten": the hundreds said as a digit.
            below = below * 100 + next.value;
            state = next.kind == Kind::kTens ? State::kTensTail : State::kDone;
          } else if (next.kind == Kind::kOh && below > 0 && joins(n, true) &&
                     info(n + 1).kind == Kind::kUnit && compositeAllowed(n + 1)) {
            // "one oh eight"
            below = below * 100 + info(n + 1).value;
            last = n + 1;
            state = State::kDone;
            continue;
          } else {
            state = State::kDone;
            continue;
          }
          break;
        case State::kLeadingTeen:
        case State::kLeadingTensUnit:
          if (next.kind == Kind::kHundred) {
            below *= 100;  // "twelve hundred", "forty five hundred"
            state = State::kHundred;
          } else if (next.kind == Kind::kThousand) {
            to_thousands();
          } else {
            state = State::kDone;
            continue;
          }
          break;
        case State::kLeadingTens:
          if (next.kind == Kind::kUnit) {
            below += next.value;
            state = State::kLeadingTensUnit;
          } else if (next.kind == Kind::kThousand) {
            to_thousands();
          } else {
            state = State::kDone;
            continue;
          }
          break;
        case State::kHundred:
        case State::kThousand: {
          size_t at = n;
          // "a hundred and ten": "and" only joins a number to its scale word.
          if (isWord(at, {"and"})) {
            if (!joins(at, false)) {
              state = State::kDone;
              continue;
            }
            ++at;
          }
          const WordInfo tail = info(at);
          if (tail.kind == Kind::kUnit) {
            below += tail.value;
            state =
                state == State::kThousand && total > 0 ? State::kUnitAfterThousand : State::kDone;
          } else if (tail.kind == Kind::kTeen) {
            below += tail.value;
            state = State::kDone;
          } else if (tail.kind == Kind::kTens) {
            below += tail.value;
            state = State::kTensTail;
          } else if (state == State::kHundred && next.kind == Kind::kThousand && total == 0) {
            to_thousands();
          } else {
            state = State::kDone;
            continue;
          }
          last = at;
          continue;
        }
        case State::kUnitAfterThousand:
          if (next.kind == Kind::kHundred) {
            below *= 100;  // "two thousand three hundred"; no second thousand can follow
            state = State::kHundred;
          } else {
            state = State::kDone;
            continue;
          }
          break;
        case State::kTensTail:
          if (next.kind == Kind::kUnit) {
            below += next.value;
            last = n;
          }
          state = State::kDone;
          continue;
        case State::kDone:
          break;
      }
      last = n;
    }

    const double value = total + below;
    // A lone "one" that stands for a thing is kept as a word ("one of the exercises", "the
    // one on the left").
    if (k == i && last == k && first.kind == Kind::kUnit && first.value == 1 &&
        ((joins(last, false) && isWord(last + 1, {"of"})) ||
         (k > 0 && spaced(k - 1) && isDeterminerToken(k - 1))))
      return std::nullopt;

    std::string out = formatNumber(value);
    // "ninety eight point six", "forty point five", "one oh one point five".
    if (joins(last, false) && isWord(last + 1, {"point"}) && joins(last + 1, false)) {
      if (std::optional<Number> digits = decimalDigits(last + 2)) {
        out += '.';
        out += digits->text;
        last = digits->last;
      }
      return Number{last, std::move(out)};
    }
    // "five and a half", "thirty four and a half", "two and a quarter".
    if (joins(last, false) && isWord(last + 1, {"and"}) && joins(last + 1, false) &&
        isWord(last + 2, {"a", "one"}) && joins(last + 2, false)) {
      double fraction = 0;
      if (isWord(last + 3, {"half"})) fraction = 0.5;
      if (isWord(last + 3, {"quarter"})) fraction = 0.25;
      if (fraction > 0) return Number{last + 3, formatNumber(value + fraction)};
    }
    return Number{last, std::move(out)};
  }

  // The digits said after "point", each word a digit ("point six", "point oh five") or a
  // pair ("point twenty five"), read from token `at`.
  // Whether token i and the next are joined by spaces on one line.
  bool spaced(size_t i) const { return joins(i, false); }

  std::optional<Number> decimalDigits(size_t at) const {
    std::string digits;
    size_t digits_end = at;
    while (true) {
      const WordInfo d = info(at);
      if (d.kind == Kind::kZero || d.kind == Kind::kOh || d.kind == Kind::kUnit) {
        digits += static_cast<char>('0' + d.value);
      } else if (d.kind == Kind::kTeen) {
        digits += std::to_string(d.value);
      } else if (d.kind == Kind::kTens) {
        if (joins(at, false) && info(at + 1).kind == Kind::kUnit) {
          digits += std::to_string(d.value + info(at + 1).value);
          ++at;
        } else {
          digits += std::to_string(d.value);
        }
      } else {
        break;
      }
      digits_end = at;
      if (!joins(at, false)) break;
      ++at;
    }
    if (digits.empty()) return std::nullopt;
    return Number{digits_end, std::move(digits)};
  }

 private:
  enum class State {
    kLeadingUnit,
    kLeadingTeen,
    kLeadingTens,
    kLeadingTensUnit,
    kHundred,
    kThousand,
    kUnitAfterThousand,
    kTensTail,
    kDone,
  };

  std::string_view word(size_t i) const {
    return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
  }
  WordInfo info(size_t i) const {
    if (i >= tokens_.size() || !tokens_[i].letters) return {};
    return classify(word(i));
  }
  bool isWord(size_t i, std::initializer_list<std::string_view> lowers) const {
    return i < tokens_.size() && tokens_[i].letters && isAnyOf(word(i), lowers);
  }
  bool isDeterminerToken(size_t i) const { return tokens_[i].letters && isDeterminer(word(i)); }

  // Whether token i and the next are joined by white space on one line (and, with `hyphens`,
  // hyphens): numbers never run across a line break or punctuation.
  bool joins(size_t i, bool hyphens) const {
    if (i + 1 >= tokens_.size()) return false;
    const size_t from = tokens_[i].end;
    const size_t to = tokens_[i + 1].begin;
    if (from == to) return false;
    for (size_t p = from; p < to;) {
      if (text_[p] == '-' && hyphens) {
        ++p;
        continue;
      }
      if (text_[p] == '\n' || text_[p] == '\r') return false;
      const size_t n = jsSpaceLengthAt(text_, p);
      if (n == 0) return false;
      // U+2028 and U+2029 end lines too.
      if (n == 3 && static_cast<unsigned char>(text_[p]) == 0xE2 &&
          static_cast<unsigned char>(text_[p + 1]) == 0x80 &&
          (static_cast<unsigned char>(text_[p + 2]) == 0xA8 ||
           static_cast<unsigned char>(text_[p + 2]) == 0xA9))
        return false;
      p += n;
    }
    return true;
  }

  // Whether the tens or teens word at `n` may be the tail of a hundreds number said as a digit:
  // not when the number goes on to count something ("two twenty-second holds").
  bool compositeAllowed(size_t n) const {
    size_t tail = n;
    if (info(n).kind == Kind::kTens && joins(n, true) && info(n + 1).kind == Kind::kUnit)
      tail = n + 1;
    return !(joins(tail, true) && tail + 1 < tokens_.size() && tokens_[tail + 1].letters &&
             isCountNoun(word(tail + 1)));
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
};

}  // namespace

std::optional<double> valueOfWords(const std::vector<std::string_view>& words) {
  double total = 0;
  double below = 0;
  bool seen = false;
  for (std::string_view word : words) {
    if (equalsFolded(word, "and")) continue;
    const WordInfo w = classify(word);
    switch (w.kind) {
      case Kind::kNone:
        return std::nullopt;
      case Kind::kHundred:
        below = (below == 0 ? 1 : below) * 100;
        break;
      case Kind::kThousand:
        total += (below == 0 ? 1 : below) * 1000;
        below = 0;
        break;
      default:
        below += w.value;
        break;
    }
    seen = true;
  }
  if (!seen) return std::nullopt;
  return total + below;
}

std::string writeNumbers(std::string_view text) {
  const std::vector<Token> tokens = tokenize(text);
  const Reader reader(text, tokens);
  std::string out;
  size_t copied = 0;
  // Whether the token before `i` ends a number, so that a "minus" after it is a grade's sign.
  const auto after_number = [&](size_t i) {
    if (i == 0) return false;
    const Token& prev = tokens[i - 1];
    if (prev.digits) return true;
    if (!prev.letters) return false;
    const WordInfo w = classify(text.substr(prev.begin, prev.end - prev.begin));
    return w.kind != Kind::kNone && w.kind != Kind::kOh;
  };
  const auto spaced = [&](size_t i) {
    if (i + 1 >= tokens.size()) return false;
    const std::string_view gap = text.substr(tokens[i].end, tokens[i + 1].begin - tokens[i].end);
    return !gap.empty() && gap.find_first_not_of(" \t") == std::string_view::npos;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.letters) continue;
    const std::string_view word = text.substr(t.begin, t.end - t.begin);
    // "minus five", "negative 5": a negative value, unless "minus" is a grade's sign.
    if (isAnyOf(word, {"minus", "negative"}) && !after_number(i) && spaced(i)) {
      if (tokens[i + 1].digits) {
        out.append(text.substr(copied, t.begin - copied));
        out += '-';
        copied = tokens[i + 1].begin;
        ++i;
        continue;
      }
      if (std::optional<Reader::Number> n = reader.readAt(i + 1)) {
        out.append(text.substr(copied, t.begin - copied));
        out += '-';
        out += n->text;
        copied = tokens[n->last].end;
        i = n->last;
        continue;
      }
    }
    // "point five centimeters": a value below one said without its zero.
    if (equalsFolded(word, "point") && !after_number(i) && reader.spaced(i)) {
      const std::optional<Reader::Number> digits = reader.decimalDigits(i + 1);
      if (digits && reader.spaced(digits->last) && tokens[digits->last + 1].letters &&
          isUnitWord(text.substr(tokens[digits->last + 1].begin,
                                 tokens[digits->last + 1].end - tokens[digits->last + 1].begin))) {
        out.append(text.substr(copied, t.begin - copied));
        out += "0." + digits->text;
        copied = tokens[digits->last].end;
        i = digits->last;
        continue;
      }
    }
    // Only a number word, or the "a" of "a hundred", can start a number.
    const char first = asciiLower(text[t.begin]);
    if (first != 'a' && classify(word).kind == Kind::kNone) continue;
    if (std::optional<Reader::Number> n = reader.readAt(i)) {
      out.append(text.substr(copied, t.begin - copied));
      out += n->text;
      copied = tokens[n->last].end;
      i = n->last;
    }
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace quillon::spoken
