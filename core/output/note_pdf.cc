#include "core/output/note_pdf.h"

#include <hpdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

// ---------------------------------------------------------------------------------------
// Characters and encodings

// The standard fonts are drawn in WinAnsiEncoding (CP1252). Returns the byte that draws
// `cp`, or 0 when nothing is drawn for it. Tab has no glyph in these fonts (it would show as
// the missing-glyph box in some viewers), so it is drawn as a space; line breaks are never
// drawn.
uint8_t winAnsiByte(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<uint8_t>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<uint8_t>(cp);
  switch (cp) {
    case U'\t': return 0x20;
    case 0x2013: return 0x96;  // en dash
    case 0x2014: return 0x97;  // em dash
    case 0x2022: return 0x95;  // bullet
    case 0x2026: return 0x85;  // ellipsis
    case 0x20AC: return 0x80;  // euro sign
    default: return 0;
  }
}

// Document information strings are read in PDFDocEncoding, which agrees with Latin-1 except
// in 0x80..0xA0. Only characters that survive pdfSafeText need a byte here.
uint8_t pdfDocByte(char32_t cp) {
  switch (cp) {
    case U'\t': case U'\n': case U'\r': return static_cast<uint8_t>(cp);
    case 0x2022: return 0x80;  // bullet
    case 0x2026: return 0x83;  // ellipsis
    case 0x2014: return 0x84;  // em dash
    case 0x2013: return 0x85;  // en dash
    case 0x20AC: return 0xA0;  // euro sign
    default: break;
  }
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<uint8_t>(cp);
  if (cp >= 0xA1 && cp <= 0xFF) return static_cast<uint8_t>(cp);
  return 0;
}

// Decodes the code point at `i`; ASCII, the common case, skips the general decoder.
inline char32_t codePointAt(std::string_view text, size_t i, size_t* length) {
  const unsigned char byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    *length = 1;
    return byte;
  }
  return decodeAt(text, i, length);
}

template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {  // most clinical text is ASCII: skip the decoder
      visit(static_cast<char32_t>(byte), text.substr(i, 1));
      ++i;
      continue;
    }
    size_t length = 1;
    char32_t cp = decodeAt(text, i, &length);
    visit(cp, text.substr(i, length));
    i += length;
  }
}

// End of the run of printable ASCII starting at `i`: such bytes stand for themselves in
// every encoding used here, so runs of them are copied whole.
size_t printableAsciiEnd(std::string_view text, size_t i) {
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x7E) ++i;
  return i;
}

std::string encode(std::string_view utf8, uint8_t (*byte_of)(char32_t)) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t run_end = printableAsciiEnd(utf8, i);
    out.append(utf8, i, run_end - i);
    i = run_end;
    if (i == utf8.size()) break;
    size_t length = 1;
    if (uint8_t b = byte_of(codePointAt(utf8, i, &length))) out.push_back(static_cast<char>(b));
    i += length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Font metrics

const char* fontName(PdfFont font) {
  switch (font) {
    case PdfFont::kTimesBold: return "Times-Bold";
    case PdfFont::kHelvetica: return "Helvetica";
    case PdfFont::kTimesRoman: break;
  }
  return "Times-Roman";
}

// Glyph widths in thousandths of the size, per WinAnsi byte, read from the PDF library itself
// so that measuring and drawing can never disagree.
using WidthTable = std::array<uint16_t, 256>;

const std::array<WidthTable, 3>& widthTables() {
  static const std::array<WidthTable, 3> tables = [] {
    std::array<WidthTable, 3> result{};
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    if (pdf == nullptr) return result;
    for (PdfFont font : {PdfFont::kTimesRoman, PdfFont::kTimesBold, PdfFont::kHelvetica}) {
      HPDF_Font handle = HPDF_GetFont(pdf, fontName(font), "WinAnsiEncoding");
      if (handle == nullptr) continue;
      for (int b = 1; b < 256; ++b) {
        const HPDF_BYTE byte = static_cast<HPDF_BYTE>(b);
        result[static_cast<int>(font)][b] =
            static_cast<uint16_t>(HPDF_Font_TextWidth(handle, &byte, 1).width);
      }
    }
    HPDF_Free(pdf);
    return result;
  }();
  return tables;
}

// Width in thousandths of the size. Integer sums, as the library computes them.
uint32_t widthUnits(std::string_view utf8, const WidthTable& table) {
  uint32_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const char32_t cp = codePointAt(utf8, i, &length);
    units += table[cp >= 0x20 && cp <= 0x7E ? cp : winAnsiByte(cp)];
    i += length;
  }
  return units;
}

