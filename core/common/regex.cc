/*
 * Runs JavaScript regular expressions on PCRE2 by rewriting the pattern text before compiling it.
 * translateJsPattern walks the pattern and hands escapes and classes to two helpers; the compiled
 * result is owned and freed by one Regex. Matching goes through matchAt, which works in buffers
 * kept per thread and copies the offsets into a Match. exec asks for one match, forEachMatch
 * repeats the search along the text, and matchAll and replace are built on forEachMatch. A Match
 * only views its subject, so the text must outlive it.
 */
#include "core/common/regex.h"

// Must come before the include: it makes the unsuffixed pcre2_ names mean the 8-bit library, whose
// code type the header forward-declares as pcre2_real_code_8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

#include "core/common/text.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

// Spelled out as a class so that the dot does not depend on PCRE2's newline setting.
constexpr std::string_view kJsDot = R"([^\n\r\x{2028}\x{2029}])";

// Bounds of the work one match call may do. Clinical patterns on long notes stay far below;
// a pathological pattern/subject pair stops here and reports no match.
constexpr uint32_t kMatchLimit = 20'000'000;
constexpr uint32_t kDepthLimit = 100'000;
// The JIT stack may grow to 16 MiB; a match that needs more fails with an error, which matchAt
// reports as no match.
constexpr size_t kJitStackMax = 16 * 1024 * 1024;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Translates one escape sequence starting at pattern[i] == '\\'. Appends the PCRE2 text to
// `out` (for use inside a class when `in_class`) and returns the index after the escape.
// `\S` inside a class cannot be written inline; it sets *has_non_space instead.
size_t translateEscape(std::string_view p, size_t i, bool in_class, std::string& out,
                       bool* has_non_space) {
  // A lone backslash at the end of the pattern becomes an escaped, literal one.
  if (i + 1 >= p.size()) {
    out += "\\\\";
    return p.size();
  }
  const char c = p[i + 1];
  switch (c) {
    case 's':
      if (in_class) {
        out += kJsSpaceClass;
      } else {
        out += '[';
        out += kJsSpaceClass;
        out += ']';
      }
      return i + 2;
    case 'S':
      if (in_class) {
        *has_non_space = true;
      } else {
        out += "[^";
        out += kJsSpaceClass;
        out += ']';
      }
      return i + 2;
    case 'v':
      // In PCRE2 \v is a whole class of vertical white space; in JavaScript it is the single
      // character U+000B.
      out += "\\x0B";
      return i + 2;
    case 'u':
      if (i + 6 <= p.size() && isHex(p[i + 2]) && isHex(p[i + 3]) && isHex(p[i + 4]) &&
          isHex(p[i + 5])) {
        out += "\\x{";
        out += p.substr(i + 2, 4);
        out += '}';
        return i + 6;
      }
      out += 'u';
      return i + 2;
    case 'x':
      // PCRE2 accepts \x with fewer than two digits, so an incomplete escape is written as a plain
      // x to keep it from becoming a character code.
      if (i + 4 <= p.size() && isHex(p[i + 2]) && isHex(p[i + 3])) {
        out += p.substr(i, 4);
        return i + 4;
      }
      out += 'x';
      return i + 2;
    case 'd': case 'D': case 'w': case 'W': case 'b': case 'B': case 'f': case 'n': case 'r':
    case 't': case 'c': case 'k': case '0': case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9':
      out += p.substr(i, 2);
      return i + 2;
    default:
      break;
  }
  // Any other letter is an identity escape in JavaScript but may mean something in PCRE2
  // (\e, \h, \R, \Q …): write the letter itself.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    out += c;
    return i + 2;
  }
  // Punctuation and non-ASCII: a literal. Copy the whole code point after the backslash.
  size_t len = 1;
  const size_t start = i + 1;
  while (start + len < p.size() && (static_cast<unsigned char>(p[start + len]) & 0xC0) == 0x80) ++len;
  // ASCII punctuation keeps its backslash, since "\." must not turn into a dot that matches
  // anything; a non-ASCII character needs none.
  if (static_cast<unsigned char>(c) < 0x80) out += '\\';
  out += p.substr(start, len);
  return start + len;
}

