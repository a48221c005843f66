// Measure extraction: a fixed sequence of stages, each scanning the whole text. A candidate is
// kept only when it overlaps nothing kept before, so earlier stages claim text first and the
// order of the stages is part of the behaviour.
//
// All offsets are bytes of the UTF-8 text while the stages run (byte order is code-point order,
// so overlap tests need no conversion); windows described in characters are measured in code
// points, and the kept offsets become code points only at the very end.
//
// Stages whose patterns are costly on long notes skip text in which their words cannot occur
// (FilteredPattern); tests compare every result with the plain scan.
#include "core/measures/extract.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/measures/internal/extract_options.h"
#include "core/measures/vocabulary.h"

namespace quillon {
namespace {

double parseNumber(std::string_view digits) {
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

bool startsWithWord(std::string_view match, char letter) {
  if (match.empty() || (match[0] | 0x20) != letter) return false;
  if (match.size() == 1) return true;
  const char next = match[1];
  const bool word_char = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                         (next >= '0' && next <= '9') || next == '_';
  return !word_char;
}

// The first of the given groups that took part with some text, JavaScript's `a || b || c`.
std::string_view firstPresent(const Match& m, std::initializer_list<int> groups) {
  for (int g : groups) {
    if (!m.group(g).empty()) return m.group(g);
  }
  return {};
}

// A case-insensitive search for words from a fixed list, as /\b(?:w1|w2|…)\b/i finds them
// (or without the first or last "\b"), without a regular expression: the search runs over every
// note and a pattern of many words costs far more per character than this. The two agree on
// every text without "ſ" or "K" (KELVIN SIGN), the only characters outside ASCII that caseless
// matching takes for an ASCII letter ("s" and "k"); `exactFor` tells such texts apart.
class WordList {
 public:
  // `alternatives`: lower-case words of letters, digits, spaces and "-", separated by "|".
  WordList(std::string_view alternatives, bool word_start, bool word_end)
      : word_start_(word_start), word_end_(word_end) {
    size_t from = 0;
    while (from <= alternatives.size()) {
      size_t bar = alternatives.find('|', from);
      if (bar == std::string_view::npos) bar = alternatives.size();
      std::string word = asciiLower(alternatives.substr(from, bar - from));
      const auto first = static_cast<unsigned char>(word.front());
      may_start_[first] = true;
      if (first >= 'a' && first <= 'z') may_start_[first - 32] = true;
      by_first_[first].push_back(std::move(word));
      from = bar + 1;
    }
  }

  // The list a keyword pattern stands for: "a|b", "\b(?:a|b)", "\b(?:a|b)\b", "\bword\b"…
  // nothing when the pattern holds anything else.
  static std::optional<WordList> ofPattern(std::string_view pattern) {
    const bool start = pattern.starts_with("\\b");
    if (start) pattern.remove_prefix(2);
    const bool end = pattern.ends_with("\\b");
    if (end) pattern.remove_suffix(2);
    if (pattern.starts_with("(?:") && pattern.ends_with(")"))
      pattern = pattern.substr(3, pattern.size() - 4);
    if (pattern.empty() || pattern.front() == '|' || pattern.back() == '|' ||
        pattern.find("||") != std::string_view::npos)
      return std::nullopt;
    for (char c : pattern) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '|'))
        return std::nullopt;
    }
    // A boundary is only a word's edge when the word's own edge is a word character.
    WordList list(pattern, start, end);
    for (const auto& words : list.by_first_) {
      for (const std::string& w : words) {
        if ((start && !isAsciiWordChar(w.front())) || (end && !isAsciiWordChar(w.back())))
          return std::nullopt;
      }
    }
    return list;
  }

  // Whether a listed word starts at `p` (with the boundaries the list was built with).
  bool startsAt(std::string_view text, size_t p) const {
    if (p >= text.size() || !may_start_[static_cast<unsigned char>(text[p])]) return false;
    if (word_start_ && p > 0 && isAsciiWordChar(text[p - 1])) return false;
    return matchesAt(text, p);
  }

  static bool exactFor(std::string_view text) {
    return text.find("\xC5\xBF") == std::string_view::npos &&
           text.find("\xE2\x84\xAA") == std::string_view::npos;
  }

  // Start of the first listed word at or after `from`, if any. `word_starts`, when given,
  // lists where the text's words start (see Found::wordStarts); a list of whole words is then
  // looked for only there.
  std::optional<size_t> find(std::string_view text, size_t from,
                             const std::vector<uint32_t>* word_starts = nullptr) const {
    if (word_start_ && word_starts != nullptr) {
      for (auto it = std::lower_bound(word_starts->begin(), word_starts->end(), from);
           it != word_starts->end(); ++it) {
        if (matchesAt(text, *it)) return *it;
      }
      return std::nullopt;
    }
    for (size_t p = from; p < text.size(); ++p) {
      if (!may_start_[static_cast<unsigned char>(text[p])]) continue;
      if (word_start_ && p > 0 && isAsciiWordChar(text[p - 1])) continue;
      if (matchesAt(text, p)) return p;
    }
    return std::nullopt;
  }

 private:
  static char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

  // Whether a listed word starts at `p` (its start boundary already known to hold).
  bool matchesAt(std::string_view text, size_t p) const {
    for (const std::string& word : by_first_[static_cast<unsigned char>(lowerChar(text[p]))]) {
      const size_t end = p + word.size();
      if (end > text.size() || (word_end_ && end < text.size() && isAsciiWordChar(text[end])))
        continue;
      bool same = true;
      for (size_t i = 1; i < word.size() && same; ++i) same = lowerChar(text[p + i]) == word[i];
      if (same) return true;
    }
    return false;
  }
  bool word_start_;
  bool word_end_;
  std::array<bool, 256> may_start_{};
  std::array<std::vector<std::string>, 256> by_first_;
};

// The measures kept so far, with indexes that keep every question the stages ask cheap on
// long documents (an imported archive can hold thousands of values).
class Found {
 public:
  Found(std::string_view text, bool prefilter)
      : prefilter(prefilter), wordsExact(WordList::exactFor(text)), text_(text) {}

  // Whether stages may skip text that cannot hold a match (results are the same either way).
  const bool prefilter;
  // Whether a `WordList` finds in this text what its pattern finds.
  const bool wordsExact;

  // Where the text's words (runs of ASCII letters, digits and "_") start, ascending: the only
  // places a list of whole words can match, found once for every stage.
  const std::vector<uint32_t>& wordStarts() const {
    if (!word_starts_) {
      word_starts_.emplace();
      bool in_word = false;
      for (size_t i = 0; i < text_.size(); ++i) {
        const bool word = isAsciiWordChar(text_[i]);
        if (word && !in_word) word_starts_->push_back(static_cast<uint32_t>(i));
        in_word = word;
      }
    }
    return *word_starts_;
  }

  // Byte offset where a match ending at `end` really ends: trailing whitespace is never part
  // of a measure.
  size_t trimmedEnd(size_t start, size_t end) const {
    return start + trimJsEnd(text_.substr(start, end - start)).size();
  }

  bool overlaps(size_t start, size_t end) const {
    auto it = spans_.lower_bound(end);
    if (it == spans_.begin()) return false;
    --it;
    return it->second.end > start;
  }