// ---------------------------------------------------------------------------------------
// Layout

struct Color {
  double r, g, b;
  bool operator==(const Color&) const = default;
};
constexpr Color kInk{0.08, 0.08, 0.08};
constexpr Color kMuted{0.41, 0.45, 0.43};
constexpr Color kRule{0.9, 0.88, 0.84};

struct TextStyle {
  PdfFont font;
  double size;
  double gap;
  Color color;
};
constexpr TextStyle kFirstHeaderStyle{PdfFont::kTimesBold, 14, 4, kInk};
constexpr TextStyle kHeaderStyle{PdfFont::kTimesRoman, 11, 4, kInk};
constexpr TextStyle kHeadingStyle{PdfFont::kTimesBold, 11.5, 5, kInk};
constexpr TextStyle kBodyStyle{PdfFont::kTimesRoman, 11, 3.5, kInk};
constexpr TextStyle kSignoffStyle{PdfFont::kTimesRoman, 11, 4, kInk};
constexpr TextStyle kAppendixTitleStyle{PdfFont::kTimesBold, 11.5, 5, kInk};
constexpr TextStyle kAppendixLineStyle{PdfFont::kTimesRoman, 10.5, 3, kInk};
constexpr TextStyle kFinalizedStyle{PdfFont::kHelvetica, 8, 4, kMuted};
constexpr TextStyle kFooterStyle{PdfFont::kHelvetica, 8, 0, kMuted};

constexpr double kFooterRuleY = 44;
constexpr double kFooterTextY = 30;
constexpr double kFooterRightOpacity = 0.8;
// Room kept between the footer's left text and the page number when a long name must be
// shortened to keep the page number readable.
constexpr double kFooterGap = 12;
constexpr size_t kMaxTitleCodePoints = 2000;

struct LibraryErrors {
  HPDF_STATUS first = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void onLibraryError(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
  auto* errors = static_cast<LibraryErrors*>(user_data);
  if (errors->first == HPDF_OK) {
    errors->first = error;
    errors->detail = detail;
  }
}

class PdfWriter {
 public:
  // A memory pool turns the library's thousands of small allocations into a few.
  PdfWriter() : pdf_(HPDF_NewEx(&onLibraryError, nullptr, nullptr, 64 * 1024, &errors_)) {}
  ~PdfWriter() {
    if (pdf_ != nullptr) HPDF_Free(pdf_);
  }
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  bool failed() const { return pdf_ == nullptr || errors_.first != HPDF_OK; }
  Error error() const {
    if (pdf_ == nullptr) return Error{ErrorCode::kInternal, "PDF library could not start"};
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "PDF library error 0x%04X (detail %u)",
                  static_cast<unsigned>(errors_.first), static_cast<unsigned>(errors_.detail));
    return Error{ErrorCode::kInternal, buffer};
  }

