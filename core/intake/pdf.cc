#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <unordered_map>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/intake/extract.h"
#include "core/intake/internal/text_util.h"

namespace quillon {

namespace {

// Poppler reports every oddity of a damaged file on standard error; a failure that matters
// reaches the caller as a value instead.
void ignorePopplerMessage(const std::string&, void*) {}

bool isBoldFont(const std::string& font, std::unordered_map<std::string, bool>& cache) {
  static const Regex bold(R"(bold|black|heavy|semibold)", "i");
  auto found = cache.find(font);
  if (found != cache.end()) return found->second;
  const bool result = bold.test(font);
  cache.emplace(font, result);
  return result;
}

void pageLines(const PdfPage& page, std::vector<ExtractedLine>& out,
               std::unordered_map<std::string, bool>& bold_fonts) {
  std::vector<const PdfFragment*> order;
  order.reserve(page.size());
  for (const PdfFragment& fragment : page) order.push_back(&fragment);
  std::stable_sort(order.begin(), order.end(), [](const PdfFragment* a, const PdfFragment* b) {
    return a->y > b->y || (a->y == b->y && a->x < b->x);
  });

  // Fragments arrive top first, so the first fragments of the rows, in order of creation, have
  // non-increasing y. For the next fragment (lowest so far) the rows close enough to join are
  // therefore a suffix of the row list, and the first of them is found by bisection.
  std::vector<std::vector<const PdfFragment*>> rows;
  std::vector<double> row_y;
  for (const PdfFragment* fragment : order) {
    if (rows.empty() && isJsBlank(fragment->text)) continue;
    const double tolerance = std::max(2.0, 0.3 * fragment->h);
    const auto first_close = std::partition_point(
        row_y.begin(), row_y.end(),
        [&](double y) { return !(std::abs(y - fragment->y) <= tolerance); });
    if (first_close != row_y.end()) {
      rows[static_cast<size_t>(first_close - row_y.begin())].push_back(fragment);
    } else {
      rows.push_back({fragment});
      row_y.push_back(fragment->y);
    }
  }

  std::vector<double> heights;
  heights.reserve(page.size());
  for (const PdfFragment& fragment : page) heights.push_back(fragment.h);
  std::sort(heights.begin(), heights.end());
  const double median_height = heights.empty() ? 10.0 : heights[heights.size() / 2];

  bool emitted = false;
  double previous_y = 0;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const PdfFragment* a, const PdfFragment* b) { return a->x < b->x; });
    std::string text;
    const PdfFragment* placed = nullptr;
    for (const PdfFragment* fragment : row) {
      if (fragment->text.empty()) continue;
      if (placed != nullptr) {
        const double gap = fragment->x - (placed->x + placed->w);
        const double q = 0.25 * fragment->h;
        const bool joinable =
            trimJsEnd(text).size() == text.size() && jsSpaceLengthAt(fragment->text, 0) == 0;
        if (gap > 6 * q) {
          text.append("    ");
        } else if (gap > 0.6 * q && joinable) {
          text.push_back(' ');
        } else if (placed->space_after && gap > 0 && joinable) {
          // The reader saw a word space that tight type set narrower than 0.15 em; without
          // it two words would run together.
          text.push_back(' ');
        }
      }
      text.append(fragment->text);
      placed = fragment;
    }
    if (isJsBlank(text)) continue;

    double tallest = 0;
    bool all_bold = true;
    for (const PdfFragment* fragment : row) {
      tallest = std::max(tallest, fragment->h);
      all_bold = all_bold && isBoldFont(fragment->font, bold_fonts);
    }
    const double y = row.front()->y;
    if (emitted && previous_y - y > 1.9 * tallest) out.push_back({"", std::nullopt});
    emitted = true;
    previous_y = y;

    std::optional<LineHint> hint;
    if (tallest > 1.15 * median_height) hint = LineHint::kHeading;
    else if (all_bold) hint = LineHint::kBold;
    out.push_back({std::string(trimJsEnd(text)), hint});
  }
  out.push_back({"", std::nullopt});
}

// The library's own conversion opens an iconv converter for every call, which cost more than
// the rest of our handling of a word; its UTF-16 is turned into UTF-8 here instead, with unpaired
// surrogates as U+FFFD.
std::string toUtf8(const poppler::ustring& text) {
  std::string out;
  out.reserve(text.size());
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c == 0xF0B7) {
      // Word and LibreOffice print list bullets from the Symbol font, whose bullet maps to the
      // private-use U+F0B7; as a real bullet it reads as the list mark it is.
      c = 0x2022;
    }
    appendCodePoint(out, c);
  }
  return out;
}

}  // namespace

void DocumentLibraries::pdf() {
  std::call_once(pdf_once_, [this] {
    poppler::set_debug_error_function(ignorePopplerMessage, nullptr);
    static constexpr std::string_view kEmptyPdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
        "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    pdf_keep_alive_ = std::shared_ptr<poppler::document>(poppler::document::load_from_raw_data(
        kEmptyPdf.data(), static_cast<int>(kEmptyPdf.size())));
    pdf_ready_.store(true);
  });
}

std::vector<ExtractedLine> pdfLines(const std::vector<PdfPage>& pages) {
  std::vector<ExtractedLine> lines;
  std::unordered_map<std::string, bool> bold_fonts;
  for (const PdfPage& page : pages) pageLines(page, lines, bold_fonts);
  return mergeWrappedLines(lines);
}

Result<std::vector<PdfPage>> readPdfPages(std::string_view bytes, DocumentLibraries& libraries) {
  libraries.pdf();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    return invalidArgument("The PDF file is too large to read.");
  }
  try {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        bytes.data(), static_cast<int>(bytes.size())));
    if (!document) {
      return invalidArgument("The file is not a readable PDF (it may be damaged or incomplete).");
    }
    if (document->is_locked()) {
      return invalidArgument("The PDF is protected by a password and cannot be read.");
    }
    std::vector<PdfPage> pages;
    const int count = document->pages();
    pages.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
      PdfPage& fragments = pages.emplace_back();
      std::unique_ptr<poppler::page> page(document->create_page(index));
      if (!page) continue;
      for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
        PdfFragment fragment;
        fragment.text = toUtf8(box.text());
        if (fragment.text.empty()) continue;
        const poppler::rectf area = box.bbox();
        fragment.x = area.x();
        // Poppler measures from the top of the page; rows are built with y growing upward.
        fragment.y = -area.bottom();
        fragment.w = area.width();
        const double size = std::abs(box.get_font_size());
        fragment.h = (size > 0 && std::isfinite(size)) ? size : 10.0;
        if (box.has_font_info()) fragment.font = box.get_font_name();
        fragment.space_after = box.has_space_after();
        fragments.push_back(std::move(fragment));
      }
    }
    return pages;
  } catch (const std::exception& e) {
    return invalidArgument(std::string("The PDF file could not be read: ") + e.what());
  }
}

}  // namespace quillon
