// Reading a clinician's past notes: one file (PDF, Word .docx or plain text) becomes a list of
// lines, each optionally hinted as a heading, a bold line or a list item.
//
// PDF pages carry positioned words, not lines, so most of the work is rebuilding rows, spacing,
// blank lines, heading marks and unwrapped paragraphs from geometry (`pdfLines`). Word files
// are read from their own XML (`docxLines`). Text files are split as they are.
//
// Nothing here throws: an unreadable file is an Error whose message is meant to be shown after
// the file name ("<name>: <message>"). Every returned text is valid UTF-8.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/text/document.h"

namespace quillon {

// What reading one PDF may cost. The reader checks these between the page's drawing operators
// (nested forms included) and between pages, and stops the work itself once one is spent, so a
// file of a few kilobytes built to run away (forms that each draw the next one twice, a page of
// millions of state saves, thousands of empty pages) fails alone, as a damaged file does, and a
// folder holding a few such files is refused in seconds. The defaults are some hundred times
// what a note takes (bench/intake_budget_bench prints both: a one-page note printed by
// LibreOffice draws 1,340 operators in 1.4 ms, the sample archive's 260); the time leaves room
// for a machine that is busy with other work.
struct PdfBudget {
  std::chrono::milliseconds time{2'000};
  // Drawing operators, counted in steps of about ten; each page counts as one step too.
  uint64_t operators = 200'000;
  // Growth of the process's resident memory while the file is read.
  size_t memoryBytes = size_t{64} << 20;
  // A file with more pages is refused before any page is read.
  int pages = 500;
};

// What reading one Word file may cost. The document's XML (document, styles and numbering
// parts) is measured as it is unpacked and its elements are counted before it is parsed, so the
// parser's memory is bounded before it is spent; the text, the memory and the time are checked
// while the paragraphs are read. A one-page note saved by LibreOffice holds 1,073 elements in
// 29 KB of XML.
struct DocxBudget {
  std::chrono::milliseconds time{2'000};
  size_t xmlBytes = size_t{8} << 20;
  size_t elements = 400'000;
  size_t textBytes = size_t{1} << 20;
  // Growth of the process's resident memory while the file is read.
  size_t memoryBytes = size_t{64} << 20;
};

// What reading one PDF or Word file took, for benchmarks that compare a budget with real notes.
struct ReadCost {
  std::chrono::microseconds time{0};
  uint64_t operators = 0;   // PDF: drawing operators, in the budget's steps of ten
  int pages = 0;            // PDF
  size_t memoryBytes = 0;   // the largest growth of resident memory seen by a check
  size_t xmlBytes = 0;      // Word
  size_t elements = 0;      // Word
  size_t textBytes = 0;     // Word
};

// Ends every PDF and Word read in progress (each such file fails with "Reading was stopped.")
// and makes later ones fail the same way; for a server that is shutting down. Thread-safe.
void stopDocumentReads();

// The reading libraries, set up on the first file of their kind and shared afterwards. One
// instance is meant to live as long as the caller reads files; it is safe to share between
// threads.
class DocumentLibraries {
 public:
  // Prepares the PDF reader (silences its diagnostics on standard error) once.
  void pdf();
  // Prepares the Word reader once.
  void docx();

  bool pdfReady() const { return pdf_ready_.load(); }
  bool docxReady() const { return docx_ready_.load(); }

  // Set before the first read; read-only while files are read.
  PdfBudget pdfBudget;
  DocxBudget docxBudget;

