// The printable form of a visit note: a NoteDocument laid out on US Letter pages with the
// standard PDF fonts, a rule under the header and a footer on every page.
//
// Everything here is pure: the same NoteDocument always yields the same bytes, no clock is
// read and nothing is written to disk (saving is deliverables.h). All functions are safe to
// call from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace quillon {

struct NoteDocumentSection {
  std::string heading;
  std::string body;  // may hold several lines separated by line feeds
};

struct NoteAppendixBlock {
  std::string title;
  std::vector<std::string> lines;
};

struct NoteDocument {
  std::vector<std::string> header;  // the first line is printed larger and bold
  std::vector<NoteDocumentSection> sections;
  std::vector<std::string> signoff;
  // Texts added to the locked note, printed after the sign-off: the heading is the addendum's
  // dated title.
  std::vector<NoteDocumentSection> addenda;
  std::string footLeft;  // identification in the footer; also the document title
  bool synthetic = false;
  std::optional<std::string> finalizedLine;
  std::optional<std::vector<NoteAppendixBlock>> appendix;
};

// The three standard fonts a note uses. Their glyphs cover a Latin-1 repertoire only.
enum class PdfFont { kTimesRoman, kTimesBold, kHelvetica };

// Page geometry in PDF points (origin bottom-left).
inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;
inline constexpr double kMargin = 64;
inline constexpr double kColumnWidth = 484;     // from x 64 to x 548
inline constexpr double kTopOfText = 728;       // 792 - 64
inline constexpr double kLowestLine = 92;       // 64 + 28: room kept for the footer

// Rewrites `text` into what the standard fonts can show: typographic quotes, arrows, ≥, ≤,
// the minus sign and the no-break space become plain equivalents, and every other character
// outside the printable Latin-1 set (plus tab, line feed, carriage return, en and em dash,
// bullet, ellipsis and euro sign) is removed without a trace. Ill-formed UTF-8 is treated as
// removable characters. Never fails.
std::string pdfSafeText(std::string_view text);

// Advance width of `text` (UTF-8, as returned by pdfSafeText) in `font` at `size` points,
// exactly as renderNotePdf draws it: the sum of the fonts' standard glyph widths, with no
// kerning pairs (the PDF library draws glyph after glyph). A tab is drawn and measured as a
// space; carriage returns and characters the fonts cannot show measure 0.
double textWidth(std::string_view text, PdfFont font, double size);

// Splits `text` at line feeds and wraps each line to `max_width` points in `font` at `size`.
// A leading list mark ("- ", "• ", "1. ", "2) " ...) is kept on the first line and the
// continuation lines are indented by as many spaces as the mark had characters, so they
// hang under the text rather than the mark. A word too wide for the column on its own is
// broken between characters so that no line runs past the margin. An empty line yields an
// empty line; an empty text yields one empty line. White space between words becomes one
// space, unless `keepGaps`: then a run of it between two words of one line is kept as that
// many spaces (a header's laid-out fields), and only dropped where the line wraps.
std::vector<std::string> wrapText(std::string_view text, PdfFont font, double size,
                                  double max_width = kColumnWidth, bool keepGaps = false);

// Lays out `document` and returns the bytes of the PDF file. Every text passes through
// pdfSafeText and wrapText first, so no input text can make the PDF library fail; a failure
// of the library itself (for example running out of memory) is returned as an error and no
// bytes are produced.
Result<std::string> renderNotePdf(const NoteDocument& document);

}  // namespace quillon