  // Keeps `m` spanning text[start, end) (trailing whitespace dropped) unless that overlaps a
  // kept measure. Returns whether it was kept.
  bool add(Measure m, size_t start, size_t end) {
    end = trimmedEnd(start, end);
    if (end <= start || overlaps(start, end) || partOfRange(start, end)) return false;
    m.raw = std::string(text_.substr(start, end - start));
    m.start = start;
    m.end = end;
    spans_.emplace(start, Span{end, measures_.size()});
    if (m.kind == MeasureKind::kStrength) strength_by_end_.emplace(end, measures_.size());
    if (m.kind == MeasureKind::kPain && m.qualifier) pain_qualifiers_.emplace(start, *m.qualifier);
    measures_.push_back(std::move(m));
    return true;
  }

  // A value read where its kind cannot be that large ("pulse 1020"): not kept, but told.
  void setAside(Measure m, size_t start, size_t end) {
    end = trimmedEnd(start, end);
    m.raw = std::string(text_.substr(start, end - start));
    m.start = start;
    m.end = end;
    set_aside_.push_back(std::move(m));
  }

  // The values set aside that no kept value covers, the first of overlapping ones, in text
  // order.
  std::vector<Measure> takeSetAside() {
    std::stable_sort(set_aside_.begin(), set_aside_.end(),
                     [](const Measure& a, const Measure& b) { return a.start < b.start; });
    std::vector<Measure> out;
    for (Measure& m : set_aside_) {
      if (overlaps(m.start, m.end)) continue;
      if (!out.empty() && out.back().end > m.start) continue;
      out.push_back(std::move(m));
    }
    return out;
  }

  // The kept measures of one kind in text order (copies: callers add while they walk them).
  std::vector<Measure> keptOf(MeasureKind kind) const {
    std::vector<Measure> out;
    for (const auto& [start, span] : spans_)
      if (measures_[span.index].kind == kind) out.push_back(measures_[span.index]);
    return out;
  }

  // The kept strength measure with the greatest end at or before `offset`.
  const Measure* strengthEndingBy(size_t offset) const {
    auto it = strength_by_end_.upper_bound(offset);
    if (it == strength_by_end_.begin()) return nullptr;
    --it;
    return &measures_[it->second];
  }

  // Whether a pain score with `qualifier` starts in [from, to).
  bool hasPainQualifierIn(const std::string& qualifier, size_t from, size_t to) const {
    for (auto it = pain_qualifiers_.lower_bound(from);
         it != pain_qualifiers_.end() && it->first < to; ++it)
      if (it->second == qualifier) return true;
    return false;
  }

  // Whether the value at [start, end) is one end of a range ("3 to 4/10", "between 4 and
  // 5/10", "40-50 degrees", "6 or 7"): a range is no single value, and reading one end would
  // change what was said, so the text stays as it was dictated. "From 6 to 3/10" is a change,
  // and its last value is the value now.
  bool partOfRange(size_t start, size_t end) const {
    const auto skip_back = [&](size_t k) {
      while (k > 0 && (text_[k - 1] == ' ' || text_[k - 1] == '\t')) --k;
      return k;
    };
    const auto word_before = [&](size_t k, std::string_view word) {
      return k >= word.size() && asciiLower(text_.substr(k - word.size(), word.size())) == word &&
             (k == word.size() || !isAsciiWordChar(text_[k - word.size() - 1]));
    };
    // After: a connector and another number.
    size_t k = end;
    while (k < text_.size() && (text_[k] == ' ' || text_[k] == '\t')) ++k;
    size_t connector = 0;
    if (k < text_.size() && text_[k] == '-') connector = 1;
    if (text_.substr(k, 3) == "\xE2\x80\x93") connector = 3;  // en dash
    for (std::string_view word : {"to", "or"}) {
      if (asciiLower(text_.substr(k, 2)) == word && k + 2 < text_.size() &&
          !isAsciiWordChar(text_[k + 2]))
        connector = 2;
    }
    if (connector > 0) {
      size_t n = k + connector;
      while (n < text_.size() && (text_[n] == ' ' || text_[n] == '\t')) ++n;
      if (n < text_.size() && text_[n] == '-') ++n;
      if (n < text_.size() && isAsciiDigit(text_[n])) return true;
    }
    // Before, for a value whose text opens with its number: a number and a connector.
    const bool opens_with_number =
        isAsciiDigit(text_[start]) ||
        (text_[start] == '-' && start + 1 < end && isAsciiDigit(text_[start + 1]));
    if (!opens_with_number) return false;
    k = skip_back(start);
    std::string_view joined;
    if (k > 0 && text_[k - 1] == '-') {
      joined = "-";
      --k;
    } else if (k >= 3 && text_.substr(k - 3, 3) == "\xE2\x80\x93") {
      joined = "-";
      k -= 3;
    } else {
      for (std::string_view word : {"to", "or", "and"}) {
        if (word_before(k, word)) {
          joined = word;
          k -= word.size();
          break;
        }
      }
    }
    if (joined.empty()) return false;
    k = skip_back(k);
    if (k == 0 || !isAsciiDigit(text_[k - 1])) return false;
    while (k > 0 && (isAsciiDigit(text_[k - 1]) || text_[k - 1] == '.')) --k;
    if (k > 0 && text_[k - 1] == '-') --k;
    const size_t before_number = skip_back(k);
    if (joined == "and") return word_before(before_number, "between");
    return !word_before(before_number, "from");
  }

  // The kept measures in text order. Starts are unique because spans never overlap, so this
  // is the stable sort by start without moving whole records around.
  std::vector<Measure> takeInTextOrder() && {
    std::vector<Measure> ordered;
    ordered.reserve(measures_.size());
    for (const auto& [start, span] : spans_) ordered.push_back(std::move(measures_[span.index]));
    return ordered;
  }

 private:
  std::string_view text_;
  mutable std::optional<std::vector<uint32_t>> word_starts_;
  std::vector<Measure> measures_;
  struct Span {
    size_t end;
    size_t index;  // in measures_
  };
  std::map<size_t, Span> spans_;                   // by start, never overlapping
  std::map<size_t, size_t> strength_by_end_;       // end → index in measures_
  std::map<size_t, std::string> pain_qualifiers_;  // start → qualifier of each pain score
  std::vector<Measure> set_aside_;
};

// A global pattern with a cheap way to skip text that cannot hold a match.
//
// Characters the pattern can never match (barriers) cut the text into segments, and a match
// always lies inside one segment. A segment in which the keyword pattern finds nothing cannot
// hold a match and is never handed to the full pattern, so a long note is scanned in full only
// around the few places where the pattern's words occur.
//
// The result equals a global scan of the whole text provided that
//   - every match of the pattern contains a match of the keyword pattern, and
//   - neither the pattern nor its lookaheads can match a barrier: an ASCII character that is
//     not a letter, a digit, "_", whitespace or one of `allowed`, and not a decimal point (a
//     "." between two digits).
// Barriers are non-word characters, so `\b` at a segment end reads as it does in the whole
// text, and lookbehind still sees the text before the segment.
// The keyword of a strength grade: its scale's "/", or the sign right after its digit.
constexpr std::string_view kGradeMark = R"(\/|\d[+-])";

