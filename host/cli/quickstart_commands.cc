// quillon quick-start OUT.pdf: writes the one-page quick-start guide that the help screen
// links to. The web build runs it so the guide always matches the program's own PDF look
// (fonts, ink colours, margins of the note PDF). Hidden from the help: it is a build step.
#include <hpdf.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/note_pdf.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

// Colours are red, green and blue parts from 0 to 1, the range libharu's RGB calls take. The
// drawing code indexes 0 to 2 with no bounds check, so a colour passed as a bare pointer must have
// three entries.
constexpr double kInk[3] = {0.08, 0.08, 0.08};
constexpr double kMuted[3] = {0.41, 0.45, 0.43};
constexpr double kGold[3] = {0.69, 0.553, 0.247};
constexpr double kFrame[3] = {0.969, 0.957, 0.925};
constexpr double kRule[3] = {0.9, 0.88, 0.84};

// The defaults stand when an option is left out: the command binds its options straight to these
// fields, and writeGuide prints whatever they hold in the support line and the footer.
struct GuideText {
  std::string company = "Velmora Health Software";
  std::string city = "Portland, Oregon";
  std::string support = "support@velmorahq.com";
};

// The standard fonts draw WinAnsi bytes; pdfSafeText has already reduced the text to
// Latin-1 plus the dashes, bullet, ellipsis and euro sign, which map here.
std::string toWinAnsi(std::string_view utf8) {
  // Decodes by hand, one character a turn. A lead byte whose continuation bytes would run past the
  // end falls through with length 1, so the loop still advances and reads nothing beyond the view.
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t len = 1;
    if (c >= 0xE0 && i + 2 < utf8.size()) {
      // The masks keep the payload bits and also drop the sign extension of a signed char. The en
      // dash E2 80 93 gives 2 << 12, 0 << 6 and 0x13, which is 0x2013.
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      // The middle dot C2 B7 gives 2 << 6 and 0x37, which is 0xB7.
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    }
    i += len;
    // WinAnsi keeps these five in the 0x80 to 0x9F range, away from their Unicode numbers, so they
    // need a table. Other code points below 0x100 go out as the byte of the same number, and those
    // above are dropped.
    switch (cp) {
      case U'\u2013': out += '\x96'; break;
      case U'\u2014': out += '\x97'; break;
      case U'\u2022': out += '\x95'; break;
      case U'\u2026': out += '\x85'; break;
      case U'\u20AC': out += '\x80'; break;
      default:
        if (cp < 0x100) out += static_cast<char>(cp);
    }
  }
  return out;
}

// Drawing helpers over one libharu page, in PDF points with y growing upward from the bottom edge.
// The helpers leave colour, line width and cap set on the page, so a method sets what it depends
// on before it paints.
class Page {
 public:
  Page(HPDF_Doc pdf, HPDF_Page page) : pdf_(pdf), page_(page) {}

  // Draws `text` wrapped to `width` from baseline `y` down; returns the baseline below it.
  double paragraph(std::string_view text, PdfFont font, double size, double leading, double x, double y,
                   double width, const double* color = kInk) {
    // Wrapping measures the cleaned text in the same font and size that line1 draws, so the breaks
    // fit. Three lines from y = 500 with a leading of 15 are drawn at 500, 485 and 470, and 455 is
    // returned.
    for (const std::string& line : wrapText(pdfSafeText(text), font, size, width)) {
      line1(line, font, size, x, y, color);
      y -= leading;
    }
    return y;
  }

