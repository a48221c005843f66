// Whole files through extractDocument: PDFs written with libharu and Word files zipped from
// XML, including the damaged, protected and hostile ones a clinician's folder can hold.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/intake/extract.h"
#include "core/intake/note_files.h"
#include "fixtures.h"
#include "tests/intake/lines.h"
#include "tests/tools/hostile_files.h"
#include "tests/tools/resident_memory.h"

// Fontconfig, asked by the PDF library for a stand-in of a font the file does not embed, keeps a
// few hundred bytes for the life of the process; that is its own and not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quillon {
namespace {

using testing::kBold;
using testing::kHeading;
using testing::kList;
using testing::Line;

using testing::makeDocx;
using testing::makePdf;
using testing::makeZip;
using testing::PdfOptions;
using testing::PdfWord;

std::vector<Line> extract(const std::string& name, const std::string& bytes) {
  DocumentLibraries libraries;
  auto document = extractDocument(name, bytes, libraries);
  EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().message);
  std::vector<Line> out;
  if (!document.ok()) return out;
  for (const auto& line : document->lines) out.push_back({line.text, line.hint});
  return out;
}

std::string failure(const std::string& name, const std::string& bytes) {
  DocumentLibraries libraries;
  auto document = extractDocument(name, bytes, libraries);
  return document.ok() ? "(no failure)" : document.error().message;
}

TEST(NoteFileExtension, TheEndingsOfNoteFilesInAnyCase) {
  for (const char* name : {"visit.pdf", "VISIT.PDF", "a.b.docx", "n.txt", "n.Text", "n.md", ".pdf"})
    EXPECT_TRUE(hasNoteFileExtension(name)) << name;
  for (const char* name : {"visit.doc", "pdf", "visit.pdf.bak", "visit", "notes.txt/"})
    EXPECT_FALSE(hasNoteFileExtension(name)) << name;
}

TEST(PdfFileTest, RebuildsANoteFromWords) {
  // Words as a PDF printer places them: one text object per word.
  const std::vector<PdfWord> page = {
      {72, 716, "Subjective", 14, "Helvetica-Bold"},
      {72, 700, "Pt"},
      {84.7, 700, "reports"},
      {121.4, 700, "neck"},
      {145.9, 700, "pain."},
      {72, 688, "Plan:", 10, "Helvetica-Bold"},
      {72, 660, "Cervical"},
      {160, 660, "40"},
  };
  EXPECT_EQ(extract("note.pdf", makePdf({page, {{72, 720, "Second page"}}})),
            (std::vector<Line>{{"Subjective", kHeading}, {"Pt reports neck pain."},
                               {"Plan:", kBold}, {""}, {"Cervical    40"}, {""},
                               {"Second page"}, {""}}));
}

TEST(PdfFileTest, ReadsAPdfWhateverItsName) {
  const std::string pdf = makePdf({{{72, 700, "Hello"}}});
  EXPECT_EQ(extract("notes.txt", pdf), (std::vector<Line>{{"Hello"}, {""}}));
}

TEST(PdfFileTest, ScannedPagesGiveOneBlankLineEach) {
  PdfOptions scanned;
  scanned.image_only = true;
  EXPECT_EQ(extract("scan.pdf", makePdf({{}, {}, {}}, scanned)),
            (std::vector<Line>{{""}, {""}, {""}}));
}

TEST(PdfFileTest, TwoHundredPages) {
  std::vector<std::vector<PdfWord>> pages;
  for (int i = 0; i < 200; ++i) {
    pages.push_back({{72, 716, "Visit " + std::to_string(i + 1), 14},
                     {72, 700, "Pain 3/10"},
                     {72, 688, "ROM 40"}});
  }
  const auto lines = extract("long.pdf", makePdf(pages));
  ASSERT_EQ(lines.size(), 800u);
  EXPECT_EQ(lines[796], (Line{"Visit 200", kHeading}));
}