class FilteredPattern {
 public:
  FilteredPattern(std::string_view pattern, std::string_view flags, std::string_view allowed,
                  std::string_view keyword, std::string_view keyword_flags = "i")
      : pattern_(pattern, flags),
        keyword_(keyword, keyword_flags),
        keyword_words_(keyword_flags == "i" ? WordList::ofPattern(keyword) : std::nullopt) {
    // A keyword that is one escaped punctuation character ("\\/") is found with a plain
    // search: it is the commonest keyword and a regular expression call per hit costs more
    // than the scan itself.
    if (keyword.size() == 2 && keyword[0] == '\\' && static_cast<unsigned char>(keyword[1]) < 128 &&
        std::ispunct(static_cast<unsigned char>(keyword[1])))
      literal_keyword_ = keyword[1];
    grade_mark_ = keyword == kGradeMark;
    for (int c = 0; c < 128; ++c) {
      const bool word =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      const bool space = c == ' ' || (c >= '\t' && c <= '\r');
      barrier_[c] = !word && !space && allowed.find(static_cast<char>(c)) == std::string_view::npos;
    }
  }

  void forEachMatch(std::string_view text, const Found& found,
                    const std::function<bool(const Match&)>& visit) const {
    if (!found.prefilter) {
      pattern_.forEachMatch(text, visit);
      return;
    }
    size_t done = 0;  // every match starting before `done` has been visited
    while (done < text.size()) {
      const std::optional<size_t> keyword_start = findKeyword(text, done, found);
      if (!keyword_start) return;
      size_t segment_start = *keyword_start;
      while (segment_start > done && !isBarrierAt(text, segment_start - 1)) --segment_start;
      size_t segment_end = *keyword_start;
      while (segment_end < text.size() && !isBarrierAt(text, segment_end)) ++segment_end;
      const std::string_view segment_text = text.substr(0, segment_end);
      size_t from = segment_start;
      while (from < segment_end) {
        const std::optional<Match> m = pattern_.exec(segment_text, from);
        if (!m) break;
        if (!visit(*m)) return;
        from = m->end() > m->start() ? m->end() : forwardCodePoints(text, m->end(), 1);
      }
      done = std::max(segment_end, *keyword_start + 1);
    }
  }

 private:
  std::optional<size_t> findKeyword(std::string_view text, size_t from, const Found& found) const {
    if (grade_mark_) {
      // A "/" or a grade's sign after its digit, found without a regular expression.
      for (size_t p = from; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '/' || ((c == '+' || c == '-') && p > 0 && isAsciiDigit(text[p - 1]))) return p;
      }
      return std::nullopt;
    }
    if (keyword_words_ && found.wordsExact)
      return keyword_words_->find(text, from, &found.wordStarts());
    if (literal_keyword_) {
      const size_t at = text.find(*literal_keyword_, from);
      if (at == std::string_view::npos) return std::nullopt;
      return at;
    }
    const std::optional<Match> keyword = keyword_.exec(text, from);
    if (!keyword) return std::nullopt;
    return keyword->start();
  }

  // A decimal point is no barrier: the number it belongs to is read whole ("5.5/10"), and a
  // pattern that must not cut a number short looks past it.
  bool isBarrierAt(std::string_view text, size_t i) const {
    if (!isBarrier(text[i])) return false;
    return !(text[i] == '.' && i > 0 && i + 1 < text.size() && isAsciiDigit(text[i - 1]) &&
             isAsciiDigit(text[i + 1]));
  }

  bool isBarrier(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 128 && barrier_[byte];
  }

  Regex pattern_;
  Regex keyword_;
  std::optional<WordList> keyword_words_;
  std::optional<char> literal_keyword_;
  bool grade_mark_ = false;
  std::array<bool, 128> barrier_{};
};

Measure measureOf(MeasureKind kind, double value, std::string_view unit) {
  Measure m;
  m.kind = kind;
  m.value = value;
  m.unit = std::string(unit);
  return m;
}

void extractBloodPressure(std::string_view text, Found& found) {
  static const Regex re(
      R"(\b(?:bp|b\/p|blood pressure)\b[\s:=]*(?:is|was|of|at|reads?|measured)?\s*(\d{2,3})\s*\/\s*(\d{2,3})(?!\.?\d)(\s*mm\s*hg)?)",
      "i");
  re.forEachMatch(text, [&](const Match& m) {
    Measure bp = measureOf(MeasureKind::kBp, parseNumber(m.group(1)), "mmHg");
    bp.value2 = parseNumber(m.group(2));
    found.add(std::move(bp), m.start(), m.end());
    return true;
  });
}

// Global patterns that each start with one of a list of words: the matches a scan of the
// whole text finds for each, with one pass of the word lists finding where any of them can
// start and each pattern tried only there (its sticky form), when the word lists find in this
// text what the patterns' openings find.
class WordStartPatterns {
 public:
  struct Entry {
    std::string pattern;
    std::string_view words;  // the words it starts with, every optional part spelt out
  };

  WordStartPatterns(std::initializer_list<Entry> entries, bool word_end)
      : words_(joinedWords(entries), true, word_end) {
    for (const Entry& entry : entries) {
      global_.emplace_back(entry.pattern, "i");
      sticky_.emplace_back(entry.pattern, "iy");
    }
  }

  // Each pattern's matches in text order, pattern by pattern.
  std::vector<std::vector<Match>> matches(std::string_view text, const Found& found) const {
    std::vector<std::vector<Match>> out(global_.size());
    if (!found.prefilter || !found.wordsExact) {
      for (size_t i = 0; i < global_.size(); ++i) {
        global_[i].forEachMatch(text, [&](const Match& m) {
          out[i].push_back(m);
          return true;
        });
      }
      return out;
    }
    std::vector<size_t> next(global_.size(), 0);  // where each pattern's next match may start
    for (size_t from = 0; from < text.size();) {
      const std::optional<size_t> at = words_.find(text, from, &found.wordStarts());
      if (!at) break;
      for (size_t i = 0; i < sticky_.size(); ++i) {
        if (*at < next[i]) continue;
        if (std::optional<Match> m = sticky_[i].exec(text, *at)) {
          next[i] = m->end();
          out[i].push_back(std::move(*m));
        }
      }
      from = *at + 1;  // listed words are ASCII
    }
    return out;
  }

  // The matches of a family of one, visited as they are found.
  void forEachMatch(std::string_view text, const Found& found,
                    const std::function<void(const Match&)>& visit) const {
    if (!found.prefilter || !found.wordsExact) {
      global_[0].forEachMatch(text, [&](const Match& m) {
        visit(m);
        return true;
      });
      return;
    }
    size_t next = 0;  // where the next match may start
    for (size_t from = 0; from < text.size();) {
      const std::optional<size_t> at = words_.find(text, from, &found.wordStarts());
      if (!at) return;
      if (*at >= next) {
        if (const std::optional<Match> m = sticky_[0].exec(text, *at)) {
          next = m->end();
          visit(*m);
        }
      }
      from = *at + 1;  // listed words are ASCII
    }
  }

 private:
  static std::string joinedWords(std::initializer_list<Entry> entries) {
    std::string words;
    for (const Entry& entry : entries) {
      if (!words.empty()) words += '|';
      words += entry.words;
    }
    return words;
  }

  WordList words_;
  std::vector<Regex> global_;
  std::vector<Regex> sticky_;
};