  bool start(const NoteDocument& document) {
    if (pdf_ == nullptr) return false;
    HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
    // The library refuses strings over 64 KiB; no useful title comes near this cap.
    const std::string title =
        encode(firstCodePoints(pdfSafeText(document.footLeft), kMaxTitleCodePoints), &pdfDocByte);
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, title.c_str());
    const std::string creator = encode("Quillon \u2014 Powered by Velmora", &pdfDocByte);
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, creator.c_str());
    HPDF_SetInfoAttr(pdf_, HPDF_INFO_PRODUCER, "Quillon");
    for (PdfFont font : {PdfFont::kTimesRoman, PdfFont::kTimesBold, PdfFont::kHelvetica}) {
      fonts_[static_cast<int>(font)] = HPDF_GetFont(pdf_, fontName(font), "WinAnsiEncoding");
    }
    footer_opacity_ = HPDF_CreateExtGState(pdf_);
    if (footer_opacity_ != nullptr) HPDF_ExtGState_SetAlphaFill(footer_opacity_, kFooterRightOpacity);
    return !failed() && addPage();
  }

  // Places one already prepared line (safe text, wrapped) and moves the cursor down.
  void placeLine(std::string_view line, const TextStyle& style) {
    if (cursor_ - (style.size + style.gap) < kLowestLine && !addPage()) return;
    drawText(line, style, kMargin, cursor_ - style.size);
    cursor_ -= style.size + style.gap;
  }

  void placeText(std::string_view text, const TextStyle& style, bool keepGaps = false) {
    for (const std::string& line :
         wrapText(pdfSafeText(text), style.font, style.size, kColumnWidth, keepGaps)) {
      placeLine(line, style);
    }
  }

  void reserve(double room) {
    if (cursor_ - room < kLowestLine) addPage();
  }

  void moveDown(double distance) { cursor_ -= distance; }
  double cursor() const { return cursor_; }

  void rule(double y, double thickness) {
    endText();
    HPDF_Page_SetLineWidth(page_, thickness);
    HPDF_Page_SetRGBStroke(page_, kRule.r, kRule.g, kRule.b);
    HPDF_Page_MoveTo(page_, kMargin, y);
    HPDF_Page_LineTo(page_, kMargin + kColumnWidth, y);
    HPDF_Page_Stroke(page_);
  }

  // The footer needs the page count, so it is drawn once every page exists.
  void drawFooters(const NoteDocument& document) {
    const size_t count = pages_.size();
    // Only the identification gives way to a long name: the synthetic-records mark must stay.
    const std::string name = pdfSafeText(document.footLeft);
    const std::string suffix = std::string(document.synthetic ? " \u00B7 Synthetic records" : "") +
                               " \u00B7 Quillon";
    for (size_t n = 1; n <= count && !failed(); ++n) {
      selectPage(n - 1);
      rule(kFooterRuleY, 0.5);
      const std::string right = "Page " + std::to_string(n) + " of " + std::to_string(count) +
                                " \u00B7 Powered by Velmora";
      const double right_x = kMargin + kColumnWidth - width(right, kFooterStyle);
      const double room = right_x - kFooterGap - kMargin - width(suffix, kFooterStyle);
      drawText(shortened(name, room) + suffix, kFooterStyle, kMargin, kFooterTextY);
      endText();
      HPDF_Page_GSave(page_);
      if (footer_opacity_ != nullptr) HPDF_Page_SetExtGState(page_, footer_opacity_);
      drawText(right, kFooterStyle, right_x, kFooterTextY);
      endText();
      HPDF_Page_GRestore(page_);
      // The restored graphics state no longer carries the colour and font set inside it.
      state_ = PageState{};
    }
  }

  Result<std::string> save() {
    endText();  // every other page's text was closed when the writer left it
    if (failed()) return error();
    if (HPDF_SaveToStream(pdf_) != HPDF_OK || failed()) return error();
    const HPDF_UINT32 total = HPDF_GetStreamSize(pdf_);
    std::string bytes(total, '\0');
    HPDF_UINT32 read = 0;
    while (read < total) {
      HPDF_UINT32 chunk = total - read;
      const HPDF_STATUS status =
          HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE*>(bytes.data()) + read, &chunk);
      read += chunk;
      if (chunk == 0 || (status != HPDF_OK && status != HPDF_STREAM_EOF)) break;
    }
    if (read != total) return Error{ErrorCode::kInternal, "PDF library returned a short document"};
    return bytes;
  }

 private:
  struct PageState {
    bool in_text = false;
    int font = -1;
    double size = 0;
    Color color{-1, -1, -1};
    double leading = 0;
    // Start of the last line drawn in the current text object.
    double last_x = -1, last_y = -1;
  };

  bool addPage() {
    endText();
    HPDF_Page page = HPDF_AddPage(pdf_);
    if (page == nullptr || failed()) return false;
    HPDF_Page_SetWidth(page, kPageWidth);
    HPDF_Page_SetHeight(page, kPageHeight);
    pages_.push_back(page);
    page_ = page;
    state_ = PageState{};
    cursor_ = kTopOfText;
    return true;
  }

  void selectPage(size_t index) {
    if (page_ != pages_[index]) {
      endText();
      page_ = pages_[index];
      state_ = PageState{};
    }
  }

  void endText() {
    if (state_.in_text) {
      HPDF_Page_EndText(page_);
      state_.in_text = false;
      state_.last_x = state_.last_y = -1;
    }
  }

  static double width(std::string_view text, const TextStyle& style) {
    return textWidth(text, style.font, style.size);
  }

  // `text` cut to `room` points with an ellipsis when it does not fit.
  static std::string shortened(const std::string& text, double room) {
    if (width(text, kFooterStyle) <= room) return text;
    const double ellipsis = width("\u2026", kFooterStyle);
    std::string out;
    double used = 0;
    bool full = false;
    forEachCodePoint(text, [&](char32_t, std::string_view piece) {
      if (full) return;
      const double w = width(piece, kFooterStyle);
      if (used + w + ellipsis > room) {
        full = true;
        return;
      }
      out.append(piece);
      used += w;
    });
    return out + "\u2026";
  }

  void drawText(std::string_view utf8, const TextStyle& style, double x, double y) {
    const std::string bytes = encode(utf8, &winAnsiByte);
    if (bytes.empty() || page_ == nullptr) return;
    if (!state_.in_text) {
      HPDF_Page_BeginText(page_);
      state_.in_text = true;
    }
    const int font = static_cast<int>(style.font);
    if (state_.font != font || state_.size != style.size) {
      HPDF_Page_SetFontAndSize(page_, fonts_[font], style.size);
      state_.font = font;
      state_.size = style.size;
    }
    if (!(state_.color == style.color)) {
      HPDF_Page_SetRGBFill(page_, style.color.r, style.color.g, style.color.b);
      state_.color = style.color;
    }
    // Runs of lines in one style go one leading apart; moving to the next line that way is
    // much cheaper in the library than positioning each line anew.
    const double leading = style.size + style.gap;
    if (x == state_.last_x && std::abs(state_.last_y - leading - y) < 1e-9) {
      if (state_.leading != leading) {
        HPDF_Page_SetTextLeading(page_, leading);
        state_.leading = leading;
      }
      HPDF_Page_ShowTextNextLine(page_, bytes.c_str());
    } else {
      HPDF_Page_TextOut(page_, x, y, bytes.c_str());
    }
    state_.last_x = x;
    state_.last_y = y;
  }

  LibraryErrors errors_;
  HPDF_Doc pdf_;
  std::array<HPDF_Font, 3> fonts_{};
  HPDF_ExtGState footer_opacity_ = nullptr;
  std::vector<HPDF_Page> pages_;
  HPDF_Page page_ = nullptr;
  PageState state_;
  double cursor_ = kTopOfText;
};

}  // namespace

