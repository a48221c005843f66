#include "core/intake/extract.h"

#include <cstdint>
#include <string>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/intake/internal/text_util.h"

namespace quillon {

using intake_internal::emitPieces;
using intake_internal::replaceNoBreakSpaces;

void DocumentLibraries::docx() {
  // The Word reader (libzip, pugixml) needs no global set-up; the flag only records that a
  // Word file has been read, so both readers follow the same first-use rule.
  std::call_once(docx_once_, [this] { docx_ready_.store(true); });
}

std::optional<DocumentKind> detectDocumentKind(std::string_view name, std::string_view bytes) {
  static const Regex docx_name(R"(\.docx$)", "i");
  static const Regex pdf_name(R"(\.pdf$)", "i");
  static const Regex text_name(R"(\.(txt|text|md|rtf|note)$)", "i");
  // Names come from outside; the patterns need valid UTF-8.
  const std::string safe_name = isValidUtf8(name) ? std::string(name) : sanitizeUtf8(name);
  if (bytes.size() > 4) {
    if (bytes.substr(0, 4) == "%PDF") return DocumentKind::kPdf;
    if (bytes.substr(0, 2) == "PK" && docx_name.test(safe_name)) return DocumentKind::kDocx;
  }
  if (pdf_name.test(safe_name)) return DocumentKind::kPdf;
  if (docx_name.test(safe_name)) return DocumentKind::kDocx;
  if (text_name.test(safe_name)) return DocumentKind::kText;
  return std::nullopt;
}

Result<ExtractedDocument> extractDocument(std::string_view name, std::string_view bytes,
                                          DocumentLibraries& libraries) {
  const std::optional<DocumentKind> kind = detectDocumentKind(name, bytes);
  ExtractedDocument document;
  document.name = sanitizeUtf8(name);
  if (!kind) {
    return invalidArgument(document.name + " is not a PDF, Word (.docx) or text file.");
  }
  document.kind = *kind;
  if (kind == DocumentKind::kText) {
    document.lines = textFileLines(decodeTextFile(bytes));
    return document;
  }
  if (bytes.empty()) return invalidArgument("The file is empty.");
  if (kind == DocumentKind::kPdf) {
    QUILLON_TRY(pages, readPdfPages(bytes, libraries));
    document.lines = pdfLines(pages);
    return document;
  }
  QUILLON_TRY(lines, docxLines(bytes, libraries));
  document.lines = std::move(lines);
  return document;
}

namespace {

// Windows-1252 for 0x80–0x9F; the five unassigned bytes decode to U+FFFD.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// True when some well-formed multi-byte UTF-8 sequence occurs: then the file is UTF-8 with
// damage, not a single-byte encoding.
bool hasUtf8Sequence(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || i + length > bytes.size()) continue;
    if (isValidUtf8(bytes.substr(i, length))) return true;
  }
  return false;
}

std::string decodeUtf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendCodePoint(out, (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  }
  if (i < bytes.size()) appendCodePoint(out, 0xFFFD);
  return out;
}

}  // namespace

std::string decodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitizeUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decodeUtf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decodeUtf16(bytes.substr(2), false);
  if (isValidUtf8(bytes)) return std::string(bytes);
  if (hasUtf8Sequence(bytes)) return sanitizeUtf8(bytes);
  // Older editors on Windows save notes in Windows-1252 (a superset of Latin-1's printable
  // range): "café" must not become "caf\uFFFD".
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) out.push_back(byte);
    else appendCodePoint(out, b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

std::vector<ExtractedLine> textFileLines(std::string_view text) {
  std::vector<ExtractedLine> lines;
  std::string line;
  const auto finish = [&] {
    lines.push_back({std::string(trimJsEnd(line)), std::nullopt});
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      finish();
    } else if (c == '\n') {
      finish();
    } else if (c == '\t') {
      line.append("    ");
    } else {
      line.push_back(c);
    }
  }
  finish();
  return lines;
}