void extractVitalSigns(std::string_view text, Found& found) {
  struct Vital {
    MeasureKind kind;
    std::string_view unit;
  };
  static constexpr Vital vitals[] = {
      {MeasureKind::kHr, "bpm"},  {MeasureKind::kRr, "/min"},   {MeasureKind::kSpo2, "%"},
      {MeasureKind::kTemp, "°F"}, {MeasureKind::kWeight, "lb"},
  };
  // Every reading starts where one of its names does, so one pass for all the names finds
  // every place a reading can start: five scans of a long note become one.
  static const WordStartPatterns patterns(
      {{R"(\b(?:hr|heart rate|pulse|p)\b[\s:=]*(?:is|was|of|at)?\s*(\d{2,})(?!\.?\d)(\s*(?:bpm|beats(?: per minute)?))?)",
        "hr|heart rate|pulse|p"},
       {R"(\b(?:rr|resp(?:iratory)?(?: rate)?|respirations)\b[\s:=]*(?:is|was|of|at)?\s*(\d{1,2})(?!\.?\d)(\s*(?:\/min|breaths(?: per minute)?|per minute))?)",
        "rr|respiratory rate|respiratory|resp rate|resp|respirations"},
       {R"(\b(?:spo2|sp02|o2 sat(?:uration)?|oxygen saturation|sats?|pulse ox(?:imetry)?)\b[\s:=]*(?:is|was|of|at)?\s*(\d{2,})(?!\.?\d)(\s*%)?)",
        "spo2|sp02|o2 saturation|o2 sat|oxygen saturation|sats|sat|pulse oximetry|pulse ox"},
       {R"(\b(?:temp(?:erature)?|t)\b[\s:=]*(?:is|was|of|at)?\s*(\d{2,}(?:\.\d+)?)(?!\.?\d)(\s*(?:°\s*f|° ?|degrees(?: f(?:ahrenheit)?)?|f\b))?)",
        "temperature|temp|t"},
       {R"(\b(?:weight|wt)\b[\s:=]*(?:is|was|of|at)?\s*(\d{2,3}(?:\.\d+)?)(?!\.?\d)(\s*(?:lbs?|pounds|kg))?)",
        "weight|wt"}},
      true);
  const std::vector<std::vector<Match>> matches = patterns.matches(text, found);
  constexpr size_t kCount = std::size(vitals);

  // Kept vital by vital, in the order above, as overlapping readings are settled that way.
  for (size_t i = 0; i < kCount; ++i) {
    const Vital& vital = vitals[i];
    for (const Match& m : matches[i]) {
      const double value = parseNumber(m.group(1));
      const bool has_unit = !m.group(2).empty();
      const MeasureKind kind = vital.kind;
      // A lone "P" or "T" is too common a letter to stand for pulse or temperature unless a
      // unit confirms it.
      if (kind == MeasureKind::kHr && !has_unit && startsWithWord(m.str(), 'p')) continue;
      if (kind == MeasureKind::kTemp && !has_unit && startsWithWord(m.str(), 't')) continue;
      const bool too_low = (kind == MeasureKind::kTemp && value < 90) ||
                           (kind == MeasureKind::kHr && value < 30) ||
                           (kind == MeasureKind::kSpo2 && value < 70);
      const bool too_high = (kind == MeasureKind::kTemp && value > 108) ||
                            (kind == MeasureKind::kHr && value > 220) ||
                            (kind == MeasureKind::kSpo2 && value > 100);
      if (too_low) continue;
      if (too_high) {
        found.setAside(measureOf(kind, value, vital.unit), m.start(), m.end());
        continue;
      }
      std::string_view unit = vital.unit;
      // Kilograms are kept as written: converting would invent precision the clinician did
      // not record, and "lb" on a kilogram figure would be plainly wrong.
      if (kind == MeasureKind::kWeight && asciiLower(m.group(2)).find("kg") != std::string::npos)
        unit = "kg";
      found.add(measureOf(kind, value, unit), m.start(), m.end());
    }
  }
}

void extractDisabilityIndices(std::string_view text, Found& found) {
  // Each index starts where its name does: one pass of the names finds where to try them.
  static const WordStartPatterns patterns(
      {{R"(\b(?:odi|oswestry(?: disability index)?(?: score)?)\b[\s:=]*(?:score)?\s*(?:is|was|of|at|today)?\s*(\d{1,3})(?!\.?\d)(\s*(?:%|percent|points)?))",
        "odi|oswestry"},
       {R"(\b(?:ndi|neck disability index)\b[\s:=]*(?:score)?\s*(?:is|was|of|at|today)?\s*(?:is\s*)?(\d{1,3})(?!\.?\d)(\s*(?:%|percent|points)?))",
        "ndi|neck disability index"}},
      true);
  const std::vector<std::vector<Match>> matches = patterns.matches(text, found);
  for (const Match& m : matches[0])
    found.add(measureOf(MeasureKind::kOdi, parseNumber(m.group(1)), "%"), m.start(), m.end());
  for (const Match& m : matches[1])
    found.add(measureOf(MeasureKind::kNdi, parseNumber(m.group(1)), "%"), m.start(), m.end());
}

// The grade as written and as a number: a "+" adds 0.3 and a "-" takes 0.3 away (4+ is 4.3).
void setGrade(Measure& m, std::string_view digit, std::string_view sign) {
  m.grade = std::string(digit) + std::string(sign);
  m.value = parseNumber(digit);
  if (sign == "+") m.value += 0.3;
  if (sign == "-") m.value -= 0.3;
}

void extractStrength(std::string_view text, Found& found) {
  static const FilteredPattern re(
      concat(
          {R"((?:\b()", SIDE_PATTERN, R"()\s+)?\b()", MUSCLE_WORDS, R"()\b(?:\s+strength)?(?:\s*()",
           SIDE_PATTERN,
           R"())?[\s:=,-]*(?:is|was|at|graded|of)?\s*(\d)(?:([+-])(?!\.?\d)(?:\s*\/\s*5\b)?|\s*\/\s*5\b)(?!\.\d)(?:\s+(?:on the\s+)?(left|right)\b)?)"}),
      "i", "():=,-+/", kGradeMark, "");
  re.forEachMatch(text, found, [&](const Match& m) {
    Measure strength = measureOf(MeasureKind::kStrength, 0, "/5");
    strength.muscle = canonicalMuscle(m.group(2));
    strength.side = canonicalSide(firstPresent(m, {1, 3, 6}));
    setGrade(strength, m.group(4), m.group(5));
    found.add(std::move(strength), m.start(), m.end());
    return true;
  });
}

// "right quad 4/5, left 5/5": a grade for the other side borrows the muscle of the strength
// value just before it.
void extractStrengthContinuation(std::string_view text, Found& found) {
  static const FilteredPattern re(
      concat({R"(\b()", SIDE_PATTERN, R"()\s*(?:is|at)?\s*(\d)([+-])?\s*\/\s*5\b(?!\.\d))"}), "i",
      "()+-/", R"(\/)", "");
  constexpr size_t kMaxGap = 40;
  re.forEachMatch(text, found, [&](const Match& m) {
    const size_t start = m.start();
    const size_t end = found.trimmedEnd(start, m.end());
    if (found.overlaps(start, end)) return true;
    const Measure* previous = found.strengthEndingBy(start);
    if (previous == nullptr) return true;
    if (forwardCodePoints(text, previous->end, kMaxGap) < start) return true;
    Measure strength = measureOf(MeasureKind::kStrength, 0, "/5");
    strength.muscle = previous->muscle;
    strength.side = canonicalSide(m.group(1));
    setGrade(strength, m.group(2), m.group(3));
    found.add(std::move(strength), start, end);
    return true;
  });
}