TEST(PdfFileTest, UnreadableFilesFailWithAMessage) {
  PdfOptions locked;
  locked.encrypted = true;
  const std::string good = makePdf({{{72, 700, "Private"}}});
  EXPECT_EQ(failure("locked.pdf", makePdf({{{72, 700, "Private"}}}, locked)),
            "The PDF is protected by a password and cannot be read.");
  EXPECT_EQ(failure("empty.pdf", ""), "The file is empty.");
  EXPECT_EQ(failure("junk.pdf", "%PDF-1.4\nthis is not a pdf at all"),
            "The file is not a readable PDF (it may be damaged or incomplete).");
  // Cut anywhere, a file gives lines or one message and never brings the reader down.
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 40, good.size() - 1}) {
    DocumentLibraries libraries;
    auto result = extractDocument("cut.pdf", good.substr(0, cut), libraries);
    if (!result.ok()) {
      EXPECT_FALSE(result.error().message.empty()) << cut;
    }
  }
}

TEST(TextFileTest, ZeroBytesIsOneBlankLine) {
  EXPECT_EQ(extract("empty.txt", ""), (std::vector<Line>{{""}}));
}

TEST(TextFileTest, Latin1NoteReadsAsText) {
  EXPECT_EQ(extract("old.txt", "Pt \xE9nerg\xE9tique\r\n\tROM 40\xB0\r\n"),
            (std::vector<Line>{{"Pt \u00E9nerg\u00E9tique"}, {"    ROM 40\u00B0"}, {""}}));
}