  // Draws a single line with no wrapping, so the caller must know that it fits. It takes UTF-8 and
  // does the cleaning and the WinAnsi conversion itself.
  void line1(std::string_view text, PdfFont font, double size, double x, double y,
             const double* color = kInk) {
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, fontOf(font), size);
    HPDF_Page_SetRGBFill(page_, color[0], color[1], color[2]);
    HPDF_Page_TextOut(page_, x, y, toWinAnsi(pdfSafeText(text)).c_str());
    HPDF_Page_EndText(page_);
  }

  // The brand mark: an open ring cut by a gold nib stroke, on the frame colour.
  void mark(double x, double y, double size) {
    // The mark is designed on a 100-unit square and scaled by s. At size 44, s is 0.44 and the
    // corner radius is 22 * 0.44 = 9.68 points.
    const double s = size / 100.0;
    HPDF_Page_SetRGBFill(page_, kFrame[0], kFrame[1], kFrame[2]);
    HPDF_Page_SetRGBStroke(page_, kRule[0], kRule[1], kRule[2]);
    HPDF_Page_SetLineWidth(page_, 0.75);
    roundedRect(x, y, size, size, 22 * s);
    HPDF_Page_FillStroke(page_);
    // PDF y runs upward: centre (47, 48) of the 100-unit drawing sits at (47, 52) here.
    const double cx = x + 47 * s, cy = y + 52 * s, r = 24 * s;
    HPDF_Page_SetLineCap(page_, HPDF_ROUND_END);
    HPDF_Page_SetLineWidth(page_, 9 * s);
    HPDF_Page_SetRGBStroke(page_, kInk[0], kInk[1], kInk[2]);
    // libharu's arc angles run clockwise from twelve o'clock; the gap faces the lower right.
    HPDF_Page_Arc(page_, cx, cy, r, 163, 163 + 305);
    // The arc sweeps 305 degrees, from 163 to 468, which is 108 past a full turn. That leaves 55
    // degrees open between 108 and 163.
    HPDF_Page_Stroke(page_);
    HPDF_Page_SetRGBStroke(page_, kGold[0], kGold[1], kGold[2]);
    // The 100 - 57 turns the drawing's downward y into PDF's upward one. The width and round ends
    // set for the ring still apply, so only the colour changes for the nib.
    HPDF_Page_MoveTo(page_, x + 56 * s, y + (100 - 57) * s);
    HPDF_Page_LineTo(page_, x + 78 * s, y + (100 - 79) * s);
    HPDF_Page_Stroke(page_);
  }

  void rule(double x1, double x2, double y) {
    HPDF_Page_SetRGBStroke(page_, kRule[0], kRule[1], kRule[2]);
    HPDF_Page_SetLineWidth(page_, 0.75);
    HPDF_Page_MoveTo(page_, x1, y);
    HPDF_Page_LineTo(page_, x2, y);
    HPDF_Page_Stroke(page_);
  }

 private:
  // A font other than the two tested for falls back to Times-Roman. The encoding named here has to
  // stay the one toWinAnsi produces, or dashes and bullets would print as other characters.
  HPDF_Font fontOf(PdfFont font) {
    const char* name = font == PdfFont::kTimesBold ? "Times-Bold"
                       : font == PdfFont::kHelvetica ? "Helvetica"
                                                     : "Times-Roman";
    return HPDF_GetFont(pdf_, name, "WinAnsiEncoding");
  }

  // Builds the path anticlockwise from the bottom edge and leaves it unpainted, so the caller
  // picks fill, stroke or both. The radius must not exceed half the shorter side, or the straight
  // edges would run backwards.
  void roundedRect(double x, double y, double w, double h, double r) {
    const double k = 0.5523 * r;  // control distance of a quarter circle
    HPDF_Page_MoveTo(page_, x + r, y);
    HPDF_Page_LineTo(page_, x + w - r, y);
    HPDF_Page_CurveTo(page_, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    HPDF_Page_LineTo(page_, x + w, y + h - r);
    HPDF_Page_CurveTo(page_, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    HPDF_Page_LineTo(page_, x + r, y + h);
    HPDF_Page_CurveTo(page_, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    HPDF_Page_LineTo(page_, x, y + r);
    HPDF_Page_CurveTo(page_, x, y + r - k, x + r - k, y, x + r, y);
    HPDF_Page_ClosePath(page_);
  }

  // Both handles are borrowed: writeGuide owns the document and frees it, after which this object
  // must not be used.
  HPDF_Doc pdf_;
  HPDF_Page page_;
};

struct Step {
  const char* title;
  const char* body;
};

// The position in this array is the printed step number, so moving an entry renumbers the guide.
constexpr Step kSteps[] = {
    {"Teach it your format.",
     "Open Your format and upload three past notes you have already signed \u2014 PDF, Word or text. "
     "Quillon shows you what it learned: your headings in order, bullets or sentences, how long you "
     "usually write, the lines you repeat, how you write your numbers and how you sign off."},
    {"Start a visit.", "Pick the patient (or add one) and press Start visit."},
    {"Record.",
     "Press Record and talk through the visit the way you normally would. If nothing is heard in the "
     "first three seconds it stops and tells you. You can also upload a recording, or type and paste."},
    {"Read and edit.",
     "When you stop, the note is written in your format. Every section is editable. Lines written in "
     "your usual wording are listed above the note so you can check them."},
    {"Finalize.",
     "Finalize locks the note, seals it into the record of actions and makes the PDF. The values panel "
     "keeps every number, and the next visit shows them beside the new ones."},
    {"Approve the next plan.",
     "After you finalize, Quillon suggests a plan for the next visit from the notes and the trend. It is "
     "a draft until you approve it."},
};

// Lays the guide out from top to bottom with one baseline cursor, y, then saves it. There is no
// page break: longer text runs down toward the footer instead of starting a second page.
bool writeGuide(const std::string& path, const GuideText& settings) {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (!pdf) return false;
  HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, "Quillon \x97 Quick start");
  HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, "Quillon");
  HPDF_SetInfoAttr(pdf, HPDF_INFO_PRODUCER, "Quillon");
  HPDF_Page hpage = HPDF_AddPage(pdf);
  HPDF_Page_SetWidth(hpage, kPageWidth);
  HPDF_Page_SetHeight(hpage, kPageHeight);
  Page page(pdf, hpage);

  const double left = kMargin, width = kColumnWidth;
  const double top = kPageHeight - kMargin;
  // The mark is placed by its lower left corner, so top - 44 with a size of 44 puts its upper edge
  // exactly on the margin.
  page.mark(left, top - 44, 44);
  page.line1("Quillon", PdfFont::kTimesRoman, 26, left + 56, top - 24);
  page.line1("Clinical documentation", PdfFont::kHelvetica, 11, left + 57, top - 40, kMuted);
  page.rule(left, left + width, top - 60);

  double y = top - 96;
  page.line1("Quick start", PdfFont::kTimesRoman, 22, left, y);
  // line1 does not move the cursor, so the gap after a heading is subtracted by hand, while
  // paragraph returns the next free baseline.
  y -= 24;
  y = page.paragraph(
      "Talk through the visit the way you normally would, and get back the note in your own format "
      "\u2014 your headings, your wording, your way of writing numbers \u2014 with every measured "
      "value carried to the next visit.",
      PdfFont::kTimesRoman, 12.5, 17, left, y, width);
  y -= 8;

  int number = 1;
  for (const Step& step : kSteps) {
    page.line1(std::to_string(number++) + ". " + step.title, PdfFont::kTimesBold, 13, left, y);
    y -= 16;
    // The body is indented by 16 and narrowed by the same 16, which keeps its right edge in line
    // with the other text.
    y = page.paragraph(step.body, PdfFont::kTimesRoman, 11.5, 15, left + 16, y, width - 16);
    y -= 7;
  }

  y -= 4;
  page.line1("Bring in your archive", PdfFont::kTimesBold, 13, left, y);
  y -= 16;
  y = page.paragraph(
      "Import past notes reads a folder of PDF, Word and text files, finds each patient, and asks you "
      "once per patient where to file them. Dates and every number go into the patient's trend, "
      "duplicates are merged, and everything becomes searchable.",
      PdfFont::kTimesRoman, 11.5, 15, left, y, width);
  y -= 7;
  page.line1("Your records", PdfFont::kTimesBold, 13, left, y);
  y -= 16;
  y = page.paragraph(
      "Notes are kept on this computer. Audio is sent for transcription only through Amazon Web "
      "Services under a business associate agreement, and only when your practice is connected. Every "
      "action on a note \u2014 written, edited, finalized, exported \u2014 is kept in a sealed record "
      "you can check under Record of actions.",
      PdfFont::kTimesRoman, 11.5, 15, left, y, width);
  y -= 10;
  page.paragraph("Questions? Open Help (top right) for the whole guide, or choose \"Show the tour again\". "
                 "Support: " + settings.support,
                 PdfFont::kHelvetica, 11, 15, left, y, width);

  // The footer has a fixed place, measured from the page bottom and not from y, so the text above
  // must end before it.
  page.rule(left, left + width, 52);
  page.line1("Quillon \xc2\xb7 Quick start \xc2\xb7 " + settings.company + ", " + settings.city +
                 " \xc2\xb7 Powered by Velmora",
             PdfFont::kHelvetica, 8, left, 40, kMuted);

  // The result is kept before the document is freed, and the free happens whether or not the save
  // worked.
  const bool ok = HPDF_SaveToFile(pdf, path.c_str()) == HPDF_OK;
  HPDF_Free(pdf);
  return ok;
}

const CommandRegistration kQuickStart("quick-start", [](CLI::App& app) {
  // CLI11 keeps references to these values and fills them while parsing, after this lambda has
  // returned. The callback's copies of the shared pointers keep them alive until then.
  auto out = std::make_shared<std::string>();
  auto settings = std::make_shared<GuideText>();
  CLI::App* cmd = app.add_subcommand("quick-start", "Write the quick-start guide PDF");
  cmd->group("");
  cmd->add_option("output", *out, "PDF file to write")->required();
  cmd->add_option("--company", settings->company, "Maker's company name");
  cmd->add_option("--city", settings->city, "Maker's city");
  cmd->add_option("--support", settings->support, "Support e-mail address");
  cmd->callback([out, settings] {
    if (!writeGuide(*out, *settings)) fail(kExitFailure, *out + ": the guide could not be written");
  });
});

}  // namespace
}  // namespace quillon::cli