// Values said for the other side straight after a value: "40 right and 35 left", "left 110
// degrees, right 120", "R 50°, L 45°", "3+/5 on the right, 4/5 on the left", "38 cm left,
// 39.5 cm right". `next` reads the continuation that starts right at a kept value's end, if
// any; it is followed from every kept value of `kind` and from each value it adds, so a chain
// of sides is read whole. A value without a side is never continued: which side the first
// number had would be a guess.
struct Continuation {
  Measure measure;
  size_t start;
  size_t end;
};
void followOtherSides(std::string_view text, Found& found, MeasureKind kind,
                      const std::function<std::optional<Continuation>(const Measure&)>& next) {
  // What can follow a value whose other side is said: separators, "and", "on the", then a
  // side or a number. Anything else rules a continuation out without trying the patterns.
  const auto may_continue = [&](size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
    if (at >= text.size()) return false;
    const char c = asciiLower(text[at]);
    return isAsciiDigit(c) || c == '-' || c == '(' || c == 'l' || c == 'r' || c == 'b' ||
           c == 'a' || c == 'o';
  };
  for (Measure current : found.keptOf(kind)) {
    for (int guard = 0; guard < 8 && current.side && may_continue(current.end); ++guard) {
      std::optional<Continuation> more = next(current);
      if (!more || !more->measure.side || !found.add(more->measure, more->start, more->end)) break;
      current = std::move(more->measure);
      current.start = more->start;
      current.end = found.trimmedEnd(more->start, more->end);
    }
  }
}

void extractOtherSideGrades(std::string_view text, Found& found) {
  // "…, 4/5 on the left", "… and 5/5 right": the grade first, then its side.
  static const Regex re(
      R"([ \t]*(?:,[ \t]*)?(?:and[ \t]+)?(\d)([+-])?\s*\/\s*5\b(?!\.\d)[ \t]*(?:on the[ \t]+)?(left|right|bilateral(?:ly)?|bilat|lt|rt|l|r)\b)",
      "iy");
  followOtherSides(
      text, found, MeasureKind::kStrength,
      [&](const Measure& previous) -> std::optional<Continuation> {
        const std::optional<Match> m = re.exec(text, previous.end);
        if (!m) return std::nullopt;
        Continuation c{measureOf(MeasureKind::kStrength, 0, "/5"), m->groupStart(1), m->end()};
        c.measure.muscle = previous.muscle;
        c.measure.side = canonicalSide(m->group(3));
        setGrade(c.measure, m->group(1), m->group(2));
        return c;
      });
}

bool containsPainWord(std::string_view text) {
  static const Regex re(R"(\b(?:pain|nprs|nrs|vas)\b)", "i");
  return re.test(text);
}

void extractPainScores(std::string_view text, Found& found) {
  // Group 1 and 2 are qualifiers, 3 the score, 4 the scale in each pattern; empty groups keep
  // the numbering the same.
  static const FilteredPattern patterns[] = {
      FilteredPattern(
          R"(\b(?:(current|worst|best|average|avg|at rest|with activity)\s+)?(?:pain|nprs|nrs|vas)(?:\s+(?:level|score|scale|rating|intensity))?\s*(?:\((current|worst|best|average)\))?[\s:=,-]*(?:is|was|of|at|rated(?: at)?|today|currently|now)?\s*(?:at\s+)?(\d+(?:\.\d+)?)(?!\.?\d)(\s*\/\s*10|\s*out of\s*10)?\b(?!\.\d))",
          // The pain word always starts a word: the pattern opens with "\b" and only white
          // space stands between an optional qualifier and it.
          "i", "():=,-/", R"(\b(?:pain|nprs|nrs|vas))"),
      FilteredPattern(
          R"(\brates?\s+(?:his|her|their|the)?\s*(?:pain)?\s*(?:at|as)?\s*(?:a\s+)?()()(\d{1,2}(?:\.\d+)?)(\s*\/\s*10|\s*out of\s*10)\b(?!\.\d))",
          "i", "/", R"(\brates?)"),
      FilteredPattern(
          R"(\b(worst|best|average)(?:\s+(?:was|is|of|at))?\s*()(\d{1,2}(?:\.\d+)?)(\s*\/\s*10)\b(?!\.\d))",
          "i", "/", R"(\b(?:worst|best|average))"),
  };
  for (const FilteredPattern& re : patterns) {
    re.forEachMatch(text, found, [&](const Match& m) {
      const double score = parseNumber(m.group(3));
      if (m.group(4).empty() && !containsPainWord(m.str())) return true;
      if (score > 10) {
        found.setAside(measureOf(MeasureKind::kPain, score, "/10"), m.start(), m.end());
        return true;
      }
      std::string qualifier = asciiLower(firstPresent(m, {1, 2}));
      if (qualifier.empty()) qualifier = "current";
      if (qualifier == "avg") qualifier = "average";
      Measure pain = measureOf(MeasureKind::kPain, score, "/10");
      pain.qualifier = std::move(qualifier);
      found.add(std::move(pain), m.start(), m.end());
      return true;
    });
  }
}

// "Pain 5/10, at worst 8": a qualified number counts as a pain score only when a pain word
// shortly before it belongs to the same clause.
void extractQualifiedPain(std::string_view text, Found& found) {
  static const WordStartPatterns re(
      {{R"(\b(worst|best|average|at best|at worst)\b(?:\s+(?:was|is|of|at|been))?\s*(\d{1,2}(?:\.\d+)?)(?!\.?\d)\b(?!\s*(?:\/\s*5|degrees|deg|°|%|minutes|min|weeks|days|times|x)))",
        "worst|best|average|at best|at worst"}},
      true);
  static const Regex pain_word(R"(pain|\/10|nprs|vas)", "i");
  constexpr size_t kWindow = 80;
  re.forEachMatch(text, found, [&](const Match& m) {
    const size_t start = m.start();
    const size_t end = found.trimmedEnd(start, m.end());
    if (found.overlaps(start, end)) return;
    const size_t window_start = backCodePoints(text, start, kWindow);
    const std::string_view window = text.substr(window_start, start - window_start);
    const std::optional<Match> word = pain_word.exec(window);
    if (!word) return;
    if (window.find_first_of(".;\n", word->start()) != std::string_view::npos) return;
    const double score = parseNumber(m.group(2));
    if (score > 10) return;
    std::string qualifier = asciiLower(m.group(1));
    if (qualifier.rfind("at ", 0) == 0) qualifier.erase(0, 3);
    Measure pain = measureOf(MeasureKind::kPain, score, "/10");
    pain.qualifier = std::move(qualifier);
    found.add(std::move(pain), start, end);
  });
}

// How far the sentence of a bare score is looked for in either direction: text without any
// sentence end must not make every score scan all of it.
constexpr size_t kSentenceScan = 2000;

// Byte offset where the sentence holding `offset` starts: just after the last line break or
// ".", "!" or "?" followed by whitespace before it, else 0.
size_t sentenceStart(std::string_view text, size_t offset) {
  const size_t stop = offset > kSentenceScan ? offset - kSentenceScan : 0;
  for (size_t i = offset; i > stop; --i) {
    const char c = text[i - 1];
    if (c == '\n') return i;
    if ((c == ' ' || c == '\t') && i >= 2 &&
        (text[i - 2] == '.' || text[i - 2] == '!' || text[i - 2] == '?'))
      return i;
  }
  return stop;
}

