// The text of a read document: its lines with layout hints. Produced by the document reader
// (PDF, Word, text files), consumed by the format learner and the archive importer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillon {

enum class LineHint { kHeading, kBold, kList };

// "heading", "bold" or "list".
const char* lineHintName(LineHint hint);

struct ExtractedLine {
  std::string text;
  std::optional<LineHint> hint;
};

struct ExtractedDocument {
  std::string name;  // the file name
  std::string kind;  // "pdf", "docx" or "text"
  std::vector<ExtractedLine> lines;
};

}  // namespace quillon
