/*
 * Tests the note renderer from the text helpers up to whole documents. The first groups call the
 * character replacement, word wrap and width functions directly; the rest render a NoteDocument to
 * bytes, store them in a temporary file and read it back with pdfinfo and pdftotext, which must be
 * installed. Layout is judged by page counts, by the text of single pages and by the position of
 * words in points. Several expected values therefore depend on the renderer's margins, line
 * heights and fonts, and must change along with them.
 */
#include "core/output/note_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/common/utf8.h"
#include "tests/output/note_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// ---------------------------------------------------------------------------------------
// Reading the produced PDF back with poppler's command-line tools.

struct Probe {
  // Stays -1 when the command could not be started; otherwise it is the wait status from pclose,
  // where 0 means a normal exit with code 0.
  int status = -1;
  std::string output;
};

// Error output is merged into the result, so poppler's complaints about a damaged file can be
// searched like ordinary text. The command goes through a shell, which is why callers put the path
// in quotes.
Probe run(const std::string& command) {
  Probe probe;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return probe;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) probe.output.append(buffer, n);
  // Waits for the command to end, so the status is final once the pipe has been read to its end.
  probe.status = pclose(pipe);
  return probe;
}

// Owns one temporary file for as long as the object lives. Results are returned by value, so they
// stay usable after the file is gone, even when the PdfFile was only a temporary in an expression.
class PdfFile {
 public:
  explicit PdfFile(const std::string& bytes) {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for several files within one process.
    static int counter = 0;
    path_ = (fs::temp_directory_path() /
             ("quillon-note-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pdf"))
                .string();
    // The stream is a temporary that closes at the end of this statement, so all bytes are written
    // out before a poppler tool opens the file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~PdfFile() { fs::remove(path_); }

  Probe info() const { return run("pdfinfo '" + path_ + "'"); }
  int pages() const {
    std::smatch m;
    // The match refers into the searched string, so the output has to be held in a variable that
    // outlives it. A missing page count gives -1, which no test accepts as a number of pages.
    const std::string text = info().output;
    return std::regex_search(text, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
  }
  // The name becomes part of the regular expression, so characters with a special meaning there
  // would need escaping. The value runs to the end of its line; an absent field gives an empty
  // string.
  std::string infoField(const std::string& name) const {
    std::smatch m;
    const std::string text = info().output;
    return std::regex_search(text, m, std::regex(name + R"(:\s+([^\n]*))")) ? m[1].str() : "";
  }
  std::string text(int page = 0) const {
    // Page 0 reads the whole document. Any positive number is passed as both first and last page,
    // so page 2 becomes "-f 2 -l 2".
    std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run("pdftotext -layout" + range + " '" + path_ + "' -").output;
  }

  struct Word {
    int page;
    double x_min, y_min, x_max, y_max;  // top-left origin, as poppler reports
    std::string text;
  };
  // Words carry no page number of their own in this output. The pattern therefore also matches the
  // start of each page tag, and every word gets the number of page tags seen before it, counting
  // from 1. Entities in the word text are not decoded.
  std::vector<Word> words() const {
    const std::string html = run("pdftotext -bbox '" + path_ + "' -").output;
    std::vector<Word> result;
    int page = 0;
    static const std::regex token(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), token); it != std::sregex_iterator();
         ++it) {
      const std::smatch& m = *it;
      if (m[0].str() == "<page ") {
        ++page;
        continue;
      }
      result.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                        m[5].str()});
    }
    return result;
  }

 private:
  std::string path_;
};

// Uses EXPECT because an ASSERT can't leave a function that returns a value. On failure the caller
// gets an empty string, and the error message is only read when there is an error.
std::string render(const NoteDocument& doc) {
  Result<std::string> pdf = renderNotePdf(doc);
  EXPECT_TRUE(pdf.ok()) << (pdf.ok() ? "" : pdf.error().message);
  return pdf.ok() ? *pdf : std::string();
}

