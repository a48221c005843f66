/*
 * Turns a read document into plain text or JSON. The JSON is made in two ways, as a Json tree and
 * as text appended straight to a string. Both take their kind and hint names from the same
 * lookups, but each spells out the keys and leaves out an absent hint by itself, so a change to
 * one must be made in the other.
 */
#include "core/text/document.h"

#include <utility>

namespace quillon {

const char* lineHintName(LineHint hint) {
  switch (hint) {
    case LineHint::kHeading:
      return "heading";
    case LineHint::kBold:
      return "bold";
    case LineHint::kList:
      return "list";
  }
  return "heading";  // unreachable: every enumerator is handled above
}

std::string joinLines(const std::vector<ExtractedLine>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    // A line without a hint compares unequal to kList, so it gets no prefix.
    if (lines[i].hint == LineHint::kList) out.append("- ");
    out.append(lines[i].text);
  }
  return out;
}

Json extractedDocumentToJson(const ExtractedDocument& document) {
  Json lines = Json::array();
  for (const ExtractedLine& line : document.lines) {
    Json entry = {{"text", line.text}};
    if (line.hint) entry["hint"] = lineHintName(*line.hint);
    lines.push_back(std::move(entry));
  }
  return {{"name", document.name},
          {"kind", enumText(kDocumentKindTexts, document.kind)},
          {"lines", std::move(lines)}};
}

void appendExtractedDocumentJson(std::string& out, const ExtractedDocument& document) {
  out.append(R"({"name":)");
  appendJsonString(out, document.name);
  out.append(R"(,"kind":)");
  appendJsonString(out, enumText(kDocumentKindTexts, document.kind));
  out.append(R"(,"lines":[)");
  bool first = true;
  for (const ExtractedLine& line : document.lines) {
    out.append(first ? R"({"text":)" : R"(,{"text":)");
    first = false;
    appendJsonString(out, line.text);
    if (line.hint) {
      out.append(R"(,"hint":")");
      // Appended without escaping, so a hint name must not contain a quote, backslash or control
      // character.
      out.append(lineHintName(*line.hint));
      out.push_back('"');
    }
    out.push_back('}');
  }
  out.append("]}");
}

}  // namespace quillon
