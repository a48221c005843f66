// The line builders on their own: kind detection, text files, PDF geometry, unwrapping,
// the HTML route, character references and joining.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/intake/extract.h"
#include "tests/intake/lines.h"

namespace quillon {
namespace {

using testing::kBold;
using testing::kHeading;
using testing::kList;
using testing::Line;

// Drops everything but text and hint, so a failed EXPECT_EQ prints through Line's operator<<. A
// Line written with text alone has an empty hint, so such an entry also asserts that the reader
// gave none.
std::vector<Line> plain(const std::vector<ExtractedLine>& lines) {
  std::vector<Line> out;
  for (const auto& line : lines) out.push_back({line.text, line.hint});
  return out;
}

// The PDF signature beats a .txt name, but a zip signature alone proves nothing: the same PK bytes
// give kDocx, kText or no kind depending on the extension. The last case has no dot, so "txt" is
// not taken as an extension.
TEST(DetectDocumentKindTest, BytesBeforeNames) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<DocumentKind> kind;
  };
  const Case cases[] = {
      {"notes.txt", "%PDF-1.7\n...", DocumentKind::kPdf},
      {"scan.PDF", "not really", DocumentKind::kPdf},
      {"Visit.DOCX", "PK\x03\x04rest", DocumentKind::kDocx},
      {"visit.docx", "plain text, not a zip", DocumentKind::kDocx},
      {"archive.zip", "PK\x03\x04rest", std::nullopt},
      {"readme.txt", "PK\x03\x04rest", DocumentKind::kText},
      // Four bytes or fewer: the name alone decides.
      {"short.txt", "%PDF", DocumentKind::kText},
      {"short.pdf", "", DocumentKind::kPdf},
      {"a.text", "x", DocumentKind::kText},
      {"a.md", "# x", DocumentKind::kText},
      {"a.rtf", "{\\rtf1 hi}", DocumentKind::kText},
      {"a.note", "x", DocumentKind::kText},
      {"a.doc", "\xD0\xCF\x11\xE0 old word", std::nullopt},
      {"txt", "hello", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectDocumentKind(c.name, c.bytes), c.kind) << c.name;
  }
}

TEST(ExtractDocumentTest, UnknownKindFailsWithTheFileName) {
  DocumentLibraries libraries;
  auto result = extractDocument("photo.jpg", "\xFF\xD8\xFF\xE0 jpeg", libraries);
  // Must be an ASSERT: error() is read next and is only meaningful on a failed result.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "photo.jpg is not a PDF, Word (.docx) or text file.");
}

// One DocumentLibraries object goes through both calls, so the order matters: the flags after the
// text file have to be checked before the .docx call changes them.
TEST(ExtractDocumentTest, LibrariesAreSetUpOnlyForTheirOwnKind) {
  DocumentLibraries libraries;
  ASSERT_TRUE(extractDocument("a.txt", "Pt reports pain.", libraries).ok());
  EXPECT_FALSE(libraries.pdfReady());
  EXPECT_FALSE(libraries.docxReady());
  // "broken" counts as Word by its name only. The extraction fails, yet docxReady() is true
  // afterwards, so readiness says nothing about whether a document could be read.
  EXPECT_FALSE(extractDocument("b.docx", "broken", libraries).ok());
  EXPECT_TRUE(libraries.docxReady());
  EXPECT_FALSE(libraries.pdfReady());
}

TEST(TextFileTest, LineEndsTabsAndTrailingSpace) {
  // "\r\n", a lone "\r" and "\n" each end one line, and a tab becomes four spaces. The no-break
  // space after "ROM" is trimmed like ordinary trailing space. The final line end leaves one more
  // empty line.
  EXPECT_EQ(plain(textFileLines("S:\tPt reports  \r\nneck pain\rO: ROM\u00A0\n\nA: better\r\n")),
            (std::vector<Line>{{"S:    Pt reports"}, {"neck pain"}, {"O: ROM"}, {""},
                               {"A: better"}, {""}}));
  // Empty input still gives one empty line, not an empty list.
  EXPECT_EQ(plain(textFileLines("")), (std::vector<Line>{{""}}));
}

