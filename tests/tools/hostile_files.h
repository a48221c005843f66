// Note files built to make a reader run away, made in memory at test time (nothing binary is kept
// in the repository): the PDFs are written by hand, as no PDF writer would write them, and the
// Word files are zipped with libzip. Each is small on disk and enormous to read without a budget.
// Used by the tests of the readers, the bridge and the command line, and by
// bench/intake_budget_bench, which times every file of `hostileSet()`.
#pragma once

#include <string>
#include <vector>

#include "tests/intake/fixtures.h"

namespace quillon::testing {

// A PDF whose objects are given as bodies of objects 1, 2, ... (1 is the catalog); the cross
// reference table and trailer are computed.
inline std::string rawPdf(const std::vector<std::string>& bodies) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    const std::string n = std::to_string(at);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<</Size " + std::to_string(bodies.size() + 1) +
         "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string pdfStream(const std::string& dictionary, const std::string& data) {
  return "<<" + dictionary + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

namespace hostile_internal {
inline const std::string kCatalog = "<</Type/Catalog/Pages 2 0 R>>";
inline const std::string kOnePage = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
}  // namespace hostile_internal

// A chain of forms each drawing the next twice: not a loop, which the library stops, but 40
// levels of it are 2^40 drawings.
inline std::string formChainPdf() {
  using namespace hostile_internal;
  std::vector<std::string> chain = {
      kCatalog, kOnePage,
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</XObject<</F 5 0 R>>>>"
      "/Contents 4 0 R>>",
      pdfStream("", "/F Do")};
  for (int level = 0; level < 40; ++level) {
    const std::string next = std::to_string(chain.size() + 2);
    chain.push_back(pdfStream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Resources<</XObject<</F " +
                                  next + " 0 R>>>>",
                              "q 0.9 0 0 0.9 1 1 cm /F Do Q q /F Do Q"));
  }
  chain.push_back(pdfStream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]", "0 0 1 1 re f"));
  return rawPdf(chain);
}

// One page of `saves` graphics-state saves, each a copy of the whole state that is never
// restored: memory grows with every operator.
inline std::string stateSavesPdf(int saves = 2'000'000) {
  using namespace hostile_internal;
  std::string content;
  content.reserve(static_cast<size_t>(saves) * 2);
  for (int i = 0; i < saves; ++i) content += "q\n";
  return rawPdf({kCatalog, kOnePage,
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                 pdfStream("", content)});
}

// `pages` pages that draw nothing: no operator is ever reached, so a budget counted in
// operators alone never ends the read. 550,000 of them are 42 MB.
inline std::string emptyPagesPdf(int pages) {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> bodies = {
      hostile_internal::kCatalog, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) +
                                      "/MediaBox[0 0 612 792]>>"};
  for (int i = 0; i < pages; ++i) bodies.push_back("<</Type/Page/Parent 2 0 R>>");
  return rawPdf(bodies);
}

// A Word file whose document holds `paragraphs` empty paragraphs: 70 KB zipped for eight
// million, which unpack into 48 MB of XML and, read without a budget, sixteen million lines.
inline std::string emptyParagraphsDocx(size_t paragraphs = 8'000'000) {
  std::string body;
  body.reserve(paragraphs * 6);
  for (size_t i = 0; i < paragraphs; ++i) body += "<w:p/>";
  return makeZip({{"word/document.xml", documentXml(body)}});
}

// One paragraph of `runs` one-letter runs.
inline std::string manyRunsDocx(size_t runs) {
  std::string body = "<w:p>";
  body.reserve(runs * 22 + 16);
  for (size_t i = 0; i < runs; ++i) body += "<w:r><w:t>a</w:t></w:r>";
  body += "</w:p>";
  return makeZip({{"word/document.xml", documentXml(body)}});
}

// One run of `bytes` letters, the last thing in the document: few elements, a great deal of
// text.
inline std::string longTextDocx(size_t bytes) {
  return makeZip({{"word/document.xml",
                   R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                   "<w:body><w:p><w:r><w:t>" + std::string(bytes, 'a') +
                       "</w:t></w:r></w:p></w:body></w:document>"}});
}

struct HostileFile {
  std::string name;
  std::string bytes;
  std::string refusal;  // the reader's message for it
};

inline const std::string kPdfPastBudget =
    "The PDF needs more time or memory to read than any note does; it was not read.";
inline const std::string kWordPastBudget =
    "The Word file needs more time or memory to read than any note does; it was not read.";

// Every hostile file with the message it is refused with under the default budgets.
inline std::vector<HostileFile> hostileSet() {
  return {
      {"form-chain.pdf", formChainPdf(), kPdfPastBudget},
      {"state-saves.pdf", stateSavesPdf(), kPdfPastBudget},
      {"empty-pages.pdf", emptyPagesPdf(550'000),
       "The PDF has more than 500 pages; notes are far shorter, so it was not read."},
      {"empty-paragraphs.docx", emptyParagraphsDocx(), kWordPastBudget},
      {"many-runs.docx", manyRunsDocx(800'000), kWordPastBudget},
      {"long-text.docx", longTextDocx(size_t{6} << 20), kWordPastBudget},
  };
}

}  // namespace quillon::testing
