#include "core/common/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/common/hash.h"
#include "core/common/ids.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

TEST(JsonTest, NumbersPrintAsJavaScriptDoes) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {40, "40"},
      {4.3, "4.3"},
      {98.6, "98.6"},
      {-0.1, "-0.1"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      {123456.789, "123456.789"},
      {1.5e-10, "1.5e-10"},
      {2.5e25, "2.5e+25"},
      {3.7, "3.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
  EXPECT_EQ(toJson(Json::array({40.0, 4.3, 7, -2})), "[40,4.3,7,-2]");
}

TEST(JsonTest, StringsEscapeAsJsonStringify) {
  std::string out;
  appendJsonString(out, "a\"b\\c\n\t\x01\x1f/\u00E9\u2028\x7f");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/\u00E9\u2028\x7f\"");
}

TEST(JsonTest, IndentedOutputMatchesStringifyWithTwoSpaces) {
  Json v = {{"a", 1}, {"b", Json::array()}, {"c", Json::object()}, {"d", {1.5, "x"}}};
  EXPECT_EQ(toJson(v, 2),
            "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    1.5,\n    \"x\"\n  ]\n}");
  EXPECT_EQ(toJson(v), R"({"a":1,"b":[],"c":{},"d":[1.5,"x"]})");
}

TEST(JsonTest, ParseNeverThrows) {
  EXPECT_FALSE(parseJson("{").ok());
  EXPECT_FALSE(parseJson("").ok());
  auto v = parseJson("{\"a\":\"\xff\"}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ((*v)["a"], "\uFFFD");
}

// A preference value nested 22,000 levels deep once overflowed the stack in the writer, and
// one 70,000 levels deep followed by another member overflowed it while parsing.
TEST(JsonTest, DeeplyNestedValuesNeitherOverflowTheParserNorTheWriter) {
  const int levels = 200'000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  for (const std::string& text : {deep, "{\"a\":" + deep + ",\"b\":1}"}) {
    auto refused = parseJson(text);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the JSON is nested deeper than 256 levels");
  }
  // Values built in code have no depth bound; the writer keeps its own stack.
  Json built = 1;
  for (int i = 0; i < levels; ++i) built = Json::array({std::move(built)});
  const std::string written = toJson(built);
  EXPECT_EQ(written.size(), 2u * levels + 1);
  EXPECT_EQ(written.substr(levels - 2, 5), "[[1]]");
  // Within the budget, parse and write are inverse.
  JsonLimits roomy;
  roomy.maxDepth = levels + 1;
  auto back = parseJson(written, roomy);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(toJson(*back), written);
}

// Parsing an object of 100,000 members once took 14 s (each member looked up every earlier
// one) and a million took minutes, blocking a graceful stop. Now it is a fraction of that,
// well inside the test's time limit; past the value budget the text is refused.
TEST(JsonTest, ObjectsWithManyMembersParseInLinearTime) {
  const auto object = [](size_t members) {
    std::string text = "{";
    for (size_t i = 0; i < members; ++i) {
      if (i) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + '}';
  };
  auto parsed = parseJson(object(300'000));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->size(), 300'000u);
  EXPECT_EQ(parsed->begin().key(), "k0");
  EXPECT_EQ((*parsed)["k299999"], 299'999);

  JsonLimits limits;
  limits.maxValues = 1000;
  EXPECT_TRUE(parseJson(object(999), limits).ok());  // + the object itself: exactly the budget
  auto over = parseJson(object(1000), limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "the JSON is more than 1000 values");

  JsonLimits small;
  small.maxBytes = 10;
  EXPECT_FALSE(parseJson("[1,2,3,4,5,6]", small).ok());
}

// What the library's own parser does, kept: member order, a repeated member keeps its first
// place and its last value (also past the size where the key index takes over), numbers keep
// their kind.
TEST(JsonTest, ParsedValuesMatchTheLibrarysOwnParser) {
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"m" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
  wide += "\"z\":[1,-2,3.5,18446744073709551615,\"s\",null,true,{}]}";
  for (const std::string& text :
       {std::string(R"({"b":1,"a":{"x":[1,{"y":2}],"x":3},"b":2})"), wide,
        std::string(R"([[],{},"",0,-0.0,{"":{"":[]}}])")}) {
    auto mine = parseJson(text);
    ASSERT_TRUE(mine.ok()) << text;
    const Json theirs = Json::parse(text);
    EXPECT_EQ(*mine, theirs) << text;
    EXPECT_EQ(toJson(*mine), toJson(theirs)) << text;
  }
  for (const char* bad : {"[1,]", "{\"a\"}", "[1] 2", "{\"a\":1,}", "nul"}) {
    EXPECT_FALSE(parseJson(bad).ok()) << bad;
  }
}

TEST(HashTest, Sha256AndFingerprint) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fingerprint("abc"), "ba7816bf8f01cfea");
}

TEST(IdsTest, IdsHavePrefixAndSixteenBase36Characters) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = newId("v_");
    ASSERT_EQ(id.size(), 18u);
    EXPECT_EQ(id.substr(0, 2), "v_");
    for (size_t k = 2; k < id.size(); ++k) {
      const char c = id[k];
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << id;
      // The first digit of each two-digit byte is at most "7" (255 is "73").
      if ((k - 2) % 2 == 0) {
        EXPECT_LE(c, '7') << id;
      }
    }
  }
  EXPECT_NE(newId("p_"), newId("p_"));
}

TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(sanitizeUtf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(sanitizeUtf8("\xe2\x82"), "\uFFFD");                  // truncated sequence: one U+FFFD
  EXPECT_EQ(sanitizeUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(sanitizeUtf8("\xc0\xaf"), "\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(sanitizeUtf8("ok \u00E9"), "ok \u00E9");
  EXPECT_EQ(codePointCount("a\u00E9\u4E2D\U0001F600"), 4u);
  EXPECT_EQ(firstCodePoints("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9");
  EXPECT_EQ(backCodePoints("ab\u00E9cd", 5, 2), 2u);
}

}  // namespace
}  // namespace quillon