std::string pdfSafeText(std::string_view text) {
  std::string sanitized;
  if (!isValidUtf8(text)) {
    sanitized = sanitizeUtf8(text);
    text = sanitized;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t run_end = printableAsciiEnd(text, i);
    out.append(text, i, run_end - i);
    i = run_end;
    if (i == text.size()) break;
    size_t length = 1;
    const char32_t cp = codePointAt(text, i, &length);
    const std::string_view piece = text.substr(i, length);
    i += length;
    switch (cp) {
      case 0x2018: case 0x2019: out.push_back('\''); continue;
      case 0x201C: case 0x201D: out.push_back('"'); continue;
      case 0x2192: out.append("->"); continue;
      case 0x2190: out.append("<-"); continue;
      case 0x2191: out.append("up"); continue;
      case 0x2193: out.append("down"); continue;
      case 0x2265: out.append(">="); continue;
      case 0x2264: out.append("<="); continue;
      case 0x00A0: out.push_back(' '); continue;
      case 0x2212: out.push_back('-'); continue;
      case U'\t': case U'\n': case U'\r':
      case 0x2013: case 0x2014: case 0x2022: case 0x2026: case 0x20AC:
        out.append(piece);
        continue;
      default:
        if (cp >= 0xA0 && cp <= 0xFF) out.append(piece);
        continue;
    }
  }
  return out;
}

double textWidth(std::string_view text, PdfFont font, double size) {
  std::string sanitized;
  if (!isValidUtf8(text)) {
    sanitized = sanitizeUtf8(text);
    text = sanitized;
  }
  return widthUnits(text, widthTables()[static_cast<int>(font)]) * size / 1000.0;
}

