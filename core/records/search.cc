#include "core/records/search.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/latin_fold.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/records/internal/database.h"
#include "core/records/internal/derived.h"

namespace quillon {
namespace {

using records_internal::Database;
using records_internal::kPartOfPatient;
using records_internal::Query;

constexpr std::string_view kDoing = "Could not search";

char32_t lowerOtherScript(char32_t c) {
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Ѐ–Џ
  return c;
}

bool isCombiningAccent(char32_t c) { return c >= 0x300 && c <= 0x36F; }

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
// first. The summaries table carries each visit's date and number for the ordering. They
// answer an unlimited search, and a limited one that the quicker ways below could not.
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

// At most ?2 matching rows of the index, unordered, each with its record and, for a visit, the
// date and number that order it. Asking for one row more than the cap tells a rare query
// (every match is here, and ordering a few hundred rows is cheap) from a common one (ordering
// every match is what made a common word slow).
constexpr const char* kCappedTrigramSql =
    "SELECT p.owner, p.kind, s.date, s.visit_number FROM "
    "(SELECT rowid AS part FROM search_text WHERE search_text MATCH ?1 LIMIT ?2) m "
    "JOIN search_parts p ON p.part = m.part "
    "LEFT JOIN visit_summaries s ON s.id = p.owner";
constexpr int64_t kRareQueryCap = 2000;

// The matching patients alone, in id order, read from the names without the visits' rows.
constexpr const char* kPatientScanSql =
    "SELECT DISTINCT p.owner FROM search_parts p INDEXED BY search_parts_by_kind "
    "JOIN search_text t ON t.rowid = p.part "
    "WHERE p.kind = 0 AND instr(t.text, ?1) > 0 ORDER BY p.owner";

// Every visit newest first, in the answer's order, each with whether it contains ?1. The
// caller stops stepping once it has enough: a common query is answered from the first few
// dozen visits, however many match.
constexpr const char* kNewestFirstSql =
    "SELECT s.id, EXISTS (SELECT 1 FROM search_parts p JOIN search_text t ON t.rowid = p.part "
    "WHERE p.owner = s.id AND instr(t.text, ?1) > 0) "
    "FROM visit_summaries s INDEXED BY visit_summaries_newest "
    "ORDER BY s.date DESC, s.visit_number DESC, s.id";
// How many visits the walk looks at before it gives up for the scan. Looking a visit up costs
// about as much as scanning twenty, so beyond this a query is too rare for the walk to win.
constexpr size_t kNewestFirstBudget = 2500;

// One row of an unordered answer.
struct Hit {
  std::string owner;
  int64_t kind = 0;
  bool hasSummary = false;
  std::string date;
  int64_t visitNumber = 0;
};

// The order of the ORDER BY above: patients first by id, then visits with a summary newest
// first (a missing date is NULL, which SQLite sorts last in DESC), ties by id. std::string
// compares bytes unsigned, as SQLite's BINARY collation does.
bool answerOrder(const Hit& a, const Hit& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == kPartOfPatient) return a.owner < b.owner;
  if (a.hasSummary != b.hasSummary) return a.hasSummary;
  if (a.date != b.date) return a.date > b.date;
  if (a.visitNumber != b.visitNumber) return a.visitNumber > b.visitNumber;
  return a.owner < b.owner;
}

void addVisit(SearchResults& results, std::string id, size_t visitLimit) {
  ++results.visitCount;
  if (visitLimit == 0 || results.visitIds.size() < visitLimit) {
    results.visitIds.push_back(std::move(id));
  }
}

// The whole answer in one ordered statement (kTrigramSql or kScanSql).
Status searchOrdered(Database& db, const char* sql, const std::string& parameter, size_t visitLimit,
                     SearchResults& results) {
  QUILLON_TRY(statement, db.prepare(sql, kDoing));
  Query rows(db, statement, kDoing);
  rows.bind(1, parameter);
  while (true) {
    auto row = rows.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
    if (rows.integer(1) == kPartOfPatient) {
      results.patientIds.push_back(rows.text(0));
    } else {
      addVisit(results, rows.text(0), visitLimit);
    }
  }
}

// Every match of a rare query, ordered here. False when the query has more than
// kRareQueryCap matching rows, with `results` untouched.
Result<bool> searchRare(Database& db, const std::string& phrase, size_t visitLimit,
                        SearchResults& results) {
  QUILLON_TRY(statement, db.prepare(kCappedTrigramSql, kDoing));
  std::vector<Hit> hits;
  {
    Query rows(db, statement, kDoing);
    rows.bind(1, phrase);
    rows.bind(2, kRareQueryCap + 1);
    while (true) {
      auto row = rows.step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      if (hits.size() == static_cast<size_t>(kRareQueryCap)) return false;
      Hit hit{.owner = rows.text(0), .kind = rows.integer(1)};
      hit.hasSummary = sqlite3_column_type(statement, 2) != SQLITE_NULL;
      if (hit.hasSummary) {
        hit.date = rows.text(2);
        hit.visitNumber = rows.integer(3);
      }
      hits.push_back(std::move(hit));
    }
  }
  std::sort(hits.begin(), hits.end(), answerOrder);
  const std::string* previous = nullptr;
  for (Hit& hit : hits) {
    if (previous != nullptr && *previous == hit.owner) continue;  // several parts of one record
    previous = &hit.owner;
    if (hit.kind == kPartOfPatient) {
      results.patientIds.push_back(hit.owner);
    } else {
      addVisit(results, hit.owner, visitLimit);
    }
  }
  return true;
}

Status searchPatients(Database& db, const std::string& folded, SearchResults& results) {
  QUILLON_TRY(statement, db.prepare(kPatientScanSql, kDoing));
  Query rows(db, statement, kDoing);
  rows.bind(1, folded);
  while (true) {
    auto row = rows.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
    results.patientIds.push_back(rows.text(0));
  }
}

// The newest `visitLimit` matching visits, walking the visits newest first. False when the
// budget ran out first, or the walk reached the end without enough (a visit without a summary
// is not walked, so only the full statement can be sure there is none), with `results` left
// without visits.
Result<bool> searchNewestFirst(Database& db, const std::string& folded, size_t visitLimit,
                               SearchResults& results) {
  QUILLON_TRY(statement, db.prepare(kNewestFirstSql, kDoing));
  Query rows(db, statement, kDoing);
  rows.bind(1, folded);
  std::vector<std::string> found;
  for (size_t walked = 0; walked < kNewestFirstBudget && found.size() < visitLimit; ++walked) {
    auto row = rows.step();
    if (!row.ok()) return row.error();
    if (!*row) return false;
    if (rows.integer(1) != 0) found.push_back(rows.text(0));
  }
  if (found.size() < visitLimit) return false;
  results.visitCount = found.size();
  results.visitIds = std::move(found);
  return true;
}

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
    } else if (const std::string_view base = latinFold(c); !base.empty()) {
      out += base;
    } else if (!isCombiningAccent(c)) {
      appendCodePoint(out, lowerOtherScript(c));
    }
  }
  return out;
}