// Byte offset just past the sentence holding `offset`: its "." "!" or "?" before whitespace,
// or its line break; the end of the text when there is none.
size_t sentenceEnd(std::string_view text, size_t offset) {
  const size_t stop = std::min(text.size(), offset + kSentenceScan);
  for (size_t i = offset; i < stop; ++i) {
    const char c = text[i];
    if (c == '\n') return i;
    if ((c == '.' || c == '!' || c == '?') &&
        (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n'))
      return i + 1;
  }
  return stop;
}

// "Knee hurts, 6/10": a bare score out of ten counts when pain is mentioned just before it.
void extractBareScores(std::string_view text, Found& found) {
  static const FilteredPattern re(R"((?<![\d/.])(\d{1,2}(?:\.\d+)?)\s*\/\s*10\b(?!\.\d))", "", "/",
                                  R"(\/)", "");
  constexpr size_t kWindow = 60;
  constexpr size_t kQualifierWindow = 20;
  re.forEachMatch(text, found, [&](const Match& m) {
    const size_t start = m.start();
    const size_t end = found.trimmedEnd(start, m.end());
    if (found.overlaps(start, end)) return true;
    const size_t window_start = backCodePoints(text, start, kWindow);
    const std::string window = asciiLower(text.substr(window_start, start - window_start));
    const auto has = [](std::string_view haystack, std::string_view needle) {
      return haystack.find(needle) != std::string_view::npos;
    };
    if (!has(window, "pain") && !has(window, "hurts") && !has(window, "ache") &&
        !has(window, "sore")) {
      return true;
    }
    const std::string_view tail =
        std::string_view(window).substr(backCodePoints(window, window.size(), kQualifierWindow));
    const std::string qualifier = has(tail, "worst")  ? "worst"
                                  : has(tail, "best") ? "best"
                                                      : "current";
    // A score already given for this qualifier in the same sentence is not read twice. The
    // sentence, not the whole text: a note holds many sentences, each read as it was spoken.
    if (found.hasPainQualifierIn(qualifier, sentenceStart(text, start), sentenceEnd(text, end)))
      return true;
    Measure pain = measureOf(MeasureKind::kPain, parseNumber(m.group(1)), "/10");
    pain.qualifier = qualifier;
    // A score above the scale is no score ("12/10" said for emphasis, or misheard).
    if (pain.value > 10) {
      found.setAside(std::move(pain), start, end);
      return true;
    }
    found.add(std::move(pain), start, end);
    return true;
  });
}

void extractGirth(std::string_view text, Found& found) {
  static const FilteredPattern re(
      concat(
          {R"((?:\b()", SIDE_PATTERN,
           R"()\s+)?\b(knee|ankle|calf|thigh|forearm|arm|wrist)?\s*(?:girth|circumference)(?:\s*()",
           SIDE_PATTERN,
           R"re())?[\s:=]*(?:is|was|at|of)?\s*(\d{1,3}(?:\.\d+)?)\s*(cm|centimeters|in|inches|")(?:[ \t]*(?:on the[ \t]+)?()re",
           SIDE_PATTERN, R"re()(?![A-Za-z(]))?)re"}),
      "i", "():=.\"", "girth|circumference");
  re.forEachMatch(text, found, [&](const Match& m) {
    const std::string_view unit = m.group(5);
    Measure girth = measureOf(MeasureKind::kGirth, parseNumber(m.group(4)),
                              !unit.empty() && (unit[0] | 0x20) == 'c' ? "cm" : "in");
    if (m.matched(2)) girth.region = asciiLower(m.group(2));
    girth.side = canonicalSide(firstPresent(m, {1, 3, 6}));
    found.add(std::move(girth), m.start(), m.end());
    return true;
  });
}

// "calf girth 40.5 cm left, 41.5 right", "thigh girth right 43 cm and left 41": the girth of the
// other side keeps the site and, when it is not said again, the unit.
void extractOtherSideGirth(std::string_view text, Found& found) {
  static const Regex side_first(
      concat(
          {R"([ \t]*(?:,[ \t]*)?(?:and[ \t]+)?(?:on the[ \t]+)?()", SIDE_PATTERN,
           R"re()(?![A-Za-z])[ \t]*(?:is|at|of)?[ \t]*[:=]?[ \t]*(\d{1,3}(?:\.\d+)?)(?!\.?\d)(?:[ \t]*(cm|centimeters|in\b|inches|"))?)re"}),
      "iy");
  static const Regex value_first(
      concat(
          {R"re([ \t]*(?:,[ \t]*)?(?:and[ \t]+)?(\d{1,3}(?:\.\d+)?)(?!\.?\d)(?:[ \t]*(cm|centimeters|in\b|inches|"))?[ \t]*(?:on the[ \t]+)?()re",
           SIDE_PATTERN, R"()(?![A-Za-z(]))"}),
      "iy");
  followOtherSides(
      text, found, MeasureKind::kGirth,
      [&](const Measure& previous) -> std::optional<Continuation> {
        std::optional<Match> m = side_first.exec(text, previous.end);
        int side_group = 1, value_group = 2, unit_group = 3;
        if (!m) {
          m = value_first.exec(text, previous.end);
          side_group = 3, value_group = 1, unit_group = 2;
        }
        if (!m) return std::nullopt;
        const std::string_view unit = m->group(unit_group);
        Measure girth = measureOf(MeasureKind::kGirth, parseNumber(m->group(value_group)),
                                  unit.empty()              ? previous.unit
                                  : (unit[0] | 0x20) == 'c' ? "cm"
                                                            : "in");
        girth.region = previous.region;
        girth.side = canonicalSide(m->group(side_group));
        return Continuation{std::move(girth), m->groupStart(std::min(side_group, value_group)),
                            m->end()};
      });
}

void extractWalkingDistance(std::string_view text, Found& found) {
  static const WordStartPatterns re(
      {{R"(\b(?:(6mwt|six minute walk(?: test)?|6 minute walk(?: test)?|ambulat\w*|walk\w*|gait)\b[^.;\d]{0,30}?)(\d{1,4})\s*(feet|ft|meters|m|blocks|yards|yd)\b)",
        "6mwt|six minute walk|6 minute walk|ambulat|walk|gait"}},
      false);
  re.forEachMatch(text, found, [&](const Match& m) {
    const std::string test = asciiLower(m.group(1));
    std::string unit = asciiLower(m.group(3));
    if (unit == "feet") unit = "ft";
    if (unit == "meters") unit = "m";
    if (unit == "yards") unit = "yd";
    Measure distance = measureOf(MeasureKind::kDistance, parseNumber(m.group(2)), unit);
    const bool six_minute =
        test.find('6') != std::string::npos || test.find("six") != std::string::npos;
    distance.qualifier = six_minute ? "6-minute walk" : "walking distance";
    found.add(std::move(distance), m.start(), m.end());
  });
}

Measure romOf(std::string region, std::string motion, std::optional<std::string> side,
              double value) {
  Measure m = measureOf(MeasureKind::kRom, value, "deg");
  m.region = std::move(region);
  m.motion = std::move(motion);
  m.side = std::move(side);
  return m;
}