TEST(TextFileTest, DecodesTheEncodingsNotesComeIn) {
  struct Case {
    // The UTF-16 cases pass an explicit length because their zero bytes would otherwise end the
    // literal early. The 7-byte one ends in half a code unit, which decodes to U+FFFD.
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFPt \xC3\xA9tait", "Pt \u00E9tait"},  // BOM dropped
      // Windows-1252 / Latin-1: accented letters and curly quotes survive.
      {"caf\xE9 \x93ok\x94 \xB0", "caf\u00E9 \u201Cok\u201D \u00B0"},
      // UTF-8 with one damaged byte stays UTF-8; the damage becomes U+FFFD.
      {"\xC3\xA9 \xFF ok", "\u00E9 \uFFFD ok"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("\xFE\xFF\0h\0i\xD8", 7), "hi\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeTextFile(c.bytes), c.text) << c.text;
}

// The width counts as much as the position: the gap to the next fragment runs from x + w. With the
// default height of 10, a gap of 0.3 heights is 3 points.
PdfFragment word(std::string text, double x, double y, double w, double h = 10,
                 std::string font = "Helvetica") {
  return {std::move(text), x, y, w, h, std::move(font)};
}

TEST(PdfLinesTest, GapsBecomeTabsSpacesOrNothing) {
  struct Case {
    double gap;  // in heights
    const char* text;
  };
  const Case cases[] = {{1.6, "left    right"}, {0.5, "left right"}, {0.1, "leftright"}};
  for (const Case& c : cases) {
    // "left" ends at 72 + 20 = 92, so a gap of 1.6 puts "right" at 108, 16 points away, and gives
    // four spaces. At 0.5 it starts at 97 and gets one space; at 0.1 it starts at 93 and is joined
    // directly.
    const auto lines = pdfLines({{word("left", 72, 700, 20), word("right", 92 + c.gap * 10, 700, 25)}});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, c.text) << c.gap;
  }
}

TEST(PdfLinesTest, FragmentsOnOneBaselineJoinInReadingOrder) {
  // Out of order, and the second word a point lower (within 0.3 heights).
  const auto lines = pdfLines({{word("pain", 97, 699, 20), word("Neck", 72, 700, 22),
                                word("Next line", 72, 688, 40)}});
  EXPECT_EQ(plain(lines), (std::vector<Line>{{"Neck pain"}, {"Next line"}, {""}}));
}

TEST(PdfLinesTest, TallRowsAreHeadings) {
  PdfPage page;
  // Five rows of height 10 set the body size. Against it 14 is tall enough for a heading and 11 is
  // not. They are added first but lie lowest on the page, so the expected order also checks
  // sorting from top to bottom.
  for (int i = 0; i < 5; ++i) page.push_back(word("body", 72, 600 - 12 * i, 20));
  page.push_back(word("Subjective", 72, 700, 60, 14));
  page.push_back(word("Objective", 72, 660, 60, 11));
  EXPECT_EQ(plain(pdfLines({page})),
            (std::vector<Line>{{"Subjective", kHeading}, {""}, {"Objective"}, {""},
                               {"body"}, {"body"}, {"body"}, {"body"}, {"body"}, {""}}));
}

// "Assessment:" is bold but shares its baseline with a regular fragment, so the joined row gets no
// hint. The names also cover a subset prefix, a "BoldMT" ending and "Semibold".
TEST(PdfLinesTest, BoldFontsMarkWholeRowsOnly) {
  PdfPage page = {word("Plan:", 72, 700, 25, 10, "BAAAAA+Arial-BoldMT"),
                  word("Assessment:", 72, 688, 55, 10, "CAAAAA+Helvetica-Bold"),
                  word("improving", 130, 688, 45, 10, "Helvetica"),
                  word("Goals", 72, 676, 25, 10, "Lato-Semibold")};
  EXPECT_EQ(plain(pdfLines({page})),
            (std::vector<Line>{{"Plan:", kBold}, {"Assessment: improving"}, {"Goals", kBold}, {""}}));
}

TEST(PdfLinesTest, WideRowSpacingGivesABlankLine) {
  // From 700 to 675 is 2.5 heights and yields a blank line; from 675 to 663 is 1.2 heights and
  // does not.
  const auto lines = pdfLines({{word("First", 72, 700, 30), word("Second", 72, 675, 30),
                                word("Third", 72, 663, 30)}});
  EXPECT_EQ(plain(lines), (std::vector<Line>{{"First"}, {""}, {"Second"}, {"Third"}, {""}}));
}

TEST(PdfLinesTest, EveryPageEndsWithABlankLine) {
  // The empty middle page adds a blank line of its own, hence two in a row between the texts.
  const auto lines = pdfLines({{word("Page one", 72, 700, 40)}, {}, {word("Page three", 72, 700, 40)}});
  EXPECT_EQ(plain(lines), (std::vector<Line>{{"Page one"}, {""}, {""}, {"Page three"}, {""}}));
}

TEST(PdfLinesTest, WhiteSpaceFragmentsNeitherStartRowsNorLeaveTrailingSpace) {
  // The first space sits 20 points above the text and would become a row of its own if it counted.
  // The last starts at 72 + 40 = 112, right where the text ends.
  const auto lines = pdfLines({{word(" ", 72, 720, 3), word("Pain 3/10", 72, 700, 40),
                                word("  ", 112, 700, 5)}});
  EXPECT_EQ(plain(lines), (std::vector<Line>{{"Pain 3/10"}, {""}}));
}

TEST(MergeWrappedLinesTest, UnwrapsOnlyPlainContinuations) {
  // Long enough to count as a wrapped line, so each case below differs from a joinable pair in one
  // respect.
  const std::string a(65, 'a');
  const std::string para1 = "Patient reports gradual improvement in neck pain since the last visit and";
  const std::string para2 = "tolerates sitting for thirty minutes at work without an increase of her";
  const std::string para3 = "symptoms.";
  EXPECT_EQ(plain(mergeWrappedLines({{para1}, {para2}, {para3}})),
            (std::vector<Line>{{para1 + " " + para2 + " " + para3}}));
  struct Case {
    const char* why;
    std::vector<ExtractedLine> lines;
    // Lines left after merging: 2 means the pair stayed apart, 1 that it was joined.
    size_t count;
  };
  const std::vector<Case> cases = {
      {"capital letter", {{a}, {"Next sentence"}}, 2},
      {"previous ends with a period", {{a + "."}, {"then more"}}, 2},
      {"previous ends with a colon", {{a + ":"}, {"then more"}}, 2},
      {"previous is short", {{"short line"}, {"then more"}}, 2},
      {"list mark", {{a}, {"1. cervical"}}, 2},
      {"bullet", {{a}, {"- cervical"}}, 2},
      {"hinted", {{a}, {"cervical", kBold}}, 2},
      {"blank", {{a}, {""}}, 2},
      {"digit", {{a}, {"30 degrees"}}, 1},
      {"parenthesis", {{a}, {"(left)"}}, 1},
      {"previous hinted keeps its hint", {{a, kBold}, {"and more"}}, 1},
  };
  for (const Case& c : cases) {
    const auto merged = mergeWrappedLines(c.lines);
    EXPECT_EQ(merged.size(), c.count) << c.why;
    // A merged line takes its hint from the first line, which matters in the last case, where
    // kBold must survive.
    EXPECT_EQ(merged[0].hint, c.lines[0].hint) << c.why;
  }
}

TEST(MergeWrappedLinesTest, CountsCharactersNotBytes) {
  // 31 two-byte letters: 62 bytes but only 31 characters, too short to continue.
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "\u00E9";
  EXPECT_EQ(mergeWrappedLines({{accented}, {"more"}}).size(), 2u);
}

TEST(DecodeEntitiesTest, References) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Names match in either case, and a name outside the supported set stays as written, even
  // &copy;. A surrogate such as D800 is replaced instead of failing.
  const Case cases[] = {
      {"a &amp; b &LT;c&gt; &quot;x&quot; &apos;", "a & b <c> \"x\" '"},
      {"&#65;&#x42;&#X43;&#x1F600;", "ABC\U0001F600"},
      {"x&nbsp;y", "x y"},
      {"&copy; &unknown; & amp;", "&copy; &unknown; & amp;"},
      {"&#xD800;", "\uFFFD"},
  };
  for (const Case& c : cases) {
    auto decoded = decodeEntities(c.in);
    ASSERT_TRUE(decoded.ok()) << c.in;
    EXPECT_EQ(*decoded, c.out) << c.in;
  }
  // 0x110000 is one past the last Unicode code point, 0x10FFFF. The second number does not fit in
  // 64 bits, so it must fail rather than wrap round to some valid character.
  EXPECT_FALSE(decodeEntities("&#x110000;").ok());
  EXPECT_FALSE(decodeEntities("&#99999999999999999999999;").ok());
}

