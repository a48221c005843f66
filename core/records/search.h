// Search over a workspace: which patients and which notes contain a piece of text.
//
// The rule: a query matches a patient whose name contains it, and a visit when the body of any
// one of its sections, or its transcript, contains it. Matching ignores case and Latin accents
// on both sides ("elise" finds "Élise", "Muller" finds "Müller"); otherwise it is a plain
// substring test, so quotes, asterisks, "OR" or "NEAR(" in a query are just characters.
//
// The store keeps a trigram index of that text (SQLite FTS5) in the workspace file itself,
// updated in the same transaction as every put or del of a patient or visit, so it can never
// disagree with the records it was built from. A workspace file without the index (written
// before it existed, or with the index dropped) has it rebuilt from its records when opened.
// Queries of two characters, which a trigram index cannot answer, are answered by a scan of
// the indexed text; they give the same matches, only more slowly.
//
// A search with a visitLimit, as the screens ask it, does not order every match: a rare query
// orders its few matches, and a common one (or a two-character one) walks the visits newest
// first and stops at the visitLimit-th match. Either way the patients and the visits it
// answers are exactly those of the unlimited search, cut; only `visitCount` may fall short.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon {

// Queries shorter than this (in characters, after trimming) are no search: too short to mean
// anything, and on a large practice they would match nearly every note.
inline constexpr size_t kMinSearchQueryLength = 2;

struct SearchOptions {
  // At most this many visit ids in the answer, the newest first; 0 means all of them.
  size_t visitLimit = 0;
};

struct SearchResults {
  // The query as it was searched: trimmed of surrounding white space. Empty ids and counts when
  // it is shorter than kMinSearchQueryLength.
  std::string query;
  // The matching patients in ascending id order (the screens sort by name themselves).
  std::vector<std::string> patientIds;
  // The matching visits, newest `date` first, ties by higher `visitNumber` first, then by id;
  // cut to SearchOptions::visitLimit.
  std::vector<std::string> visitIds;
  // How many visits match. Exact when SearchOptions::visitLimit is 0, and with a limit
  // whenever the matches are few; for a query common enough that the search stopped at the
  // newest visitLimit matches it is only a lower bound: `visitIds.size()`. Show it as
  // "more than" when it equals the limit.
  size_t visitCount = 0;

  bool operator==(const SearchResults&) const = default;
};

// Answers `query` over the workspace. Fails only when the store cannot be read (or was
// closed); no text of a query is an error. Thread-safe like the store.
Result<SearchResults> searchRecords(WorkspaceStore& store, std::string_view query,
                                    const SearchOptions& options = {});

// {"query": "...", "patientIds": [...], "visitIds": [...], "visitCount": n}
Json searchResultsToJson(const SearchResults& results);

// Where a visit matched, to tell results apart: the text around the first match, the match as
// written (accents and case as in the note), and whether it was found only in the dictation.
struct SearchSnippet {
  std::string before;  // up to about 40 characters, "…" first when cut
  std::string match;
  std::string after;  // up to about 40 characters, "…" last when cut
  bool inDictation = false;

  bool operator==(const SearchSnippet&) const = default;
};

// The snippet of `visit` for `query` (as searchRecords reads it): the first section body that
// contains it, else the transcript. Nothing when neither does (a query under two characters,
// or a visit that no longer matches).
std::optional<SearchSnippet> searchSnippet(const Visit& visit, std::string_view query);

// searchRecords as the bridge answers it: searchResultsToJson with "snippets", one
// {visitId, before, match, after, inDictation} per visit found that still shows the match, in
// the order of `visitIds`, so that results of one patient can be told apart.
Result<Json> searchRecordsToJson(WorkspaceStore& store, std::string_view query,
                                 const SearchOptions& options = {});

// The form both the indexed text and the query are compared in: lower case (ASCII, Latin,
// Greek and Cyrillic letters), Latin letters without their accents ("É" → "e", "ß" → "ss",
// "Æ" → "ae"), combining accents dropped. Exposed for the tests and the tools.
std::string foldForSearch(std::string_view text);

}  // namespace quillon