namespace {

// The folded form of `text` with, for each folded byte, the original byte range of the code
// point it came from, so that a match in the folded text can be shown as written.
struct FoldedText {
  std::string text;
  std::vector<std::pair<size_t, size_t>> from;  // per folded byte: [begin, end) in the original
};

FoldedText foldWithPositions(std::string_view text) {
  FoldedText out;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    decodeAt(text, i, &length);
    out.text += foldForSearch(text.substr(i, length));
    out.from.resize(out.text.size(), {i, i + length});
    i += length;
  }
  return out;
}

// Moves `at` back to the start of the code point it is inside.
size_t codePointStart(std::string_view text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

constexpr size_t kSnippetContext = 40;  // bytes either side, about as many characters

std::optional<SearchSnippet> snippetIn(std::string_view text, std::string_view foldedQuery,
                                       bool inDictation) {
  const FoldedText folded = foldWithPositions(text);
  const size_t at = folded.text.find(foldedQuery);
  if (at == std::string::npos) return std::nullopt;
  const size_t begin = folded.from[at].first;
  const size_t end = folded.from[at + foldedQuery.size() - 1].second;
  size_t from = begin > kSnippetContext ? codePointStart(text, begin - kSnippetContext) : 0;
  size_t to = end + kSnippetContext < text.size() ? codePointStart(text, end + kSnippetContext)
                                                  : text.size();
  // Whole words at the cut edges where there is a space to cut at.
  if (from > 0) {
    const size_t space = text.find(' ', from);
    if (space != std::string_view::npos && space < begin) from = space + 1;
  }
  if (to < text.size()) {
    const size_t space = text.rfind(' ', to);
    if (space != std::string_view::npos && space > end) to = space;
  }
  const auto flat = [](std::string_view part) {
    std::string line(part);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return line;
  };
  SearchSnippet snippet;
  snippet.before = (from > 0 ? "…" : "") + flat(text.substr(from, begin - from));
  snippet.match = flat(text.substr(begin, end - begin));
  snippet.after = flat(text.substr(end, to - end)) + (to < text.size() ? "…" : "");
  snippet.inDictation = inDictation;
  return snippet;
}

}  // namespace