// Paragraph helpers for Word bodies.
std::string para(const std::string& runs, const std::string& properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + runs + "</w:p>";
}
std::string run(const std::string& text, const std::string& properties = "") {
  return "<w:r>" + (properties.empty() ? "" : "<w:rPr>" + properties + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string style(const char* id) { return std::string("<w:pStyle w:val=\"") + id + "\"/>"; }
const std::string kBoldRun = "<w:b/>";
const std::string kListed = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";

TEST(WordFileTest, HintsFollowStylesNumberingAndBold) {
  const std::string body =
      para(run("Subjective"), style("Heading1")) +
      para(run("Derived heading"), style("ClinicHeading")) +
      para(run("Outline heading"), style("Outline2")) +
      para(run("Body text at outline level 9"), style("BodyOutline")) +
      para(run("Pain:", kBoldRun) + run(" ", "") + run("3/10", kBoldRun)) +
      para(run("Pain:", kBoldRun) + run(" 3/10")) +
      para(run("Label style"), style("Label")) +
      para(run("Turned off", "<w:b w:val=\"0\"/>"), style("Label")) +
      para(run("Strong style", "<w:rStyle w:val=\"Strong\"/>")) +
      para(run("Heat 10 min"), kListed) +
      para(run("Listed by style"), style("ListBullet")) +
      para(run("Numbering removed"), R"(<w:numPr><w:numId w:val="0"/></w:numPr>)") +
      para(run("Unknown numbering"), R"(<w:numPr><w:numId w:val="7"/></w:numPr>)");
  EXPECT_EQ(extract("note.docx", makeDocx(body)),
            (std::vector<Line>{{"Subjective", kHeading},
                               {"Derived heading", kHeading},
                               {"Outline heading", kHeading},
                               {"Body text at outline level 9"},
                               {"Pain: 3/10", kBold},
                               {"Pain: 3/10"},
                               {"Label style", kBold},
                               {"Turned off"},
                               {"Strong style", kBold},
                               {"Heat 10 min", kList},
                               {"Listed by style", kList},
                               {"Numbering removed"},
                               {"Unknown numbering"}}));
}

TEST(WordFileTest, BreaksTablesAndEmptyParagraphs) {
  const std::string row = "<w:tr><w:tc>" + para(run("Flexion")) + "</w:tc><w:tc>" +
                          para(run("40")) + para(run("deg")) + "</w:tc></w:tr>";
  const std::string merged = "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr>" + para("") +
                             "</w:tc><w:tc>" + para(run("50")) + "</w:tc></w:tr>";
  const std::string body =
      para(run("Line one") + "<w:r><w:br/><w:t>Line two</w:t></w:r>", style("Heading1")) +
      para("") + para(run(" ")) +
      "<w:tbl><w:tblPr/>" + row + merged + "</w:tbl>" +
      para(run("a&amp;b\u00A0&lt;c&gt;") + "<w:r><w:tab/><w:t>tabbed</w:t></w:r>") +
      para("<w:hyperlink r:id=\"x\" xmlns:r=\"r\">" + run("linked") + "</w:hyperlink>" +
           "<w:del><w:r><w:delText>deleted</w:delText></w:r></w:del>" +
           "<w:ins><w:r><w:t> inserted</w:t></w:r></w:ins>");
  const auto lines = extract("note.docx", makeDocx(body));
  EXPECT_EQ(lines, (std::vector<Line>{{"Line one", kHeading},
                                      {"Line two", kHeading},
                                      {""},
                                      {""},
                                      {""},
                                      {""},
                                      {"Flexion    40 deg"},
                                      {"50"},
                                      {"a&b <c>\ttabbed"},
                                      {"linked inserted"}}));
  std::vector<ExtractedLine> listed = {{"Heat", kList}};
  EXPECT_EQ(joinLines(listed), "- Heat");
}

TEST(WordFileTest, AgreesWithTheHtmlRoute) {
  // The same document as XML and as the HTML a converter would write for it.
  const std::string body = para(run("Assessment"), style("Heading1")) +
                           para(run("Improving", kBoldRun)) + para(run("Heat"), kListed) +
                           para("") + para(run("Sitting &lt;30 min") + "<w:r><w:br/></w:r>") +
                           "<w:tbl><w:tr><w:tc>" + para(run("A")) + "</w:tc><w:tc>" +
                           para(run("B")) + "</w:tc></w:tr></w:tbl>";
  const char* html =
      "<h1>Assessment</h1><p><strong>Improving</strong></p><ul><li>Heat</li></ul><p></p>"
      "<p>Sitting &lt;30 min<br /></p>"
      "<table><tr><td><p>A</p></td><td><p>B</p></td></tr></table>";
  auto from_html = htmlLines(html);
  ASSERT_TRUE(from_html.ok());
  std::vector<Line> expected;
  for (const auto& line : *from_html) expected.push_back({line.text, line.hint});
  EXPECT_EQ(extract("note.docx", makeDocx(body)), expected);
}

TEST(WordFileTest, DamagedAndHostileFilesFailWithAMessage) {
  const std::string damaged =
      "The file is not a readable Word (.docx) document (it may be damaged or incomplete).";
  const std::string good = makeDocx(para(run("Hello")));
  EXPECT_EQ(failure("empty.docx", ""), "The file is empty.");
  EXPECT_EQ(failure("text.docx", "just some text pretending"), damaged);
  EXPECT_EQ(failure("cut.docx", good.substr(0, good.size() / 2)), damaged);
  EXPECT_EQ(failure("other.docx", makeZip({{"hello.txt", "hi"}})),
            "The file is not a Word document: it has no word/document.xml.");
  EXPECT_EQ(failure("bad.docx", makeZip({{"word/document.xml", "<w:document><w:body><w:p>"}})),
            "The Word document is damaged: Start-end tags mismatch.");
  // A few kilobytes that would inflate to 60 MB.
  const std::string bomb =
      makeZip({{"word/document.xml", testing::documentXml(std::string(60u << 20, ' '))}});
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(failure("bomb.docx", bomb), testing::kWordPastBudget);
}

TEST(WordFileTest, DeepNestingDoesNotExhaustTheStack) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "<w:sdt><w:sdtContent>";
  body += para(run("deep"));
  for (int i = 0; i < 100000; ++i) body += "</w:sdtContent></w:sdt>";
  body += para(run("shallow"));
  EXPECT_EQ(extract("deep.docx", makeDocx(body)), (std::vector<Line>{{"shallow"}}));
}

// "&#0;" inside a run turned into a NUL that cut the run short: "Heart rate" lost its rate.
TEST(WordFileTest, ANullCharacterReferenceIsDroppedWithoutDroppingTheRun) {
  const std::string runs = "<w:r><w:t>Heart&#0; rate&#x00; 72&#X0;, BP 120/80 &amp;&#48;</w:t></w:r>";
  EXPECT_EQ(extract("note.docx", makeDocx(para(runs))),
            (std::vector<Line>{{"Heart rate 72, BP 120/80 &0"}}));
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine on purpose, so what the process holds says
// nothing about what the reader gave back.
constexpr bool kMemoryIsOurs = false;
#else
constexpr bool kMemoryIsOurs = true;
#endif

// A form that draws itself twice per level kept extraction busy for minutes (and under serve,
// pinned a worker past SIGTERM); a page of state saves took gigabytes. Each now fails alone
// with its budget message while the other files are read, and this process stays small.
TEST(PdfFileTest, ARunawayPdfEndsWithItsErrorAndTheOtherFilesAreRead) {
  DocumentLibraries libraries;
  const NoteFilesRead read = readNoteFiles(
      {{"self-calling.pdf", testing::formChainPdf()},
       {"note.txt", "SUBJECTIVE:\nPain 3/10.\n"},
       {"saves.pdf", testing::stateSavesPdf()},
       {"words.pdf", makePdf({{{72, 716, "Plan", 14}}})}},
      libraries);
  std::string names;
  for (const ExtractedDocument& note : read.notes) names += note.name + " ";
  ASSERT_EQ(read.notes.size(), 2u) << names;
  EXPECT_EQ(read.notes[0].name, "note.txt");
  EXPECT_EQ(read.notes[1].name, "words.pdf");
  const std::string message = ": " + testing::kPdfPastBudget;
  EXPECT_EQ(read.errors, (std::vector<std::string>{"self-calling.pdf" + message,
                                                   "saves.pdf" + message}));
  if (kMemoryIsOurs) {
    EXPECT_LT(testing::peakResidentBytes(), size_t{512} << 20);
  }
}

// Under serve, a 4 KB PDF stopped at its memory budget left that memory behind, about 513 MB a
// time: the budget measured resident memory, the allocator kept what the read freed, and the
// next read reused it unseen before growing by a budget of its own. Twenty refusals now end
// where the first began.
TEST(PdfFileTest, AStoppedPdfReadTwentyTimesLeavesItsMemoryBehindNoMore) {
  const std::string saves = testing::stateSavesPdf();
  DocumentLibraries libraries;
  libraries.pdfBudget.memoryBytes = size_t{48} << 20;
  // The first read sets up the library's own tables, which stay for the process.
  ASSERT_FALSE(readPdfPages(saves, libraries).ok());
  const size_t before = testing::residentBytes();
  for (int i = 0; i < 20; ++i) {
    auto pages = readPdfPages(saves, libraries);
    ASSERT_FALSE(pages.ok()) << "read " << i;
    ASSERT_EQ(pages.error().message, testing::kPdfPastBudget) << "read " << i;
  }
  if (kMemoryIsOurs) {
    EXPECT_LT(testing::residentBytes(), before + (size_t{100} << 20));
  }
}

// What the stopped read frees is checked by valgrind, the library's own allocations included:
// the test runs this program again under it, on the one read below. (Process-wide leak checks
// are told to overlook the library, which keeps tables for the life of the process; this one
// is not.)
TEST(PdfFileTest, AStoppedPdfReadFreesWhatItAllocated) {
  if (std::getenv("QUILLON_STOPPED_READ_CHILD") != nullptr) {
    DocumentLibraries libraries;
    libraries.pdfBudget.operators = 20'000;
    auto pages = readPdfPages(testing::stateSavesPdf(100'000), libraries);
    ASSERT_FALSE(pages.ok());
    libraries.docxBudget.elements = 1'000;
    ASSERT_FALSE(docxLines(testing::emptyParagraphsDocx(10'000), libraries).ok());
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind does not run a program built with AddressSanitizer";
#endif
  if (std::system("valgrind --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  const std::string log = ::testing::TempDir() + "/quillon-valgrind-" + std::to_string(::getpid());
  const std::string command =
      "QUILLON_STOPPED_READ_CHILD=1 valgrind --quiet --leak-check=full "
      "--show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible "
      "--error-exitcode=9 --log-file=" + log + " /proc/" + std::to_string(::getpid()) +
      "/exe --gtest_filter=PdfFileTest.AStoppedPdfReadFreesWhatItAllocated > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream report(log);
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
}

// A PDF of 550,000 pages that draw nothing took over 19 minutes and held serve past SIGTERM:
// pages reach no operator, where the budget was checked. A file of more pages than any note is
// refused before its pages are read, and the pages it has count against the budget.
TEST(PdfFileTest, PagesWithoutDrawingSpendTheBudgetAndTooManyAreRefused) {
  DocumentLibraries libraries;
  auto many = readPdfPages(testing::emptyPagesPdf(501), libraries);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message,
            "The PDF has more than 500 pages; notes are far shorter, so it was not read.");
  ASSERT_TRUE(readPdfPages(testing::emptyPagesPdf(500), libraries).ok());

  libraries.pdfBudget.operators = 1'000;
  auto spread = readPdfPages(testing::emptyPagesPdf(200), libraries);
  ASSERT_FALSE(spread.ok());
  EXPECT_EQ(spread.error().message, testing::kPdfPastBudget);
}

// A serve stop waited for a runaway PDF read to end. After the stop, reads of either kind end at
// their next check; run in a child so that the stop does not reach the other tests.
TEST(PdfFileTest, AStopEndsPdfAndWordReads) {
  // The child starts afresh rather than as a fork of a process whose threads may hold locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        stopDocumentReads();
        DocumentLibraries libraries;
        auto pages = readPdfPages(makePdf({{{72, 716, "Plan", 14}}}), libraries);
        auto lines = docxLines(makeDocx(para(run("Plan"))), libraries);
        const bool stopped = !pages.ok() && pages.error().message == "Reading was stopped." &&
                             !lines.ok() && lines.error().message == "Reading was stopped.";
        std::_Exit(stopped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A 70 KB Word file of eight million empty paragraphs took 1.2 GB and 7 s to read (5.8 GB and
// six minutes through serve). Its elements are counted before it is parsed; a file of a few
// elements but megabytes of text is stopped by the text; either fails alone.
TEST(WordFileTest, AWordFileBeyondItsBudgetFailsAloneWithItsMessage) {
  const std::string bomb = testing::emptyParagraphsDocx();
  ASSERT_LT(bomb.size(), size_t{100} << 10);
  DocumentLibraries libraries;
  const size_t before = testing::residentBytes();
  const NoteFilesRead read = readNoteFiles({{"paragraphs.docx", bomb},
                                            {"note.docx", makeDocx(para(run("Plan")))},
                                            {"text.docx", testing::longTextDocx(size_t{2} << 20)},
                                            {"runs.docx", testing::manyRunsDocx(200'000)}},
                                           libraries);
  ASSERT_EQ(read.notes.size(), 1u);
  EXPECT_EQ(read.notes[0].name, "note.docx");
  const std::string message = ": " + testing::kWordPastBudget;
  EXPECT_EQ(read.errors, (std::vector<std::string>{"paragraphs.docx" + message,
                                                   "text.docx" + message, "runs.docx" + message}));
  if (kMemoryIsOurs) {
    EXPECT_LT(testing::peakResidentBytes(), before + (size_t{256} << 20));
  }
}

// A 1 GB text file was read whole (4.2 GB of memory). Files over 50 MB are refused before
// reading.
TEST(NoteFileTest, AFileOverFiftyMegabytesIsRefusedBeforeItIsRead) {
  const std::string path = ::testing::TempDir() + "/quillon-huge-" + std::to_string(::getpid());
  {
    std::ofstream file(path);
    file << "SUBJECTIVE:\n";
  }
  std::filesystem::resize_file(path, size_t{1} << 30);  // sparse: no disk is used
  const size_t before = testing::residentBytes();
  DocumentLibraries libraries;
  const NoteFilesRead read = readNoteFilePaths({path}, libraries);
  std::filesystem::remove(path);
  EXPECT_TRUE(read.notes.empty());
  ASSERT_EQ(read.errors.size(), 1u);
  EXPECT_NE(read.errors[0].find(": The file is larger than 50 MB; notes are far smaller, so it "
                                "was not read."),
            std::string::npos)
      << read.errors[0];
  EXPECT_LT(testing::residentBytes(), before + (size_t{64} << 20));
}

TEST(DamagedFileTest, CorruptedBytesGiveLinesOrOneMessage) {
  // Deterministic byte damage across both binary formats; under the sanitizers this is where a
  // reader that trusts its input would be caught.
  const std::string body = para(run("Heading"), style("Heading1")) + para(run("Heat"), kListed) +
                           "<w:tbl><w:tr><w:tc>" + para(run("A")) + "</w:tc></w:tr></w:tbl>";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"note.pdf", makePdf({{{72, 716, "Title", 14}, {72, 700, "Body text here"}}})},
      {"note.docx", makeDocx(body)},
  };
  DocumentLibraries libraries;
  for (const auto& [name, good] : files) {
    uint32_t state = 12345;
    for (int round = 0; round < 60; ++round) {
      std::string bytes = good;
      for (int flip = 0; flip < 1 + round % 8; ++flip) {
        state = state * 1664525u + 1013904223u;
        bytes[state % bytes.size()] = static_cast<char>(state >> 24);
      }
      auto result = extractDocument(name, bytes, libraries);
      if (!result.ok()) {
        EXPECT_FALSE(result.error().message.empty()) << name << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace quillon