NoteDocument threePageNote() {
  return testing::loadNoteDocument(std::string(QUILLON_TEST_DATA) + "/output/three_page_note.json");
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------------------
// Safe text

TEST(PdfSafeTextTest, ReplacesWhatTheFontsCannotShowAndDropsTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Pt\u2019s \u2018knee\u2019", "Pt's 'knee'"},
      {"\u201Ceasier now\u201D", "\"easier now\""},
      {"22 \u2192 26, 26 \u2190 22", "22 -> 26, 26 <- 22"},
      {"pain \u2191 then \u2193", "pain up then down"},
      {"\u2265 5 and \u2264 2", ">= 5 and <= 2"},
      {"a\u00A0b", "a b"},
      {"\u22125\u00B0", "-5\u00B0"},
      // Kept as they are: Latin-1, the dashes, bullet, ellipsis, euro, tab and line breaks.
      {"45\u00B0 \u00B7 caf\u00E9 \u00BD", "45\u00B0 \u00B7 caf\u00E9 \u00BD"},
      {"a\u2013b\u2014c \u2022 d\u2026 \u20AC5", "a\u2013b\u2014c \u2022 d\u2026 \u20AC5"},
      {"a\tb\r\nc", "a\tb\r\nc"},
      // Vanish without a trace.
      {"\u03B1-angle", "-angle"},
      {"ok \U0001F44D", "ok "},
      {"\u05E9\u05DC\u05D5\u05DD x", " x"},
      {"a\x01\x1F\x7F\u0085b", "ab"},
      {"x\u200By\uFEFF", "xy"},
      {"bad \xC3 byte \xFF", "bad  byte "},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfSafeText(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------------------
// Word wrap

TEST(WrapTextTest, ContinuationLinesHangUnderTheTextNotTheMark) {
  const std::string long_text = repeat("extension with end range pain ", 12);
  // The indent has one space per character of the mark, not per byte: the bullet takes three bytes
  // in UTF-8, yet with its space it gives an indent of two. Leading spaces before the mark count
  // as well, so "  * " gives four.
  const struct {
    std::string prefix;
    std::string indent;
  } cases[] = {
      {"- ", "  "}, {"1. ", "   "}, {"12) ", "    "}, {"\u2022 ", "  "}, {"  * ", "    "},
      {"\u2013  ", "   "}, {"", ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines =
        wrapText(c.prefix + long_text, PdfFont::kTimesRoman, 11);
    // Without a second line the loop below would check nothing and pass.
    ASSERT_GE(lines.size(), 2u) << c.prefix;
    EXPECT_EQ(lines[0].substr(0, c.prefix.size()), c.prefix);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, c.indent.size()), c.indent) << c.prefix << "|" << lines[i];
      // The first character after the indent must belong to a word, so an indent that is too deep
      // fails as well as one that is too shallow.
      EXPECT_NE(lines[i][c.indent.size()], ' ') << c.prefix << "|" << lines[i];
    }
  }
}

TEST(WrapTextTest, FillsEachLineAsFarAsTheColumnAllows) {
  const std::string text = repeat("Patient tolerated treatment well today. ", 20);
  const std::vector<std::string> lines = wrapText(text, PdfFont::kTimesRoman, 11);
  ASSERT_GE(lines.size(), 3u);
  // The last line is left out, because it is short for lack of text and has no following word to
  // measure.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(textWidth(lines[i], PdfFont::kTimesRoman, 11), kColumnWidth);
    // The next line's first word would not have fitted.
    const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
    EXPECT_GT(textWidth(lines[i] + " " + next_word, PdfFont::kTimesRoman, 11), kColumnWidth);
  }
  // Words are never lost or reordered.
  std::string joined;
  // The source has single spaces and ends with one, so adding a space after each wrapped line must
  // give it back exactly.
  for (const auto& line : lines) joined += line + " ";
  EXPECT_EQ(joined, text);
}