std::optional<SearchSnippet> searchSnippet(const Visit& visit, std::string_view query) {
  const std::string trimmed(trimJs(isValidUtf8(query) ? std::string(query) : sanitizeUtf8(query)));
  if (codePointCount(trimmed) < kMinSearchQueryLength) return std::nullopt;
  const std::string folded = foldForSearch(trimmed);
  if (folded.empty()) return std::nullopt;
  for (const NoteSection& section : visit.sections) {
    if (auto found = snippetIn(section.body, folded, false)) return found;
  }
  return snippetIn(visit.transcript, folded, true);
}

Result<SearchResults> searchRecords(WorkspaceStore& store, std::string_view query,
                                    const SearchOptions& options) {
  SearchResults results;
  results.query = std::string(trimJs(isValidUtf8(query) ? std::string(query) : sanitizeUtf8(query)));
  if (codePointCount(results.query) < kMinSearchQueryLength) return results;
  const std::string folded = foldForSearch(results.query);
  if (folded.empty()) return results;  // nothing but accents

  if (Status s = store.searchFolded(folded, options, results); !s.ok()) return s.error();
  return results;
}

namespace records_internal {

Status searchSqlite(Database& db, const std::string& folded, const SearchOptions& options,
                    SearchResults& results) {
  // Trigrams answer three characters or more. A NUL would end the FTS5 query text early, so
  // such a query takes the scan, which compares it whole.
  const bool scan = codePointCount(folded) < 3 || folded.find('\0') != std::string::npos;
  const std::string parameter = scan ? folded : ftsPhrase(folded);
  if (options.visitLimit > 0) {
    if (!scan) {
      QUILLON_TRY(rare, searchRare(db, parameter, options.visitLimit, results));
      if (rare) return okStatus();
    }
    // A common query, or one too short for the trigrams: its newest matches are near the top.
    QUILLON_TRY(newest, searchNewestFirst(db, folded, options.visitLimit, results));
    if (newest) return searchPatients(db, folded, results);
  }
  return searchOrdered(db, scan ? kScanSql : kTrigramSql, parameter, options.visitLimit, results);
}

}  // namespace records_internal

Json searchResultsToJson(const SearchResults& results) {
  Json json = Json::object();
  json["query"] = results.query;
  json["patientIds"] = results.patientIds;
  json["visitIds"] = results.visitIds;
  json["visitCount"] = results.visitCount;
  return json;
}

Result<Json> searchRecordsToJson(WorkspaceStore& store, std::string_view query,
                                 const SearchOptions& options) {
  QUILLON_TRY(found, searchRecords(store, query, options));
  Json out = searchResultsToJson(found);
  Json snippets = Json::array();
  for (const std::string& id : found.visitIds) {
    auto visit = store.get<Visit>(id);
    if (!visit.ok() || !visit->has_value()) continue;
    const std::optional<SearchSnippet> snippet = searchSnippet(**visit, found.query);
    if (!snippet) continue;
    snippets.push_back({{"visitId", id},
                        {"before", snippet->before},
                        {"match", snippet->match},
                        {"after", snippet->after},
                        {"inDictation", snippet->inDictation}});
  }
  out["snippets"] = std::move(snippets);
  return out;
}

}  // namespace quillon
