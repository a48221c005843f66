#include "core/common/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

struct FindCase {
  const char* pattern;
  const char* flags;
  const char* text;
  const char* expected;  // nullptr: no match
};

TEST(RegexTest, BehavesLikeJavaScriptOnTheseCases) {
  const FindCase cases[] = {
      // \s is JavaScript's whitespace set: NBSP and the line separator count, so does \n.
      {R"(a\sb)", "", "a\u00A0b", "a\u00A0b"},
      {R"(a\sb)", "", "a\u2028b", "a\u2028b"},
      {R"(a\sb)", "", "a\nb", "a\nb"},
      {R"(a\Sb)", "", "a b", nullptr},
      {R"(a[\s,]b)", "", "a\u3000b", "a\u3000b"},
      {R"(a[x\S]b)", "", "a b", nullptr},
      {R"(a[x\S]b)", "", "aqb", "aqb"},
      {R"(a[^x\S]b)", "", "a b", "a b"},
      {R"(a[^x\S]b)", "", "axb", nullptr},
      // . stops at line terminators only.
      {R"(a.b)", "", "a\nb", nullptr},
      {R"(a.b)", "", "a\u2029b", nullptr},
      {R"(a.b)", "", "a\u00E9b", "a\u00E9b"},
      {R"(a.b)", "s", "a\nb", "a\nb"},
      // $ is the end of the text, not the end before a final line feed.
      {R"(b$)", "", "ab\n", nullptr},
      {R"(b$)", "m", "ab\nc", "b"},
      // \b and \w are ASCII: an accented letter is not a word character.
      {R"(\bcaf)", "", "\u00E9caf", "caf"},
      {R"(\w+)", "", "\u00E9t\u00E9", "t"},
      // Case folding, and the two non-ASCII letters it takes for ASCII ones.
      {R"(pain)", "i", "PAIN", "PAIN"},
      {R"(sat)", "i", "\u017Fat", "\u017Fat"},
      {R"(neck)", "i", "nec\u212A", "nec\u212A"},
      // Sticky: only a match starting where the search starts.
      {R"(\bpain)", "y", "knee pain", nullptr},
      {R"(\bpain)", "iy", "Pain 6", "Pain"},
      // Identity escapes of letters PCRE2 would treat specially.
      {R"(\e\h)", "", "eh", "eh"},
      // \uHHHH and \v.
      {R"(\u00B0)", "", "45\u00B0", "\u00B0"},
      {R"(\v)", "", "a\x0B" "b", "\x0B"},
      // "[" inside a class is a literal, not a POSIX class opener.
      {R"([[:a]+)", "", "x[:a", "[:a"},
      // An empty class never matches; [^] matches anything.
      {R"(a[]b)", "", "ab", nullptr},
      {R"(a[^]b)", "", "a\nb", "a\nb"},
      // Unset backreferences match the empty string.
      {R"((x)?\1y)", "", "y", "y"},
      // Fixed-length lookbehind.
      {R"((?<![\d/])(\d{1,2})\s*\/\s*10\b)", "", "rated 16/10", "16/10"},
      {R"((?<![\d/])(\d{1,2})\s*\/\s*10\b)", "", "1/6/10", nullptr},
  };
  for (const FindCase& c : cases) {
    const Regex re(c.pattern, c.flags);
    const auto m = re.exec(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(m.has_value()) << "/" << c.pattern << "/" << c.flags << " on \"" << c.text << "\"";
    } else {
      ASSERT_TRUE(m.has_value()) << "/" << c.pattern << "/" << c.flags << " on \"" << c.text << "\"";
      EXPECT_EQ(m->str(), c.expected) << "/" << c.pattern << "/" << c.flags;
    }
  }
}

TEST(RegexTest, StickyMatchesOnlyWhereTheSearchStarts) {
  const Regex sticky(R"(\bhr\s*(\d+))", "iy");
  const std::string text = "BP 120/80, HR 72";
  EXPECT_FALSE(sticky.exec(text, 0));
  EXPECT_FALSE(sticky.exec(text, 10));  // the space before "HR"
  const auto m = sticky.exec(text, 11);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "72");
  // The text before the start still counts for \b.
  EXPECT_FALSE(Regex(R"(\bhr)", "y").exec("thr", 1));
}

TEST(RegexTest, GroupsReportParticipation) {
  const Regex re(R"((a)?(b)(c?))");
  const auto m = re.exec("xb");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->matched(1));
  EXPECT_EQ(m->group(1), "");
  EXPECT_TRUE(m->matched(2));
  EXPECT_TRUE(m->matched(3));  // took part, empty
  EXPECT_EQ(m->groupCount(), 3);
  EXPECT_EQ(m->start(), 1u);
}

struct ReplaceCase {
  const char* pattern;
  const char* flags;
  const char* text;
  const char* replacement;
  const char* expected;
};

TEST(RegexTest, GlobalReplaceAdvancesLikeJavaScript) {
  const ReplaceCase cases[] = {
      // "abc".replace(/x*/g, "-") is "-a-b-c-".
      {R"(x*)", "", "abc", "-", "-a-b-c-"},
      // An empty match steps over a whole code point, never into it.
      {R"(x*)", "", "\u00E9\u4E2D", "-", "-\u00E9-\u4E2D-"},
      {R"((\d+)-(\d+))", "", "1-2 and 30-40", "$2/$1", "2/1 and 40/30"},
      {R"(o)", "", "foo", "[$&]", "f[o][o]"},
      {R"(o)", "", "foo", "$$", "f$$"},
      {R"(a)", "", "ba", "$9", "b$9"},
      {R"(\s+)", "", "a \t\n b", " ", "a b"},
  };
  for (const ReplaceCase& c : cases) {
    const Regex re(c.pattern, c.flags);
    EXPECT_EQ(re.replace(c.text, c.replacement), c.expected) << "/" << c.pattern << "/ on " << c.text;
  }
  EXPECT_EQ(Regex("o").replace("foo", "0", /*global=*/false), "f0o");
}

TEST(RegexTest, VariableLookbehindRewrittenAsFixedOnes) {
  // JavaScript's (?<!x\s?)y, which PCRE2 10.42 rejects, equals (?<!x)(?<!x\s)y.
  EXPECT_FALSE(Regex::compile(R"((?<!x\s?)y)").ok());
  const Regex rewritten(R"((?<!x)(?<!x\s)y)");
  const struct {
    const char* text;
    bool matches;
  } cases[] = {{"xy", false}, {"x y", false}, {"x  y", true}, {"ay", true}, {"y", true}};
  for (const auto& c : cases) EXPECT_EQ(rewritten.test(c.text), c.matches) << c.text;
}

TEST(RegexTest, MatchLimitEndsCatastrophicBacktracking) {
  const Regex re(R"((a+)+b)");
  const std::string text(5000, 'a');
  EXPECT_FALSE(re.test(text));  // gives up instead of running for ages
  EXPECT_TRUE(re.matchAll(text).empty());
}

TEST(RegexTest, CompileReportsBadPatterns) {
  const auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message.find("(unclosed"), std::string::npos);
}

}  // namespace
}  // namespace quillon