 private:
  std::once_flag pdf_once_;
  // The PDF library builds its global tables (character maps, font lookup) when its first
  // document opens and discards them when its last one closes; one document held open here
  // keeps them for every later file instead of rebuilding them per file.
  std::shared_ptr<void> pdf_keep_alive_;
  std::once_flag docx_once_;
  std::atomic<bool> pdf_ready_{false};
  std::atomic<bool> docx_ready_{false};
};

// One note file as it arrived, before it is read.
struct NoteFile {
  std::string name;   // the file name, shown in error lines
  std::string bytes;  // the whole file
};

// What a file is to be read as, from the first bytes and the file name, or nothing for a file of
// unknown kind: "%PDF" wins over any name; a ZIP counts as Word only when named .docx; files of
// 4 bytes or fewer are judged by name alone.
std::optional<DocumentKind> detectDocumentKind(std::string_view name, std::string_view bytes);

// Reads one file, as detectDocumentKind says. Fails with a message for a
// file of unknown kind and for a PDF or Word file that cannot be read (damaged, truncated,
// password-protected, or past its budget in `libraries`). A PDF without text (scanned pages) is
// not a failure: it gives one blank line per page.
Result<ExtractedDocument> extractDocument(std::string_view name, std::string_view bytes,
                                          DocumentLibraries& libraries);

// Decodes the bytes of a text file: UTF-8 (a leading byte-order mark dropped); UTF-16 with a
// byte-order mark; a file that is not UTF-8 and holds no UTF-8 sequence at all is taken as
// Windows-1252 / Latin-1. Anything undecodable becomes U+FFFD.
std::string decodeTextFile(std::string_view bytes);

// Lines of a decoded text: CR LF and lone CR end lines, tabs become four spaces, trailing
// white space goes. No hints, nothing merged; a final line end leaves a final blank line.
std::vector<ExtractedLine> textFileLines(std::string_view text);

// One positioned piece of PDF text. y grows upward (baseline side of the word); h is the font
// size (10 when unknown). `space_after` is the reader's own judgement that a space follows.
struct PdfFragment {
  std::string text;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 10;
  std::string font;
  bool space_after = false;
};

using PdfPage = std::vector<PdfFragment>;

// Rebuilds the lines of PDF pages from their fragments, then unwraps paragraphs
// (mergeWrappedLines). Every page ends with a blank line.
std::vector<ExtractedLine> pdfLines(const std::vector<PdfPage>& pages);

// Joins a line onto the previous one when it plainly continues a wrapped sentence: the previous
// line is long (over 60 characters) and unfinished, and this one is unhinted, not a list item and
// starts with a lower-case letter, a digit or "(".
std::vector<ExtractedLine> mergeWrappedLines(const std::vector<ExtractedLine>& lines);

// The fragments of every page of a PDF file, read with the PDF library. A file with more pages
// than `libraries.pdfBudget.pages` fails with "The PDF has more than N pages; notes are far
// shorter, so it was not read." before a page is read; one past the rest of the budget with
// "The PDF needs more time or memory to read than any note does; it was not read."; after
// stopDocumentReads, with "Reading was stopped." When `cost` is given it receives what the read
// took, whether or not it succeeded.
Result<std::vector<PdfPage>> readPdfPages(std::string_view bytes, DocumentLibraries& libraries,
                                          ReadCost* cost = nullptr);

// The lines of a Word document read from its XML: heading styles give "heading", numbered or
// bulleted paragraphs "list", paragraphs whose text is all bold "bold"; a table row is one line
// with its cells four spaces apart; a manual line break splits a paragraph into lines with the
// same hint; an empty paragraph gives two blank lines. A file past `libraries.docxBudget` fails
// with "The Word file needs more time or memory to read than any note does; it was not read.";
// after stopDocumentReads, with "Reading was stopped." `cost` as for readPdfPages.
Result<std::vector<ExtractedLine>> docxLines(std::string_view bytes, DocumentLibraries& libraries,
                                             ReadCost* cost = nullptr);

// The same lines from HTML in which headings are h1–h6, paragraphs p, list items li, table rows
// tr, bold runs strong or b and line breaks br. Fails only on a numeric character reference
// beyond U+10FFFF.
Result<std::vector<ExtractedLine>> htmlLines(std::string_view html);

// Decodes decimal, hexadecimal and the named references amp, lt, gt, quot, apos and nbsp (a
// plain space); other names stay as written. Fails on a code point beyond U+10FFFF. Surrogate
// code points become U+FFFD.
Result<std::string> decodeEntities(std::string_view text);

}  // namespace quillon