std::vector<ExtractedLine> mergeWrappedLines(const std::vector<ExtractedLine>& lines) {
  static const Regex finished(R"([.:!?]$)");
  static const Regex list_mark(R"(^([-•*·–]|\d{1,2}[.)])\s)");
  static const Regex continuation(R"(^[a-z0-9(])");
  std::vector<ExtractedLine> out;
  out.reserve(lines.size());
  for (const ExtractedLine& line : lines) {
    if (!out.empty() && !line.hint) {
      const std::string_view previous = trimJs(out.back().text);
      const std::string_view current = trimJs(line.text);
      if (codePointCount(previous) > 60 && !current.empty() && !finished.test(previous) &&
          !list_mark.test(current) && continuation.test(current)) {
        std::string merged(trimJsEnd(out.back().text));
        merged.push_back(' ');
        merged.append(current);
        out.back().text = std::move(merged);
        continue;
      }
    }
    out.push_back(line);
  }
  return out;
}

Result<std::string> decodeEntities(std::string_view text) {
  static const Regex reference(R"(&(#\d+|#x[0-9a-f]+|\w+);)", "i");
  struct Named {
    const char* name;
    const char* text;
  };
  static constexpr Named kNamed[] = {{"amp", "&"},   {"lt", "<"},    {"gt", ">"},
                                     {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  bool beyond_unicode = false;
  reference.forEachMatch(text, [&](const Match& m) {
    out.append(text.substr(from, m.start() - from));
    from = m.end();
    const std::string_view body = m.group(1);
    if (body[0] == '#') {
      const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
      uint64_t code = 0;
      for (const char c : body.substr(hex ? 2 : 1)) {
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        code = code * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (code > 0x10FFFF) {
          beyond_unicode = true;
          return false;
        }
      }
      appendCodePoint(out, (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : static_cast<char32_t>(code));
      return true;
    }
    for (const Named& named : kNamed) {
      const std::string_view candidate = named.name;
      if (candidate.size() == body.size() &&
          std::equal(body.begin(), body.end(), candidate.begin(),
                     [](char a, char b) { return (a | 0x20) == b; })) {
        out.append(named.text);
        return true;
      }
    }
    out.append(m.str());
    return true;
  });
  if (beyond_unicode) {
    return invalidArgument("The document holds a character reference beyond the last Unicode character.");
  }
  out.append(text.substr(from));
  return out;
}

Result<std::vector<ExtractedLine>> htmlLines(std::string_view html_in) {
  static const Regex element(R"(<(h[1-6]|p|li|tr)\b[^>]*>([\s\S]*?)<\/\1>)", "i");
  static const Regex cell_boundary(R"(<\/t[dh]>\s*<t[dh][^>]*>)", "i");
  static const Regex only_bold(R"(^\s*<(strong|b)>[\s\S]*<\/\1>\s*$)", "i");
  static const Regex line_break(R"(<br\s*\/?>)", "i");
  static const Regex any_tag(R"(<[^>]+>)");
  const std::string html = sanitizeUtf8(html_in);
  std::vector<ExtractedLine> lines;
  std::optional<Error> failure;
  element.forEachMatch(html, [&](const Match& m) {
    std::string tag(m.group(1));
    for (char& c : tag) c = static_cast<char>(c | 0x20);
    std::string inner(m.group(2));
    if (tag == "tr") inner = cell_boundary.replace(inner, "    ");
    const bool bold = only_bold.test(inner);
    auto text = decodeEntities(any_tag.replace(line_break.replace(inner, "\n"), ""));
    if (!text.ok()) {
      failure = text.error();
      return false;
    }
    replaceNoBreakSpaces(*text);
    std::optional<LineHint> hint;
    if (tag[0] == 'h') hint = LineHint::kHeading;
    else if (tag == "li") hint = LineHint::kList;
    else if (bold) hint = LineHint::kBold;
    emitPieces(*text, hint, lines);
    if (tag == "p" && isJsBlank(*text)) lines.push_back({"", std::nullopt});
    return true;
  });
  if (failure) return *failure;
  return lines;
}

}  // namespace quillon