std::vector<std::string> wrapText(std::string_view text, PdfFont font, double size,
                                  double max_width, bool keepGaps) {
  static const Regex list_prefix(R"(^(\s*(?:[-•*·–]|\d{1,2}[.)])\s+))");
  std::string sanitized;
  if (!isValidUtf8(text)) {
    sanitized = sanitizeUtf8(text);
    text = sanitized;
  }
  const WidthTable& table = widthTables()[static_cast<int>(font)];
  const uint32_t space = table[' '];
  // The same arithmetic as textWidth, so a line measured here is the line drawn.
  auto fits = [&](uint32_t units) { return units * size / 1000.0 <= max_width; };

  std::vector<std::string> out;
  size_t line_start = 0;
  while (true) {
    const size_t line_end = std::min(text.find('\n', line_start), text.size());
    const std::string_view line = text.substr(line_start, line_end - line_start);

    std::string_view prefix;
    if (auto m = list_prefix.exec(line)) prefix = m->str();
    // A "list mark" behind a column's worth of white space is no list mark; kept, it would
    // also make one line longer than the PDF library accepts.
    if (!prefix.empty() && !fits(widthUnits(prefix, table))) prefix = {};
    std::string indent(codePointCount(prefix), ' ');
    uint32_t indent_units = space * static_cast<uint32_t>(indent.size());
    // A hanging indent as wide as the column would leave no room for the text itself.
    if (!fits(indent_units + space * 8)) {
      indent.clear();
      indent_units = 0;
    }

    // The line being built; it is blank while it holds nothing but white space.
    std::string current(prefix);
    uint32_t current_units = widthUnits(prefix, table);
    bool has_text = !isJsBlank(prefix);
    auto start_continuation = [&] {
      out.push_back(std::move(current));
      current = indent;
      current_units = indent_units;
      has_text = false;
    };
    auto append = [&](std::string_view piece, uint32_t units) {
      current.append(piece);
      current_units += units;
      has_text = true;
    };

    bool first = true;
    size_t i = prefix.size();
    size_t gap = 0;  // white space before the next word, in code points
    while (i < line.size()) {
      size_t length = 1;
      if (isJsSpace(codePointAt(line, i, &length))) {
        i += length;
        ++gap;
        continue;
      }
      // Between two words on one line: one space, or the gap as written when it is kept.
      const size_t spaces = keepGaps ? std::max<size_t>(gap, 1) : 1;
      gap = 0;
      size_t end = i;
      while (end < line.size() && !isJsSpace(codePointAt(line, end, &length))) end += length;
      const std::string_view word = line.substr(i, end - i);
      i = end;

      // Until the first word is placed the line is still exactly the prefix.
      const bool at_prefix = first;
      first = false;
      const bool joined = has_text && !at_prefix;
      const uint32_t word_units = widthUnits(word, table);
      const uint32_t joint = space * static_cast<uint32_t>(spaces);
      const uint32_t candidate_units = current_units + (joined ? joint : 0) + word_units;
      if (fits(candidate_units)) {
        if (joined) current.append(spaces, ' ');
        append(word, candidate_units - current_units);
        continue;
      }
      if (fits(indent_units + word_units)) {
        if (has_text) start_continuation();
        append(word, word_units);
        continue;
      }
      // Too wide for any line: start it on a fresh line (or right after the list mark) and
      // break it between characters, rather than let it run off the page.
      if (has_text && !at_prefix) start_continuation();
      forEachCodePoint(word, [&](char32_t cp, std::string_view piece) {
        const uint32_t w = table[winAnsiByte(cp)];
        // Each line keeps at least one character, so the loop always advances.
        if (!fits(current_units + w) && has_text && current.size() > indent.size()) {
          start_continuation();
        }
        append(piece, w);
      });
    }
    out.push_back(std::move(current));
    if (line_end >= text.size()) break;
    line_start = line_end + 1;
  }
  return out;
}

Result<std::string> renderNotePdf(const NoteDocument& document) {
  PdfWriter writer;
  if (!writer.start(document)) return writer.error();

  for (size_t i = 0; i < document.header.size(); ++i) {
    // Header fields keep the gaps the practice lays them out with ("Patient: …    DOB: …").
    writer.placeText(document.header[i], i == 0 ? kFirstHeaderStyle : kHeaderStyle,
                     /*keepGaps=*/true);
  }
  writer.moveDown(6);
  writer.reserve(8);
  writer.rule(writer.cursor(), 0.6);
  writer.moveDown(12);

  for (const NoteDocumentSection& section : document.sections) {
    if (isJsBlank(section.body)) continue;
    writer.reserve(30);
    writer.placeText(section.heading, kHeadingStyle);
    writer.placeText(section.body, kBodyStyle);
    writer.moveDown(9);
  }

  if (!document.signoff.empty()) {
    writer.moveDown(6);
    for (const std::string& line : document.signoff) writer.placeText(line, kSignoffStyle);
  }

  for (const NoteDocumentSection& addendum : document.addenda) {
    writer.moveDown(14);
    writer.reserve(30);
    writer.placeText(addendum.heading, kHeadingStyle);
    writer.placeText(addendum.body, kBodyStyle);
  }

  if (document.appendix) {
    for (const NoteAppendixBlock& block : *document.appendix) {
      writer.moveDown(14);
      writer.reserve(30);
      writer.placeText(block.title, kAppendixTitleStyle);
      for (const std::string& line : block.lines) writer.placeText(line, kAppendixLineStyle);
    }
  }

  if (document.finalizedLine && !document.finalizedLine->empty()) {
    writer.moveDown(10);
    writer.placeText(*document.finalizedLine, kFinalizedStyle);
  }

  writer.drawFooters(document);
  return writer.save();
}

}  // namespace quillon
