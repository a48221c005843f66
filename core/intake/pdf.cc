// The library's core interface: its C++ wrapper reads a page to the end however long that takes,
// while the core's page display takes a callback that can stop it.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <poppler-document.h>
#include <poppler-global.h>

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
#include "core/intake/internal/read_budget.h"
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

namespace {

using intake_internal::ReadBudget;
using intake_internal::stoppedRead;

// The budget as the reader's display loop sees it: called between content operators (about every
// tenth one, nested forms included), where true ends the page. Time and memory are looked at less
// often than the count, since each look costs a system call.
struct PageBudget {
  ReadBudget& budget;
  const uint64_t maxSteps;
  uint64_t steps = 0;
};

bool budgetSpent(void* data) {
  auto& page = *static_cast<PageBudget*>(data);
  ++page.steps;
  if (page.steps * 10 > page.maxSteps) return true;
  const bool look = page.steps % 64 == 0;
  return page.budget.check(look, look) != ReadBudget::Spent::kNone;
}

// The word as the reader wrote it (UTF-8), with bad sequences as U+FFFD and the Symbol font's
// private-use bullet U+F0B7, which Word and LibreOffice print list bullets with, as a real bullet.
std::string wordText(const GooString& text) {
  std::string utf8 = sanitizeUtf8(text.toStr());
  static constexpr std::string_view kSymbolBullet = "\xEF\x82\xB7";
  for (size_t at = utf8.find(kSymbolBullet); at != std::string::npos;
       at = utf8.find(kSymbolBullet, at)) {
    utf8.replace(at, kSymbolBullet.size(), "\xE2\x80\xA2");
  }
  return utf8;
}

Error pdfPastBudget() {
  return invalidArgument(
      "The PDF needs more time or memory to read than any note does; it was not read.");
}

}  // namespace

Result<std::vector<PdfPage>> readPdfPages(std::string_view bytes, DocumentLibraries& libraries,
                                          ReadCost* cost) {
  // Sets up the library's global state (and silences its diagnostics) once for the process.
  libraries.pdf();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    return invalidArgument("The PDF file is too large to read.");
  }
  if (intake_internal::readsStopped()) return stoppedRead();
  const PdfBudget& limits = libraries.pdfBudget;
  // Declared before the document so that it outlives it: when it ends, the document's memory
  // has been freed and can be handed back.
  ReadBudget budget(limits.time, limits.memoryBytes);
  PageBudget steps{budget, limits.operators};
  struct CostReport {
    ReadCost* cost;
    const ReadBudget& budget;
    const PageBudget& steps;
    int pages = 0;
    ~CostReport() {
      if (cost == nullptr) return;
      cost->time = budget.elapsed();
      cost->operators = steps.steps * 10;
      cost->pages = pages;
      cost->memoryBytes = budget.peakGrowth();
    }
  } report{cost, budget, steps};
  try {
    // The stream reads the caller's bytes in place; the document owns the stream.
    PDFDoc document(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()),
                                  Object(objNull)));
    if (!document.isOk()) {
      if (document.getErrorCode() == errEncrypted) {
        return invalidArgument("The PDF is protected by a password and cannot be read.");
      }
      return invalidArgument("The file is not a readable PDF (it may be damaged or incomplete).");
    }
    // The count comes from the page tree's root (at most the number of objects); only that many
    // pages are ever read, however many the tree really holds.
    const int count = document.getNumPages();
    report.pages = count;
    if (count > limits.pages) {
      return invalidArgument("The PDF has more than " + std::to_string(limits.pages) +
                             " pages; notes are far shorter, so it was not read.");
    }
    std::vector<PdfPage> pages;
    pages.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
      // A page without drawing reaches no operator check, so the budget is also looked at
      // between pages: work spread over many pages is counted like work on one.
      ++steps.steps;
      const bool spent = steps.steps * 10 > steps.maxSteps ||
                         budget.check() != ReadBudget::Spent::kNone;
      if (spent) return budget.spent() == ReadBudget::Spent::kStopped ? stoppedRead() : pdfPastBudget();
      PdfPage& fragments = pages.emplace_back();
      if (document.getPage(index + 1) == nullptr) continue;
      // The settings of the library's own word list: reading order, no physical layout, the
      // page unrotated at 72 dpi, so boxes are in points from the top left corner.
      TextOutputDev text(nullptr, false, 0, false, false);
      if (!text.isOk()) continue;
      document.displayPageSlice(&text, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1,
                                budgetSpent, &steps, nullptr, nullptr, true);
      if (budget.spent() == ReadBudget::Spent::kStopped) return stoppedRead();
      if (budget.spent() != ReadBudget::Spent::kNone || steps.steps * 10 > steps.maxSteps) {
        return pdfPastBudget();
      }
      const std::unique_ptr<TextWordList> words = text.makeWordList();
      if (!words) continue;
      for (int i = 0; i < words->getLength(); ++i) {
        const TextWord* word = words->get(i);
        const std::unique_ptr<GooString> raw(word->getText());
        if (!raw) continue;
        PdfFragment fragment;
        fragment.text = wordText(*raw);
        if (fragment.text.empty()) continue;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        word->getBBox(&xMin, &yMin, &xMax, &yMax);
        fragment.x = xMin;
        // The reader measures from the top of the page; rows are built with y growing upward.
        fragment.y = -yMax;
        fragment.w = xMax - xMin;
        const double size = std::abs(word->getFontSize());
        fragment.h = (size > 0 && std::isfinite(size)) ? size : 10.0;
        if (word->getLength() > 0) {
          const TextFontInfo* font = word->getFontInfo(0);
          const GooString* name = font != nullptr ? font->getFontName() : nullptr;
          if (name != nullptr) fragment.font = name->toStr();
        }
        fragment.space_after = word->hasSpaceAfter();
        fragments.push_back(std::move(fragment));
      }
    }
    return pages;
  } catch (const std::exception& e) {
    return invalidArgument(std::string("The PDF file could not be read: ") + e.what());
  }
}

}  // namespace quillon