TEST(WrapTextTest, LinesBlankLinesAndWhiteSpace) {
  // Empty text gives one empty line, not an empty list, so a blank line in a body still takes up
  // its place on the page.
  EXPECT_EQ(wrapText("", PdfFont::kTimesRoman, 11), std::vector<std::string>{""});
  EXPECT_EQ(wrapText("a\n\nb", PdfFont::kTimesRoman, 11),
            (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(wrapText("  a \t  b  \r", PdfFont::kTimesRoman, 11), std::vector<std::string>{"a b"});
  // The tab between a mark and its text is kept, whereas white space inside ordinary text shrinks
  // to one space, as in the line above.
  EXPECT_EQ(wrapText("-\tx", PdfFont::kTimesRoman, 11), std::vector<std::string>{"-\tx"});
  // A mark without text after it is not a list item; "123." is not a list number.
  EXPECT_EQ(wrapText("- ", PdfFont::kTimesRoman, 11), std::vector<std::string>{"- "});
  EXPECT_EQ(wrapText("123. x", PdfFont::kTimesRoman, 11), std::vector<std::string>{"123. x"});
}

// A header laid out with gaps between its fields keeps them, however the line wraps; only the
// gap where it wraps goes.
TEST(WrapTextTest, AHeaderKeepsTheGapsBetweenItsFields) {
  const std::string header = "Patient: Liesel Brannock    DOB: 03/14/1979\tMRN: 20417";
  // The four spaces survive, while the tab comes out as a single space.
  EXPECT_EQ(wrapText(header, PdfFont::kTimesRoman, 11, kColumnWidth, /*keepGaps=*/true),
            std::vector<std::string>{"Patient: Liesel Brannock    DOB: 03/14/1979 MRN: 20417"});
  EXPECT_EQ(wrapText("  a    b  ", PdfFont::kTimesRoman, 11, kColumnWidth, true),
            std::vector<std::string>{"a    b"});
  // The width of 80 points is far less than this header needs, which forces a wrap; the gap at the
  // break must not show up at either end of a line.
  const std::vector<std::string> narrow =
      wrapText("Patient: Liesel    DOB: 03/14/1979", PdfFont::kTimesRoman, 11, 80, true);
  ASSERT_GE(narrow.size(), 2u);
  for (const std::string& line : narrow) {
    EXPECT_LE(textWidth(line, PdfFont::kTimesRoman, 11), 80.0) << line;
    EXPECT_NE(line.front(), ' ') << line;
    EXPECT_NE(line.back(), ' ') << line;
  }
}

TEST(WrapTextTest, AWordWiderThanTheColumnIsBrokenInsteadOfRunningOffThePage) {
  const std::string word(2000, 'W');
  // The three texts put the long word at the start, behind a list mark and among short words,
  // since each case reaches the breaking step with a different amount of the line already used.
  for (const std::string& text : {word, "- " + word, "short words then " + word + " and after"}) {
    const std::vector<std::string> lines = wrapText(text, PdfFont::kTimesBold, 11.5);
    std::string rebuilt;
    for (const std::string& line : lines) {
      EXPECT_LE(textWidth(line, PdfFont::kTimesBold, 11.5), kColumnWidth) << line;
      rebuilt += line;
    }
    // Counting the letter ignores the indents and spaces that wrapping adds or removes. None of
    // the surrounding words has a capital W.
    EXPECT_EQ(std::count(rebuilt.begin(), rebuilt.end(), 'W'), 2000);
  }
  // The mark stays with the start of the word rather than standing alone on a line.
  EXPECT_EQ(wrapText("- " + word, PdfFont::kTimesRoman, 11)[0].substr(0, 3), "- W");
}

TEST(TextWidthTest, SumsStandardGlyphWidthsWithoutKerning) {
  // Times-Roman: A 722, V 722 (no AV kerning pair applied), space 250; Helvetica: space 278.
  EXPECT_DOUBLE_EQ(textWidth("AV", PdfFont::kTimesRoman, 10), 14.44);
  // Widths are in thousandths of the font size: 722 + 250 + 722 = 1694, times 10 / 1000, is 16.94.
  EXPECT_DOUBLE_EQ(textWidth("A V", PdfFont::kTimesRoman, 10), 16.94);
  EXPECT_DOUBLE_EQ(textWidth(" ", PdfFont::kHelvetica, 8), 2.224);
  EXPECT_DOUBLE_EQ(textWidth("\t", PdfFont::kTimesRoman, 10), textWidth(" ", PdfFont::kTimesRoman, 10));
  EXPECT_DOUBLE_EQ(textWidth("a\r\n", PdfFont::kTimesRoman, 10), textWidth("a", PdfFont::kTimesRoman, 10));
}

// ---------------------------------------------------------------------------------------
// Layout

TEST(RenderNotePdfTest, ThreePageNoteCarriesFootersAndDocumentInformation) {
  const NoteDocument doc = threePageNote();
  const std::string bytes = render(doc);
  PdfFile pdf(bytes);
  ASSERT_EQ(pdf.pages(), 3) << pdf.info().output;
  // The title is the left part of the footer without the synthetic mark or product name.
  EXPECT_EQ(pdf.infoField("Title"), "Margaret O'Donnell \u00B7 March 14, 2026");
  EXPECT_EQ(pdf.infoField("Creator"), "Quillon \u2014 Powered by Velmora");
  EXPECT_EQ(pdf.infoField("Producer"), "Quillon");
  EXPECT_EQ(pdf.infoField("Page size"), "612 x 792 pts (letter)");
  // Pages are read one at a time, as a search through the whole text could not tell a footer on
  // every page from one that appears only once.
  for (int page = 1; page <= 3; ++page) {
    const std::string text = pdf.text(page);
    EXPECT_THAT(text, HasSubstr("Page " + std::to_string(page) + " of 3 \u00B7 Powered by Velmora"));
    EXPECT_THAT(text, HasSubstr("Margaret O'Donnell \u00B7 March 14, 2026 \u00B7 Quillon"));
    EXPECT_THAT(text, Not(HasSubstr("Synthetic records")));
  }
  const std::string all = pdf.text();
  EXPECT_THAT(all, HasSubstr("pain -> improved from 35\u00B0"));
  EXPECT_THAT(all, HasSubstr("Plan for next visit (approved)"));
  EXPECT_THAT(all, HasSubstr("content fingerprint 9f2c4e1ab37d5608"));
  // The "Other" section has a blank body and is left out, heading included.
  EXPECT_THAT(all, Not(HasSubstr("Other")));
  // Rendering is pure: the same document gives the same bytes.
  EXPECT_EQ(render(doc), bytes);
  // Compressed: a three-page note stays small.
  EXPECT_LT(bytes.size(), 12000u);
}

TEST(RenderNotePdfTest, FooterEndsAtTheRightMarginAndNothingPassesIt) {
  NoteDocument doc = threePageNote();
  // The added word of 300 capitals is wider than the column and must be broken, and the many short
  // words after it must wrap; either could cross the margin.
  doc.sections[0].body += "\n" + std::string(300, 'M') + " " + repeat("tail ", 60);
  PdfFile pdf(render(doc));
  int footers = 0;
  for (const PdfFile::Word& w : pdf.words()) {
    // The text column runs from 64 to 548 points, leaving 64 on either side of a page 612 wide.
    // The small allowance is for rounding in the reported positions.
    EXPECT_LE(w.x_max, 548.3) << w.text << " on page " << w.page;
    EXPECT_GE(w.x_min, 63.9) << w.text;
    // This is the last word of the footer, so its right edge shows the alignment, and counting it
    // shows that each page has exactly one.
    if (w.text == "Velmora") {
      ++footers;
      EXPECT_NEAR(w.x_max, 548, 0.3);
    }
  }
  EXPECT_EQ(footers, pdf.pages());
}

TEST(RenderNotePdfTest, BlankLineInABodyStillMovesTheCursor) {
  NoteDocument doc;
  doc.sections = {{"Subjective", "first\n\nthird"}};
  PdfFile pdf(render(doc));
  double first = 0, third = 0;
  for (const PdfFile::Word& w : pdf.words()) {
    if (w.text == "first") first = w.y_max;
    if (w.text == "third") third = w.y_max;
  }
  // Both words are set in the same font, so the distance between their lower edges is the distance
  // between their lines: two steps of 14.5, or 29 points.
  EXPECT_NEAR(third - first, 2 * 14.5, 0.01);
}

TEST(RenderNotePdfTest, BlankSectionsAreLeftOutAndEmptyPartsDrawNothing) {
  NoteDocument doc;
  doc.header = {"Clinic"};
  // Three kinds of blank are covered: no text at all, mixed white space with a line break, and
  // plain spaces.
  doc.sections = {{"Subjective", ""}, {"Objective", " \n\t "}, {"Plan", "   "}};
  doc.signoff = {"D. Reyes, PT"};
  doc.footLeft = "Jane Roe \u00B7 2026-03-14";
  doc.finalizedLine = "Draft \u2014 not finalized";
  PdfFile pdf(render(doc));
  const std::string text = pdf.text();
  EXPECT_EQ(pdf.pages(), 1);
  for (const char* heading : {"Subjective", "Objective", "Plan"}) {
    EXPECT_THAT(text, Not(HasSubstr(heading)));
  }
  EXPECT_THAT(text, HasSubstr("Clinic"));
  EXPECT_THAT(text, HasSubstr("D. Reyes, PT"));
  EXPECT_THAT(text, HasSubstr("Draft \u2014 not finalized"));

  // An empty document is still a valid one-page PDF with its rule and footer.
  PdfFile empty(render(NoteDocument{}));
  EXPECT_EQ(empty.pages(), 1);
  EXPECT_THAT(empty.text(), HasSubstr("Page 1 of 1"));
}

TEST(RenderNotePdfTest, SyntheticFooterAndEmptyFinalizedLine) {
  NoteDocument doc;
  doc.sections = {{"Subjective", "Feels better."}};
  doc.footLeft = "Sam Sample \u00B7 2026-03-14";
  doc.synthetic = true;
  // Present but empty, which is a different state from not set; rendering must still succeed.
  doc.finalizedLine = "";
  const std::string text = PdfFile(render(doc)).text();
  EXPECT_THAT(text, HasSubstr("Sam Sample \u00B7 2026-03-14 \u00B7 Synthetic records \u00B7 Quillon"));
}

TEST(RenderNotePdfTest, SectionStartsOnTheNextPageRatherThanLeaveItsHeadingAlone) {
  // Header rule leaves the cursor at 710; a heading (16.5), 39 body lines (14.5 each) and the
  // section gap (9) leave it at 119: the next heading would fit, its first body line would not.
  NoteDocument doc;
  std::string body;
  // The break goes before each line except the first, because one at the end would add a blank
  // line and upset the count of 39.
  for (int i = 1; i <= 39; ++i) body += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  doc.sections = {{"First", body}, {"Second", "after the break"}};
  PdfFile pdf(render(doc));
  ASSERT_EQ(pdf.pages(), 2);
  EXPECT_THAT(pdf.text(1), HasSubstr("line 39"));
  EXPECT_THAT(pdf.text(1), Not(HasSubstr("Second")));
  EXPECT_THAT(pdf.text(2), HasSubstr("Second"));

  // One body line fewer: the cursor is at 133.5, so the heading and the body both fit.
  body = body.substr(0, body.rfind('\n'));
  // From 133.5 the heading and one body line bring the cursor down to 102.5, which is still
  // allowed. In the first case they would have brought it to 88, so the page's lower limit lies
  // between those two values.
  doc.sections[0].body = body;
  EXPECT_EQ(PdfFile(render(doc)).pages(), 1);
}

TEST(RenderNotePdfTest, LongFooterNameIsShortenedInsteadOfCoveringThePageNumber) {
  NoteDocument doc;
  doc.sections = {{"S", "x"}};
  doc.footLeft = repeat("Bartholomew ", 30) + "\u00B7 2026-03-14";
  doc.synthetic = true;
  PdfFile pdf(render(doc));
  // Starts far to the right, so footer words read before "Page" all count as left-hand text.
  double left_end = 0, right_start = 1e9;
  for (const PdfFile::Word& w : pdf.words()) {
    // The page is 792 points high, so only words in its lowest 42 points are considered.
    if (w.y_min > 750) {  // footer words, top-left origin
      if (w.text == "Page") right_start = w.x_min;
      else if (w.x_max < right_start) left_end = std::max(left_end, w.x_max);
    }
  }
  EXPECT_LT(left_end, right_start);
  // If "Page" were missing, right_start would keep its large start value and the comparison above
  // would pass; this check rules that out.
  EXPECT_THAT(pdf.text(), HasSubstr("Page 1 of 1"));
  // The cut comes at the end of the name and date, so the synthetic mark and product name are
  // still printed in full after the ellipsis.
  EXPECT_THAT(pdf.text(), HasSubstr("\u2026 \u00B7 Synthetic records \u00B7 Quillon"));
  // The document title keeps the whole name.
  EXPECT_THAT(pdf.infoField("Title"), HasSubstr("2026-03-14"));
}

TEST(RenderNotePdfTest, HostileTextAlwaysGivesAValidPdf) {
  std::string many_lines;
  for (int i = 0; i < 5000; ++i) many_lines += "- line " + std::to_string(i) + " of the note\n";
  std::string controls;
  // Collects the control characters below the space except tab, line feed and carriage return,
  // which have a meaning in note text. The zero byte is among them, so the text has to stay in a
  // std::string with its own length.
  for (int c = 0; c < 0x20; ++c) {
    if (c != '\t' && c != '\n' && c != '\r') controls += static_cast<char>(c);
  }
  controls += std::string("\x7F\xC2\x80\xC2\x9F", 5);
  // The expected text is what must remain after unprintable characters are dropped and white space
  // is collapsed: the emoji between "Pain" and "better" vanish, and the spaces on both sides
  // become one.
  const struct {
    const char* name;
    std::string body;
    std::string must_show;
  } cases[] = {
      {"5000 lines", many_lines, "line 4999 of the note"},
      {"2000-character word", std::string(2000, 'x'), "xxxxxxxxxx"},
      {"emoji", "Pain \U0001F62D\U0001F44D\U0001F3FD better \u2764\uFE0F", "Pain better"},
      {"Greek", "\u0391\u03B8\u03AE\u03BD\u03B1 \u03B3\u03CC\u03BD\u03B1\u03C4\u03BF ROM 45\u00B0", "ROM 45\u00B0"},
      {"right to left", "\u202E\u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD\u202C ok", "ok"},
      {"control characters", "a" + controls + "b", "ab"},
      {"invalid UTF-8", "knee \xC3\x28 \xF0\x28\x8C\xBC flexion", "flexion"},
      {"tabs and CR", "\t- item\r\n\t\tdeep\r\n", "item"},
      // Lines the PDF library would refuse if drawn as given (over 64 KiB).
      {"huge indent", std::string(70000, ' ') + "- item", "- item"},
      {"huge title", std::string(70000, 'T') + " end", "end"},
  };
  for (const auto& c : cases) {
    NoteDocument doc;
    doc.header = {c.body.substr(0, 300)};
    doc.sections = {{c.body.substr(0, 200), c.body}};
    doc.signoff = {c.body.substr(0, 100)};
    // The 5000 lines, the huge indent and the huge title each exceed 70000 bytes and go into the
    // footer whole; the other cases give it at most 120 bytes.
    doc.footLeft = c.body.size() > 70000 ? c.body : c.body.substr(0, 120);
    doc.appendix = std::vector<NoteAppendixBlock>{{"Plan", {c.body.substr(0, 500)}}};
    Result<std::string> bytes = renderNotePdf(doc);
    // A failure here ends the test, as there would be no bytes to read. The checks below let the
    // remaining cases run.
    ASSERT_TRUE(bytes.ok()) << c.name;
    PdfFile pdf(*bytes);
    const Probe info = pdf.info();
    EXPECT_EQ(info.status, 0) << c.name << "\n" << info.output;
    // Poppler can repair a damaged file and still exit with 0, so its messages are searched as
    // well as its status.
    EXPECT_THAT(info.output, Not(HasSubstr("Syntax Error"))) << c.name;
    EXPECT_THAT(pdf.text(), HasSubstr(c.must_show)) << c.name;
  }
}

TEST(RenderNotePdfTest, ManyPagesNumberedToTheEnd) {
  NoteDocument doc;
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "Line " + std::to_string(i) + "\n";
  doc.sections = {{"Flowsheet", body}};
  PdfFile pdf(render(doc));
  const int pages = pdf.pages();
  // This also stops the test when the page count could not be read and is -1, which text() would
  // otherwise treat as a request for the whole document.
  ASSERT_GT(pages, 100);
  const std::string last = pdf.text(pages);
  // The total has to be known on every page, so this also checks that it agrees with the number of
  // pages really produced.
  EXPECT_THAT(last, HasSubstr("Page " + std::to_string(pages) + " of " + std::to_string(pages)));
  EXPECT_THAT(last, HasSubstr("Line 4999"));
}

}  // namespace
}  // namespace quillon
