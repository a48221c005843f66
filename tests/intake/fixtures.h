// Small document fixtures built in memory by the tests: PDFs written with libharu, Word files
// zipped with libzip from XML strings. Nothing binary is kept in the repository.
#pragma once

#include <hpdf.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillon::testing {

struct PdfWord {
  double x;
  double y;  // baseline, from the bottom of the page
  std::string text;
  double size = 10;
  const char* font = "Helvetica";
};

struct PdfOptions {
  bool encrypted = false;
  bool image_only = false;  // one grey picture per page, no text: a scanned page
};

// A US Letter PDF with one page per entry of `pages`.
inline std::string makePdf(const std::vector<std::vector<PdfWord>>& pages,
                           const PdfOptions& options = {}) {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (pdf == nullptr) throw std::runtime_error("libharu");
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  std::vector<HPDF_BYTE> grey(64 * 64, 128);
  for (const auto& words : pages) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    if (options.image_only) {
      HPDF_Image image = HPDF_LoadRawImageFromMem(pdf, grey.data(), 64, 64, HPDF_CS_DEVICE_GRAY, 8);
      HPDF_Page_DrawImage(page, image, 72, 72, 400, 600);
    }
    for (const PdfWord& word : words) {
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, HPDF_GetFont(pdf, word.font, nullptr),
                               static_cast<HPDF_REAL>(word.size));
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(word.x), static_cast<HPDF_REAL>(word.y),
                        word.text.c_str());
      HPDF_Page_EndText(page);
    }
  }
  if (options.encrypted) {
    HPDF_SetPassword(pdf, "owner-secret", "user-secret");
    HPDF_SetEncryptionMode(pdf, HPDF_ENCRYPT_R3, 16);
  }
  HPDF_SaveToStream(pdf);
  HPDF_ResetStream(pdf);
  HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
  std::string bytes(size, '\0');
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  bytes.resize(size);
  HPDF_Free(pdf);
  return bytes;
}

// A zip archive holding the given members (name, content), e.g. {"word/document.xml", ...}.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& members) {
  char path[] = "/tmp/quillon-intake-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  close(fd);
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  for (const auto& [name, content] : members) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
}

// word/document.xml with `body` (WordprocessingML paragraphs and tables) inside w:body.
inline std::string documentXml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
         "<w:body>" +
         body + "<w:sectPr/></w:body></w:document>";
}

namespace fixtures_internal {

inline const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>)"
    R"(<w:basedOn w:val="Normal"/><w:rPr><w:b/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ClinicHeading"><w:name w:val="Clinic Heading"/>)"
    R"(<w:basedOn w:val="Heading1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Outline2"><w:name w:val="Section Title"/>)"
    R"(<w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="BodyOutline"><w:name w:val="Body Outline"/>)"
    R"(<w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Label"><w:name w:val="Label"/>)"
    R"(<w:rPr><w:b/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ListBullet"><w:name w:val="List Bullet"/>)"
    R"(<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/>)"
    R"(<w:rPr><w:b/></w:rPr></w:style>)"
    R"(</w:styles>)";

inline const char* kNumbering =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/>)"
    R"(<w:lvlText w:val="•"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
    R"(</w:numbering>)";

}  // namespace fixtures_internal

// A .docx with `body`, a styles part (headings, a heading style derived from one, an outline-level
// style, a bold paragraph style, a list paragraph style, a bold character style) and a numbering
// part defining numId 1.
inline std::string makeDocx(const std::string& body) {
  return makeZip({{"[Content_Types].xml", "<Types/>"},
                  {"word/document.xml", documentXml(body)},
                  {"word/styles.xml", fixtures_internal::kStyles},
                  {"word/numbering.xml", fixtures_internal::kNumbering}});
}

}  // namespace quillon::testing