// Translates a character class starting at p[i] == '['. Returns the index after its ']'.
size_t translateClass(std::string_view p, size_t i, std::string& out) {
  size_t j = i + 1;
  bool negated = false;
  if (j < p.size() && p[j] == '^') {
    negated = true;
    ++j;
  }
  // The body is collected without its brackets because the final shape is known only once the
  // whole class has been scanned for \S.
  std::string body;
  bool has_non_space = false;
  // In JavaScript the first ']' always closes the class, even right after '[' or '[^'.
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j = translateEscape(p, j, /*in_class=*/true, body, &has_non_space);
    } else if (p[j] == '[') {
      body += "\\[";  // keeps PCRE2 from reading "[:alpha:]" and the like
      ++j;
    } else {
      body += p[j];
      ++j;
    }
  }
  const size_t after = j < p.size() ? j + 1 : j;
  if (!has_non_space) {
    out += negated ? "[^" : "[";
    out += body;
    out += ']';
    return after;
  }
  // PCRE2 would read \S by its own white-space set, so the class is rebuilt from JavaScript's. The
  // forms with two parts are wrapped in (?:...) so that a quantifier after the class applies to
  // the whole of it.
  const std::string non_space = "[^" + std::string(kJsSpaceClass) + "]";
  if (!negated) {
    // [x\S] = x or non-space.
    out += body.empty() ? non_space : "(?:" + non_space + "|[" + body + "])";
  } else {
    // [^x\S] = a space that is not x.
    out += body.empty() ? "[" + std::string(kJsSpaceClass) + "]"
                        : "(?:(?![" + body + "])[" + std::string(kJsSpaceClass) + "])";
  }
  return after;
}

// PCRE2's working memory for one thread, allocated once and reused by every Regex matched there.
// Each match overwrites the previous offsets, so matchAt copies them out before returning; that
// also lets a visitor or replacer run other patterns in the middle of a scan.
struct ThreadMatchState {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  ThreadMatchState() {
    data = pcre2_match_data_create(Match::kMaxGroups, nullptr);
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(64 * 1024, kJitStackMax, nullptr);
    pcre2_jit_stack_assign(context, nullptr, jit_stack);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
  }
  ~ThreadMatchState() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jit_stack);
  }
};

ThreadMatchState& threadState() {
  thread_local ThreadMatchState state;
  return state;
}

}  // namespace

namespace internal {

// One pass from left to right. Each helper returns the index after what it consumed, so nothing is
// translated twice. Groups, quantifiers and anchors are copied as they stand: "^a.\v" becomes
// "^a", then the dot class, then "\x0B".
std::string translateJsPattern(std::string_view p, bool dot_all) {
  std::string out;
  out.reserve(p.size() * 2);
  // Outside a class \S is written inline, so this flag is never set here.
  bool unused = false;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      i = translateEscape(p, i, /*in_class=*/false, out, &unused);
    } else if (c == '[') {
      i = translateClass(p, i, out);
    } else if (c == '.') {
      out += dot_all ? "(?s:.)" : std::string(kJsDot);
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace internal

// The pattern must be valid UTF-8, because PCRE2 is told not to check it. Unknown flag letters are
// ignored. Errors quote the pattern as the caller wrote it, not its translation.
Result<Regex> Regex::compile(std::string_view pattern, std::string_view flags) {
  // These options carry JavaScript meanings: [] matches nothing and [^] anything, a backreference
  // to an unset group matches the empty string, and $ does not match before a final line end.
  uint32_t options = PCRE2_UTF | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                     PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK;
  bool dot_all = false;
  for (char f : flags) {
    if (f == 'i') options |= PCRE2_CASELESS;
    if (f == 'm') options |= PCRE2_MULTILINE;
    // No PCRE2 option is set for this flag; the translation writes the dot differently instead.
    if (f == 's') dot_all = true;
    // Sticky: a match must start exactly where the search starts, as JavaScript's "y".
    if (f == 'y') options |= PCRE2_ANCHORED;
  }
  const std::string translated = internal::translateJsPattern(pattern, dot_all);
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  // Decides where ^ and $ match under the "m" flag: around \n, \r or \r\n.
  pcre2_set_newline(ctx, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), options, &error, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    return invalidArgument("invalid regular expression /" + std::string(pattern) + "/: " +
                           reinterpret_cast<const char*>(buffer));
  }
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // Group 0 takes one of the kMaxGroups offset pairs, so 31 capturing groups fit and 32 are
  // refused. Match's fixed array relies on this limit.
  if (captures >= static_cast<uint32_t>(Match::kMaxGroups)) {
    // No Regex owns the code yet, so it has to be freed here.
    pcre2_code_free(code);
    return invalidArgument("regular expression has too many groups: /" + std::string(pattern) + "/");
  }
  // A pattern that JIT cannot compile still runs in the interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regex re;
  re.source_ = std::string(pattern);
  re.code_ = code;
  re.group_count_ = static_cast<int>(captures);
  return re;
}

Regex::Regex(std::string_view pattern, std::string_view flags) {
  Result<Regex> compiled = compile(pattern, flags);
  if (!compiled.ok()) {
    std::fprintf(stderr, "quillon: %s\n", compiled.error().message.c_str());
    std::abort();
  }
  *this = std::move(compiled).value();
}

// Ownership of the code moves over; the null left behind keeps the other destructor from freeing
// it a second time.
Regex::Regex(Regex&& other) noexcept
    : source_(std::move(other.source_)), code_(other.code_), group_count_(other.group_count_) {
  other.code_ = nullptr;
}

Regex& Regex::operator=(Regex&& other) noexcept {
  // Without this test, self-assignment would free the code and then keep the dangling pointer.
  if (this != &other) {
    if (code_ != nullptr) pcre2_code_free(code_);
    source_ = std::move(other.source_);
    code_ = other.code_;
    group_count_ = other.group_count_;
    other.code_ = nullptr;
  }
  return *this;
}

Regex::~Regex() {
  if (code_ != nullptr) pcre2_code_free(code_);
}

std::optional<Match> Regex::exec(std::string_view text, size_t from) const {
  // An offset equal to the size is allowed, so an empty match at the very end can still be found.
  if (from > text.size()) return std::nullopt;
  Match m;
  if (!matchAt(text, from, m)) return std::nullopt;
  return m;
}

// Fills `m` only on success. `text` must be valid UTF-8 and `from` must lie on a code point
// boundary, since PCRE2's check is switched off.
bool Regex::matchAt(std::string_view text, size_t from, Match& m) const {
  ThreadMatchState& st = threadState();
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             PCRE2_NO_UTF_CHECK, st.data, st.context);
  // Errors, the match limit among them, count as no match.
  if (rc < 0) return false;
  const PCRE2_SIZE* vec = pcre2_get_ovector_pointer(st.data);
  for (int k = 0; k <= group_count_; ++k) {
    // rc is one more than the highest group that was set, so later groups count as unset. For
    // (a)|(b) on "a", rc is 2 and group 2 gets kUnset.
    const bool set = k < rc && vec[2 * k] != PCRE2_UNSET;
    m.ovector_[2 * k] = set ? vec[2 * k] : Match::kUnset;
    m.ovector_[2 * k + 1] = set ? vec[2 * k + 1] : Match::kUnset;
  }
  m.subject_ = text;
  m.group_count_ = group_count_;
  return true;
}

