// Regular expressions in JavaScript's dialect, run on PCRE2 with JIT.
//
// The patterns of the product are written as JavaScript regular-expression sources and are
// kept here exactly as written. Regex translates one into PCRE2 once, at construction, so that
// it behaves as JavaScript's RegExp would on the same text:
//   - `\s`/`\S` are JavaScript's whitespace set (Unicode spaces, NBSP, BOM, line separators);
//   - `.` matches anything but \n, \r, U+2028 and U+2029;
//   - `$` matches only at the very end (without the "m" flag);
//   - `\b`, `\w` and `\d` are ASCII; "i" folds case;
//   - global operations step one code point past an empty match, as String.replace does.
// Lookbehind must have a fixed length (a PCRE2 10.42 limit); write a variable-length one as a
// series of fixed-length lookbehinds.
//
// Offsets are byte offsets into the UTF-8 subject. Subjects must be valid UTF-8 (the core
// sanitises outside text once at its boundary); they are not re-checked on every call.
//
// A match limit bounds the work of one call: a call that hits it reports no match, so no input
// can make a call hang. A Regex is immutable after construction and safe to share between
// threads; construct each one once (a function-local static), never per call.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

struct pcre2_real_code_8;

namespace quillon {

class Match {
 public:
  static constexpr int kMaxGroups = 32;
  static constexpr size_t kUnset = static_cast<size_t>(-1);

  size_t start() const { return ovector_[0]; }
  size_t end() const { return ovector_[1]; }
  size_t length() const { return ovector_[1] - ovector_[0]; }
  // The whole match.
  std::string_view str() const { return group(0); }

  // Number of capturing groups of the pattern, not counting group 0.
  int groupCount() const { return group_count_; }
  // True when group `i` took part in the match (an empty participation counts).
  bool matched(int i) const { return i <= group_count_ && ovector_[2 * i] != kUnset; }
  // The text of group `i`, or "" when it did not take part.
  std::string_view group(int i) const {
    return matched(i) ? subject_.substr(ovector_[2 * i], ovector_[2 * i + 1] - ovector_[2 * i])
                      : std::string_view();
  }
  // The text of group `i`, or nothing when it did not take part.
  std::optional<std::string_view> optionalGroup(int i) const {
    if (!matched(i)) return std::nullopt;
    return group(i);
  }
  size_t groupStart(int i) const { return ovector_[2 * i]; }
  size_t groupEnd(int i) const { return ovector_[2 * i + 1]; }
  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  std::string_view subject_;
  int group_count_ = 0;
  std::array<size_t, 2 * kMaxGroups> ovector_{};
};

class Regex {
 public:
  // `flags` holds JavaScript flag letters: "i" case-insensitive, "m" multiline, "s" dotAll,
  // "y" sticky (`exec(text, from)` finds only a match starting at `from`).
  // "g" (global) and "u" are accepted and ignored: whether an operation is global is chosen
  // by the method called. An invalid pattern is a programming error and aborts with a message;
  // use compile() for patterns built at run time.
  explicit Regex(std::string_view pattern, std::string_view flags = "");
  static Result<Regex> compile(std::string_view pattern, std::string_view flags = "");

  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  // First match starting at or after byte offset `from`; lookbehind sees the text before it.
  std::optional<Match> exec(std::string_view text, size_t from = 0) const;
  bool test(std::string_view text) const { return exec(text).has_value(); }

  // Every non-overlapping match from left to right (a global match).
  std::vector<Match> matchAll(std::string_view text) const;
  // Calls `visit` for every match of a global scan, in order; `visit` returns false to stop.
  void forEachMatch(std::string_view text, const std::function<bool(const Match&)>& visit) const;

  // Replaces the first match, or every match when `global`, by the result of `replacer`.
  std::string replace(std::string_view text, const std::function<std::string(const Match&)>& replacer,
                      bool global = true) const;
  // Replacement text with JavaScript's substitutions: $1…$99, $&, $$, $`, $'.
  std::string replace(std::string_view text, std::string_view replacement, bool global = true) const;

  // Number of capturing groups.
  int groupCount() const { return group_count_; }
  const std::string& source() const { return source_; }

 private:
  Regex() = default;
  bool matchAt(std::string_view text, size_t from, Match& m) const;
  std::string source_;
  pcre2_real_code_8* code_ = nullptr;
  int group_count_ = 0;
};

namespace internal {
// The PCRE2 pattern that reproduces the JavaScript pattern's meaning. Exposed for tests.
std::string translateJsPattern(std::string_view pattern, bool dot_all);
}  // namespace internal

}  // namespace quillon