constexpr double kMaxDegrees = 200;
constexpr double kMinDegrees = -30;

// A range of motion for the other side: "40 right and 35 left", ", right 120", ", L 45°".
void extractOtherSideMotion(std::string_view text, Found& found) {
  static const Regex side_first(
      concat(
          {R"([ \t]*(?:,[ \t]*)?(?:and[ \t]+)?(?:on the[ \t]+)?()", SIDE_PATTERN,
           R"()(?![A-Za-z])[ \t]*(?:is|at|of)?[ \t]*[:=]?[ \t]*(-?\d{1,3}(?:\.\d+)?)(?!\.?\d)(?!\s*%)(?:[ \t]*(?:°|deg(?:rees)?\b))?)"}),
      "iy");
  static const Regex value_first(
      concat(
          {R"([ \t]*(?:,[ \t]*)?(?:and[ \t]+)?(-?\d{1,3}(?:\.\d+)?)(?!\.?\d)(?!\s*%)(?:[ \t]*(?:°|deg(?:rees)?\b))?[ \t]*(?:on the[ \t]+|to the[ \t]+)?()",
           SIDE_PATTERN, R"()(?![A-Za-z(]))"}),
      "iy");
  followOtherSides(
      text, found, MeasureKind::kRom, [&](const Measure& previous) -> std::optional<Continuation> {
        std::optional<Match> m = side_first.exec(text, previous.end);
        int side_group = 1;
        int value_group = 2;
        if (!m) {
          m = value_first.exec(text, previous.end);
          side_group = 2;
          value_group = 1;
        }
        if (!m) return std::nullopt;
        const double value = parseNumber(m->group(value_group));
        if (value > kMaxDegrees || value < kMinDegrees) return std::nullopt;
        return Continuation{
            romOf(previous.region.value_or("unspecified"), previous.motion.value_or(""),
                  canonicalSide(m->group(side_group)), value),
            m->groupStart(std::min(side_group, value_group)), m->end()};
      });
}

// The side word or letter ("L", "R", "left", "right", any case) that stands as a whole word
// directly before `offset`, separated from it by spaces or tabs only: its start and side.
std::optional<std::pair<size_t, std::string>> sideBefore(std::string_view text, size_t offset) {
  size_t end = offset;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == offset) return std::nullopt;
  for (std::string_view word : {"left", "right", "l", "r"}) {
    if (end < word.size()) continue;
    const size_t start = end - word.size();
    if (asciiLower(text.substr(start, word.size())) != word) continue;
    if (start > 0 && isAsciiWordChar(text[start - 1])) continue;
    return std::make_pair(start, std::string(word[0] == 'l' ? "L" : "R"));
  }
  return std::nullopt;
}

// Whether the period at `i` is a decimal point ("22.5"): a value, not the end of a clause.
bool decimalPointAt(std::string_view text, size_t i) {
  return i > 0 && i + 1 < text.size() && isAsciiDigit(text[i - 1]) && isAsciiDigit(text[i + 1]);
}

// Calls `visit` with the offset and text of every clause: each maximal run without a period,
// semicolon or line break, together with its terminator (the global matches of
// /[^.;\n]+[.;\n]?/, found without a regular expression because this runs on every note). A
// decimal point is no period here: "22.5 degrees" is one clause.
template <typename Visit>
void forEachClause(std::string_view text, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != ';' && text[end] != '\n' &&
           !(text[end] == '.' && !decimalPointAt(text, end)))
      ++end;
    if (end == text.size()) end = std::string_view::npos;
    if (end == i) {
      ++i;
      continue;
    }
    const size_t clause_end = end == std::string_view::npos ? text.size() : end + 1;
    visit(i, text.substr(i, clause_end - i));
    i = clause_end;
  }
}

// "C-rot (L): 45 deg", "Cx rot L 60", "L-flex 30°", and with the side before the region,
// "R T/rotation: 60°" (a style that writes sides first: the side belongs to the value, as it
// does when spoken before the region). The side before is looked up by hand rather than in the
// pattern, which keeps the pattern anchored on its region letter.
void extractCompactRangeOfMotion(std::string_view text, Found& found) {
  static const Regex re(
      concat(
          {R"(\b([CTL]|Cx|Lx|Tx)[-/ ]?()", MOTION_WORDS,
           R"()\b\s*(\(?\b(?:L|R|left|right|B|bilat)\b\)?)?\s*[:=]?\s*(\d{1,3}(?:\.\d+)?)(?!\.?\d)(?!\s*%)\s*(°|deg(?:rees)?\b)?)"}),
      "i");
  re.forEachMatch(text, [&](const Match& m) {
    std::optional<std::string> region = canonicalRegion(m.group(1));
    std::optional<std::string> motion = canonicalMotion(m.group(2));
    if (!region || !motion) return true;
    // "L flex 30" is a side and a motion far more often than the lumbar spine; only
    // "L-flex" and "L/flex" name the region.
    if ((m.group(1) == "L" || m.group(1) == "l")) {
      const char after = text[m.groupEnd(1)];
      if (after != '-' && after != '/') return true;
    }
    std::optional<std::string> side = canonicalSide(m.group(3));
    if (!side) {
      // A side after the motion wins; only without one does the word before belong here.
      if (auto before = sideBefore(text, m.start())) {
        if (found.add(romOf(*region, *motion, before->second, parseNumber(m.group(4))),
                      before->first, m.end()))
          return true;
      }
    }
    found.add(
        romOf(std::move(*region), std::move(*motion), std::move(side), parseNumber(m.group(4))),
        m.start(), m.end());
    return true;
  });
}

// Where a worded range of motion may start in `clause`. Every match holds a motion word and
// starts at a word boundary, and what stands in front of the motion word (a side, a region,
// "range of motion", separators) holds only letters, white space, ":", ",", "-", "/" and
// parentheses. So a match starts at a word boundary inside the run of such characters that
// ends at some motion word, and the full pattern, costly at every position of a long clause,
// needs trying only there. Non-ASCII characters are let into the run: they may be white space
// or a letter that matches case-insensitively.
std::vector<size_t> possibleWordedStarts(std::string_view clause, const WordList& motion_words) {
  // A match opens with a side, a region or the motion itself (or a side's "(" after a word).
  static const WordList openers(concat({"left|right|bilateral|bilaterally|bilat|l|r|lt|rt|",
                                        REGION_WORDS, "|", MOTION_WORDS}),
                                true, true);
  const auto may_precede = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalpha(u) || c == ' ' || (c >= '\t' && c <= '\r') || c == ':' ||
           c == ',' || c == '-' || c == '/' || c == '(' || c == ')';
  };
  const auto boundary = [&](size_t p) {
    const bool before = p > 0 && isAsciiWordChar(clause[p - 1]);
    const bool after = p < clause.size() && isAsciiWordChar(clause[p]);
    return before != after;
  };
  std::vector<size_t> starts;
  size_t listed = 0;  // every possible start before this is in `starts`
  for (size_t from = 0; from < clause.size();) {
    // Every place a motion word starts, overlapping ones included ("rotation" inside
    // "external rotation"), hence the step of one character.
    const std::optional<size_t> motion = motion_words.find(clause, from);
    if (!motion) break;
    const size_t at = *motion;
    size_t begin = at;
    while (begin > listed && may_precede(clause[begin - 1])) --begin;
    for (size_t p = begin; p <= at; ++p) {
      if ((static_cast<unsigned char>(clause[p]) & 0xC0) == 0x80) continue;  // inside a character
      if (!boundary(p)) continue;
      if (openers.startsAt(clause, p) ||
          (clause[p] == '(' && p > 0 && isAsciiWordChar(clause[p - 1])))
        starts.push_back(p);
    }
    listed = at + 1;
    from = forwardCodePoints(clause, at, 1);
  }
  return starts;
}