void Regex::forEachMatch(std::string_view text,
                         const std::function<bool(const Match&)>& visit) const {
  // The whole text is passed each time, with only the offset moving, so lookbehind and \b see what
  // came before. For a* on "ab" the matches are [0,1), [1,1) and [2,2); the last one is empty at
  // the end and stops the loop.
  size_t from = 0;
  Match m;
  while (from <= text.size()) {
    if (!matchAt(text, from, m)) return;
    if (!visit(m)) return;
    if (m.end() > m.start()) {
      from = m.end();
    } else if (m.end() < text.size()) {
      // After an empty match, step one code point on, as JavaScript's lastIndex does.
      from = forwardCodePoints(text, m.end(), 1);
    } else {
      return;
    }
  }
}

std::vector<Match> Regex::matchAll(std::string_view text) const {
  std::vector<Match> all;
  forEachMatch(text, [&](const Match& m) {
    all.push_back(m);
    return true;
  });
  return all;
}

std::string Regex::replace(std::string_view text,
                           const std::function<std::string(const Match&)>& replacer,
                           bool global) const {
  std::string out;
  size_t copied = 0;
  bool any = false;
  // `copied` is the end of the last match replaced; the text between it and the next match is
  // carried over unchanged. Returning `global` stops the scan after the first match when it is
  // false.
  forEachMatch(text, [&](const Match& m) {
    any = true;
    out.append(text.substr(copied, m.start() - copied));
    out += replacer(m);
    copied = m.end();
    return global;
  });
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string Regex::replace(std::string_view text, std::string_view replacement, bool global) const {
  if (replacement.find('$') == std::string_view::npos) {
    return replace(text, [&](const Match&) { return std::string(replacement); }, global);
  }
  return replace(
      text,
      [&](const Match& m) {
        std::string r;
        for (size_t i = 0; i < replacement.size(); ++i) {
          const char c = replacement[i];
          // A '$' that ends the replacement has nothing to select and is kept as it is.
          if (c != '$' || i + 1 >= replacement.size()) {
            r += c;
            continue;
          }
          const char n = replacement[i + 1];
          if (n == '$') {
            r += '$';
            ++i;
          } else if (n == '&') {
            r += m.str();
            ++i;
          } else if (n == '`') {
            r += m.subject().substr(0, m.start());
            ++i;
          } else if (n == '\'') {
            r += m.subject().substr(m.end());
            ++i;
          } else if (n >= '0' && n <= '9') {
            // Two digits when they name an existing group, as JavaScript prefers.
            int g = n - '0';
            size_t used = 1;
            // With 3 groups, "$12" gives 12, which is out of range, so group 1 is inserted and the
            // 2 follows as plain text; with 12 groups it names group 12. "$01" names group 1.
            if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
              const int g2 = g * 10 + (replacement[i + 2] - '0');
              if (g2 >= 1 && g2 <= m.groupCount()) {
                g = g2;
                used = 2;
              }
            }
            if (g >= 1 && g <= m.groupCount()) {
              r += m.group(g);
              // Skips the digits only; the loop's own ++i accounts for the '$'.
              i += used;
            } else {
              // "$0" or a number beyond the last group stays literal: the '$' is written here and
              // the digits are copied by the next rounds.
              r += c;
            }
          } else {
            r += c;
          }
        }
        return r;
      },
      global);
}

}  // namespace quillon
