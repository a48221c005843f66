// The text of a read document: its lines with layout hints. Produced by the document reader
// (PDF, Word, text files), consumed by the format learner and the archive importer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/json.h"

namespace quillon {

// What a document was read as.
enum class DocumentKind { kPdf, kDocx, kText };
inline constexpr EnumTexts<DocumentKind, 3> kDocumentKindTexts{{
    {DocumentKind::kPdf, "pdf"},
    {DocumentKind::kDocx, "docx"},
    {DocumentKind::kText, "text"},
}};

enum class LineHint { kHeading, kBold, kList };

// "heading", "bold" or "list".
const char* lineHintName(LineHint hint);

struct ExtractedLine {
  std::string text;
  std::optional<LineHint> hint;
};

struct ExtractedDocument {
  std::string name;  // the file name
  DocumentKind kind = DocumentKind::kText;
  std::vector<ExtractedLine> lines;
};

// The plain text of a document: "- " before list items, lines joined with line feeds.
std::string joinLines(const std::vector<ExtractedLine>& lines);

// {name, kind, lines: [{text, hint?}]}, as the bridge answers and `quillon extract` prints.
Json extractedDocumentToJson(const ExtractedDocument& document);
// The same JSON appended to `out` as text, byte for byte what toJson writes of the above: for
// thousands of documents, building a Json tree first costs as much as reading a small PDF.
void appendExtractedDocumentJson(std::string& out, const ExtractedDocument& document);

}  // namespace quillon