// Range of motion in words, clause by clause: a region named once carries over to the later
// motions of the same clause ("Lumbar flexion 60 degrees, extension 20").
void extractWordedRangeOfMotion(std::string_view text, Found& found) {
  static const Regex cue_re(R"(\b(?:rom|range of motion|degrees|deg\b|°))", "i");
  static const Regex region_word_re(concat({R"(\b(?:)", REGION_WORDS, R"()\b)"}), "i");
  static const Regex motion_word_re(concat({R"(\b(?:)", MOTION_WORDS, R"()\b)"}), "i");
  static const WordList motion_words(MOTION_WORDS, true, true);
  static const std::string pattern = concat(
      {R"((?:\b()", SIDE_PATTERN, R"()\s+(?=(?:)", REGION_WORDS, R"()\b))?(?:\b()", REGION_WORDS,
       R"()\b(?:\s+(?:rom|range of motion|spine))?[\s:,/-]*)?(?:\b()", SIDE_PATTERN, R"()\s+)?\b()",
       MOTION_WORDS, R"()\b(?:[\s:]+(?:to the\s+)?()", SIDE_PATTERN,
       R"())?[\s:=,-]*(?:is|was|of|at|to|measured|measures|measuring|limited to|approximately|about|~)?\s*(-?\d+(?:\.\d+)?)(?!\.?\d)(?!\s*%)\s*(°|deg(?:rees)?\b)?(?:[ \t]*(?:on the\s+|to the\s+)?()",
       SIDE_PATTERN, R"()(?![A-Za-z(])(?!\s+(?:)", MOTION_WORDS, "|", REGION_WORDS, R"()\b))?)"});
  static const Regex re(pattern, "i");
  static const Regex re_at(pattern, "iy");
  forEachClause(text, [&](size_t base, std::string_view clause) {
    // Every match holds a number and a motion word; a clause without them has no match, and
    // the region it names cannot carry over to another clause.
    if (found.prefilter &&
        std::none_of(clause.begin(), clause.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
    std::vector<size_t> starts;
    if (found.prefilter && found.wordsExact) {
      starts = possibleWordedStarts(clause, motion_words);
      if (starts.empty()) return;
    } else if (found.prefilter && !motion_word_re.test(clause)) {
      return;
    }
    std::optional<bool> clause_has_cue;  // asked only when a match lacks a degree unit
    const auto has_cue = [&] {
      if (!clause_has_cue) clause_has_cue = cue_re.test(clause) || region_word_re.test(clause);
      return *clause_has_cue;
    };
    std::optional<std::string> current_region;
    bool named_region = false;
    const auto take = [&](const Match& m) {
      const size_t start =
          base + m.end() - trimJsStart(text.substr(base + m.start(), m.end() - m.start())).size();
      const size_t end = found.trimmedEnd(start, base + m.end());
      if (found.overlaps(start, end)) return true;
      if (std::optional<std::string> region = canonicalRegion(m.group(2))) {
        current_region = std::move(region);
        named_region = true;
      }
      std::optional<std::string> motion = canonicalMotion(m.group(4));
      if (!motion) return true;
      const bool has_unit = !m.group(7).empty();
      if (!has_unit && !has_cue()) return true;
      // Two- and three-letter motions ("er", "rot", "ext") are ordinary words or other
      // abbreviations unless a degree sign or a region makes the reading clear.
      if (m.group(4).size() <= 3 && !has_unit && !named_region) return true;
      double value = parseNumber(m.group(6));
      // The separator run before the number may have swallowed its minus sign ("extension
      // -5"); a minus directly before the digits is the value's.
      const size_t value_start = m.groupStart(6);
      if (m.group(6)[0] != '-' && value_start > 0 && clause[value_start - 1] == '-') value = -value;
      if (value < kMinDegrees) return true;
      if (value > kMaxDegrees) {
        found.setAside(romOf(current_region.value_or("unspecified"), *motion, std::nullopt, value),
                       start, end);
        return true;
      }
      // A side said after the value ("side bending 40 right") is the value's only when none
      // was said before it; otherwise it is left to what follows.
      std::string_view side = firstPresent(m, {1, 3, 5});
      size_t kept_end = end;
      if (side.empty()) {
        side = m.group(8);
      } else if (m.matched(8)) {
        kept_end = found.trimmedEnd(start, base + (m.matched(7) ? m.groupEnd(7) : m.groupEnd(6)));
      }
      found.add(romOf(current_region.value_or("unspecified"), std::move(*motion),
                      canonicalSide(side), value),
                start, kept_end);
      return true;
    };
    if (!found.prefilter || !found.wordsExact) {
      re.forEachMatch(clause, take);
      return;
    }
    // The global matches, as a scan from each match's end finds them, tried only where a
    // match may start.
    size_t next = 0;
    for (size_t p : starts) {
      if (p < next) continue;
      if (std::optional<Match> m = re_at.exec(clause, p)) {
        next = m->end();
        take(*m);
      }
    }
  });
}

}  // namespace

std::vector<Measure> extractMeasures(std::string_view text) {
  return readMeasures(text, {}).measures;
}

std::vector<Measure> extractMeasures(std::string_view text, const ExtractOptions& options) {
  return readMeasures(text, options).measures;
}

MeasureReading readMeasures(std::string_view text) { return readMeasures(text, {}); }

MeasureReading readMeasures(std::string_view text, const ExtractOptions& options) {
  // Every value is written with a digit: a text without one (most sentences of a note) has
  // none to read.
  if (options.prefilter && std::none_of(text.begin(), text.end(), isAsciiDigit)) return {};
  Found found(text, options.prefilter);
  extractBloodPressure(text, found);
  extractVitalSigns(text, found);
  extractDisabilityIndices(text, found);
  extractStrength(text, found);
  extractStrengthContinuation(text, found);
  extractOtherSideGrades(text, found);
  extractPainScores(text, found);
  extractQualifiedPain(text, found);
  extractBareScores(text, found);
  extractGirth(text, found);
  extractOtherSideGirth(text, found);
  extractWalkingDistance(text, found);
  extractCompactRangeOfMotion(text, found);
  extractWordedRangeOfMotion(text, found);
  extractOtherSideMotion(text, found);

  MeasureReading reading;
  reading.implausible = found.takeSetAside();
  reading.measures = std::move(found).takeInTextOrder();
  // Kept spans never overlap, so in start order they are also in end order and the byte
  // offsets can be converted in one pass; so can those set aside.
  for (std::vector<Measure>* list : {&reading.measures, &reading.implausible}) {
    CodePointCounter counter(text);
    for (Measure& m : *list) {
      m.start = counter.toCodePoints(m.start);
      m.end = counter.toCodePoints(m.end);
      m.key = measureKey(m);
      m.label = measureLabel(m);
    }
  }
  return reading;
}

}  // namespace quillon