TEST(HtmlLinesTest, ElementsBecomeHintedLines) {
  const char* html =
      "<h2>Subjective</h2>"
      "<p><strong>Chief complaint:</strong> </p>"
      "<p><strong>Pain</strong> 3/10 &amp; <em>improving</em></p>"
      "<ul><li>Cervical ROM</li><li>Heat</li></ul>"
      "<p>Line one<br />Line two</p>"
      "<p></p>"
      "<table><tr><th>Motion</th><th>Degrees</th></tr><tr><td><p>Flexion</p></td>"
      "<td><p>40&nbsp;deg</p></td></tr></table>"
      "<p><b>Bold<br>break</b></p>";
  auto lines = htmlLines(html);
  ASSERT_TRUE(lines.ok());
  // Bold counts only when it covers the whole line: "Chief complaint:" has it despite the trailing
  // space, "Pain 3/10" does not, and both halves around the <br> keep it. Table cells are joined
  // by four spaces, and a paragraph inside a cell does not split the row.
  EXPECT_EQ(plain(*lines),
            (std::vector<Line>{{"Subjective", kHeading}, {"Chief complaint:", kBold},
                               {"Pain 3/10 & improving"}, {"Cervical ROM", kList},
                               {"Heat", kList}, {"Line one"}, {"Line two"}, {""}, {""},
                               {"Motion    Degrees"}, {"Flexion    40 deg"},
                               {"Bold", kBold}, {"break", kBold}}));
  // 1114112 is 0x110000 in decimal: a bad reference fails the whole conversion.
  EXPECT_FALSE(htmlLines("<p>&#1114112;</p>").ok());
}

TEST(JoinLinesTest, ListItemsGetADash) {
  // Only kList adds a mark; a heading is written as bare text. Newlines go between lines, with
  // none after the last.
  EXPECT_EQ(joinLines({{"Plan", kHeading}, {"Heat", kList}, {""}, {"Return in 1 wk"}}),
            "Plan\n- Heat\n\nReturn in 1 wk");
  EXPECT_EQ(joinLines({}), "");
}

}  // namespace
}  // namespace quillon
