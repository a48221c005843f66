#include "core/records/search.h"

#include <mutex>

#include "core/common/utf8.h"
#include "core/records/internal/database.h"
#include "core/records/internal/derived.h"

namespace quillon {
namespace {

using records_internal::Database;
using records_internal::Query;
using records_internal::StoreAccess;

// Base letters of U+0100–U+017F in code-point order; '*' marks the two ligatures, which fold
// to two letters.
constexpr std::string_view kExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkkllllllllllnnnnnnnnnoooooo**rrrrrr"
    "ssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// The plain spelling of a Latin letter beyond ASCII, or empty when `c` is not one.
std::string_view latinBase(char32_t c) {
  static constexpr std::string_view kLatin1[] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};  // F0
  if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x132 || c == 0x133) return "ij";
    if (c == 0x152 || c == 0x153) return "oe";
    return kExtendedA.substr(c - 0x100, 1);
  }
  return {};
}

char32_t lowerOtherScript(char32_t c) {
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Ѐ–Џ
  return c;
}

bool isCombiningAccent(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// White space as JavaScript's trim() knows it.
bool isSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::string trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    size_t length = 1;
    if (!isSpace(decodeAt(text, begin, &length))) break;
    begin += length;
  }
  while (end > begin) {
    const size_t start = backCodePoints(text, end, 1);
    size_t length = 1;
    if (!isSpace(decodeAt(text, start, &length))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// The query as one FTS5 string: a phrase, which over trigrams means "contains this text".
// Doubling the quotes is the whole of FTS5's escaping inside a string, so nothing the user
// typed is read as query syntax.
std::string ftsPhrase(std::string_view folded) {
  std::string phrase = "\"";
  for (const char c : folded) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  phrase += '"';
  return phrase;
}

// Both statements give (owner, kind) rows, patients first in id order, then visits newest
// first. The summaries table carries each visit's date and number for the ordering.
constexpr const char* kTrigramSql =
    "SELECT DISTINCT p.owner, p.kind, s.date, s.visit_number FROM search_text "
    "JOIN search_parts p ON p.part = search_text.rowid "
    "LEFT JOIN visit_summaries s ON s.id = p.owner "
    "WHERE search_text MATCH ?1 "
    "ORDER BY p.kind, s.date DESC, s.visit_number DESC, p.owner";
constexpr const char* kScanSql =
    "SELECT DISTINCT p.owner, p.kind, s.date, s.visit_number FROM search_text "
    "JOIN search_parts p ON p.part = search_text.rowid "
    "LEFT JOIN visit_summaries s ON s.id = p.owner "
    "WHERE instr(search_text.text, ?1) > 0 "
    "ORDER BY p.kind, s.date DESC, s.visit_number DESC, p.owner";

}  // namespace

std::string foldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const char32_t c = decodeAt(text, i, &length);
    i += length;
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::string_view base = latinBase(c); !base.empty()) {
      out += base;
    } else if (!isCombiningAccent(c)) {
      appendCodePoint(out, lowerOtherScript(c));
    }
  }
  return out;
}

Result<SearchResults> searchRecords(WorkspaceStore& store, std::string_view query,
                                    const SearchOptions& options) {
  static constexpr std::string_view kDoing = "Could not search";
  SearchResults results;
  results.query = trimmed(isValidUtf8(query) ? std::string(query) : sanitizeUtf8(query));
  if (codePointCount(results.query) < kMinSearchQueryLength) return results;
  const std::string folded = foldForSearch(results.query);
  if (folded.empty()) return results;  // nothing but accents

  // Trigrams answer three characters or more. A NUL would end the FTS5 query text early, so
  // such a query takes the scan, which compares it whole.
  const bool scan = codePointCount(folded) < 3 || folded.find('\0') != std::string::npos;

  std::lock_guard lock(StoreAccess::lock(store));
  Database* db = StoreAccess::database(store);
  if (db == nullptr) return Error{ErrorCode::kUnavailable, "The record store was closed."};
  auto statement = db->prepare(scan ? kScanSql : kTrigramSql, kDoing);
  if (!statement.ok()) return statement.error();
  Query rows(*db, *statement, kDoing);
  rows.bind(1, scan ? folded : ftsPhrase(folded));
  while (true) {
    auto row = rows.step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    if (rows.integer(1) == records_internal::kPartOfPatient) {
      results.patientIds.push_back(rows.text(0));
      continue;
    }
    ++results.visitCount;
    if (options.visitLimit == 0 || results.visitIds.size() < options.visitLimit) {
      results.visitIds.push_back(rows.text(0));
    }
  }
  return results;
}

Json searchResultsToJson(const SearchResults& results) {
  Json json = Json::object();
  json["query"] = results.query;
  json["patientIds"] = results.patientIds;
  json["visitIds"] = results.visitIds;
  json["visitCount"] = results.visitCount;
  return json;
}

}  // namespace quillon
