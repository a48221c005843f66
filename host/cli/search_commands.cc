// quillon search: the patients and notes of a workspace that contain a piece of text, by the
// same rule and the same index as the search field of the window.
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/utf8.h"
#include "core/records/search.h"
#include "core/records/store.h"
#include "core/records/summaries.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

// Finds the patients and notes of a workspace that match a text and prints them as JSON or as two
// tables. The command registration fills a shared options object while the line is parsed, then
// its callback passes it to the search function. The search itself yields only ids and a total, so
// the table path joins them with patient names and visit summaries held in maps. The first step
// that fails ends the command.
struct SearchOptions {
  std::string workspace;
  std::string query;
  size_t limit = 0;
};

void search(const SearchOptions& options) {
  auto store = openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
  if (!store) return;
  auto results = searchRecords(*store, options.query, {.visitLimit = options.limit});
  if (!results.ok()) return failWith(results.error());
  // The length is checked on the query the search returned, not on the raw argument, and in code
  // points: a letter that takes two bytes in UTF-8 counts once.
  if (codePointCount(results->query) < kMinSearchQueryLength) {
    return fail(kExitUsage, "A search needs at least " + std::to_string(kMinSearchQueryLength) +
                                " characters.");
  }
  // JSON leaves here, so patients and summaries are loaded only for the tables.
  if (globalOptions().json) return printJson(searchResultsToJson(*results));

  auto patients = store->all<Patient>();
  if (!patients.ok()) return failWith(patients.error());
  std::map<std::string, std::string> names;
  for (const Patient& patient : *patients) names[patient.id] = patient.name;
  // The summaries give each visit's date and number without reading its note.
  auto summaries = visitSummaries(*store);
  if (!summaries.ok()) return failWith(summaries.error());
  std::map<std::string, const VisitSummary*> byId;
  // These pointers refer into the summaries list, which must stay alive and unchanged until the
  // rows are built.
  for (const VisitSummary& summary : *summaries) byId[summary.id] = &summary;

  std::vector<std::vector<std::string>> patientRows;
  for (const std::string& id : results->patientIds) patientRows.push_back({names[id], id});
  std::vector<std::vector<std::string>> visitRows;
  for (const std::string& id : results->visitIds) {
    const auto it = byId.find(id);
    // A hit without a summary is skipped; indexing the map instead would insert a null pointer
    // that the next line dereferences.
    if (it == byId.end()) continue;
    const VisitSummary& visit = *it->second;
    visitRows.push_back({visit.date, names[visit.patientId], std::to_string(visit.visitNumber),
                         std::string(enumText(visit.status)), id});
  }
  std::cout << "Patients: " << patientRows.size() << " found\n";
  printTable({"Name", "Id"}, patientRows, "No patient's name contains it.");
  std::cout << "\nNotes: " << results->visitCount << " found";
  // With 12 matches and 5 ids returned this prints "12 found, the newest 5 shown".
  if (results->visitIds.size() < results->visitCount) {
    std::cout << ", the newest " << results->visitIds.size() << " shown";
  }
  std::cout << "\n";
  printTable({"Date", "Patient", "Visit", "Status", "Id"}, visitRows, "No note contains it.");
}

const CommandRegistration kSearch("search", [](CLI::App& app) {
  auto options = std::make_shared<SearchOptions>();
  CLI::App* command = app.add_subcommand(
      "search",
      "Find the patients whose name, and the notes whose sections or transcript, contain a text "
      "(at least 2 characters; case and accents do not matter). Notes are listed newest first.");
  command->add_option("--workspace", options->workspace, "The workspace's id or name")->required();
  command->add_option("query", options->query, "The text to look for")->required();
  command->add_option("--limit", options->limit, "List at most this many notes (0: all)")
      ->check(CLI::NonNegativeNumber);
  command->callback([options] { search(*options); });
});

}  // namespace
}  // namespace quillon::cli
