// quillon import scan|run: reading an archive of past notes, grouping it by patient and filing
// the groups as imported visits of a workspace.
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/common/json.h"
#include "core/records/store.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

struct ImportOptions {
  std::vector<std::string> paths;
  std::string dataDir;
  std::string workspace;
  std::string actor = "Command line";
  std::vector<std::string> choices;  // KEY=new|skip|PATIENT_ID
};

// Progress goes to standard error only for archives big enough to take a moment, and only
// every few files, so a terminal is not flooded.
constexpr size_t kQuietUpTo = 20;
constexpr size_t kProgressEvery = 20;

// Reads every file of the paths and reports each unreadable one on standard error. Nothing
// when not a single note could be read (the reason is already reported).
std::optional<ArchiveRead> readArchive(const std::vector<std::string>& paths) {
  std::vector<fs::path> roots(paths.begin(), paths.end());
  ArchiveSelection selection = collectArchiveFiles(roots);
  for (const std::string& error : selection.errors) std::cerr << error << '\n';

  DocumentLibraries libraries;
  ArchiveReadOptions options;
  const bool showProgress = selection.files.size() > kQuietUpTo;
  if (showProgress) {
    options.progress = [](size_t done, size_t total) {
      if (done % kProgressEvery == 0 || done == total) {
        std::cerr << "\rReading " << done << '/' << total << " files…" << std::flush;
      }
    };
  }
  ArchiveRead read = readArchiveFiles(selection.files, libraries, options);
  if (showProgress) std::cerr << '\n';
  for (const std::string& error : read.errors) std::cerr << error << '\n';
  read.errors.insert(read.errors.begin(), selection.errors.begin(), selection.errors.end());
  if (read.parsed.empty()) {
    // The lines above already say why: a folder without notes, a missing path, bad files.
    fail(kExitFailure, "No note could be read.");
    return std::nullopt;
  }
  return read;
}

void scan(const ImportOptions& options) {
  std::optional<ArchiveRead> read = readArchive(options.paths);
  if (!read) return;
  // Without a workspace the notes are grouped against no patients and no earlier imports.
  ArchiveGrouping grouping;
  if (!options.workspace.empty()) {
    auto store = openWorkspaceOrFail(options.dataDir, options.workspace);
    if (!store) return;
    auto grouped = groupArchive(*store, std::move(read->parsed));
    if (!grouped.ok()) return failWith(grouped.error());
    grouping = std::move(grouped).value();
  } else {
    grouping = groupPastNotes(std::move(read->parsed), {}, {});
  }
  // Written group by group rather than as one tree: a large archive's grouping would otherwise
  // be held in memory a second time, as JSON, just to be printed.
  std::string out = "{\"groups\":[";
  for (size_t i = 0; i < grouping.groups.size(); ++i) {
    if (i > 0) out += ',';
    out += toJson(importGroupToJson(grouping.groups[i]));
    if (out.size() > (1u << 16)) {
      std::cout << out;
      out.clear();
    }
  }
  out += "],\"unmatched\":[";
  for (size_t i = 0; i < grouping.unmatched.size(); ++i) {
    if (i > 0) out += ',';
    out += toJson(parsedNoteToJson(grouping.unmatched[i]));
  }
  out += "],\"errors\":" + toJson(Json(read->errors)) + "}\n";
  std::cout << out << std::flush;
}

void run(const ImportOptions& options) {
  std::map<std::string, std::string, std::less<>> choices;
  for (const std::string& choice : options.choices) {
    const size_t equals = choice.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == choice.size()) {
      return fail(kExitUsage,
                  "--choice takes KEY=new, KEY=skip or KEY=PATIENT_ID, not \"" + choice + "\".");
    }
    choices[choice.substr(0, equals)] = choice.substr(equals + 1);
  }
  auto store = openWorkspaceOrFail(options.dataDir, options.workspace);
  if (!store) return;
  std::optional<ArchiveRead> read = readArchive(options.paths);
  if (!read) return;
  auto grouping = groupArchive(*store, std::move(read->parsed));
  if (!grouping.ok()) return failWith(grouping.error());

  Json results = Json::array();
  for (const ImportGroup& group : grouping->groups) {
    std::string choice = group.matchId.value_or("new");
    if (auto it = choices.find(group.key); it != choices.end()) choice = it->second;
    Json entry = {{"key", group.key}, {"name", group.name}};
    if (choice == "skip" || group.notes.empty()) {
      entry["skipped"] = true;
      entry["added"] = 0;
      entry["duplicates"] = group.duplicates.size();
      results.push_back(std::move(entry));
      continue;
    }
    auto outcome = importGroup(*store, group, choice, options.actor);
    if (!outcome.ok()) {
      // Groups already brought in stay; say which ones before failing.
      printJson({{"groups", std::move(results)}});
      return failWith(outcome.error());
    }
    entry["patient"] = {{"id", outcome->patient.id}, {"name", outcome->patient.name}};
    entry["added"] = outcome->added;
    entry["duplicates"] = group.duplicates.size();
    results.push_back(std::move(entry));
  }
  Json unmatched = Json::array();
  for (const ParsedNote& note : grouping->unmatched) unmatched.push_back(note.file);
  printJson({{"groups", std::move(results)},
             {"unmatched", std::move(unmatched)},
             {"errors", read->errors}});
}

const CommandRegistration kImport(60, [](CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* group = app.add_subcommand(
      "import", "Read an archive of past notes, group it by patient and bring it in.");
  group->require_subcommand(1);

  CLI::App* scanCommand = group->add_subcommand(
      "scan",
      "Read the note files (PDF, Word .docx, text) of the files and folders given and print "
      "how they group by patient, with duplicates and unreadable files, as JSON "
      "{groups, unmatched, errors}. Writes nothing. With --workspace, groups are matched to its "
      "patients and notes imported before are reported as duplicates.");
  scanCommand->add_option("paths", options->paths, "Files and folders to read")->required();
  scanCommand->add_option("--data-dir", options->dataDir,
                          "The data folder (default: the per-user data folder of Quillon)");
  scanCommand->add_option("--workspace", options->workspace, "The workspace's id or name");
  scanCommand->callback([options] { scan(*options); });

  CLI::App* runCommand = group->add_subcommand(
      "run",
      "Import every group of the archive into the workspace: into the matched patient, else a "
      "new one, unless --choice says otherwise. Prints per group the patient and the number of "
      "visits added, as JSON.");
  runCommand->add_option("paths", options->paths, "Files and folders to read")->required();
  runCommand->add_option("--data-dir", options->dataDir,
                         "The data folder (default: the per-user data folder of Quillon)");
  runCommand->add_option("--workspace", options->workspace, "The workspace's id or name")
      ->required();
  runCommand->add_option("--actor", options->actor,
                         "Who acts, as written into the record of actions (default: Command line)");
  runCommand->add_option("--choice", options->choices,
                         "GROUP_KEY=new, GROUP_KEY=skip or GROUP_KEY=PATIENT_ID (repeatable)");
  runCommand->callback([options] { run(*options); });
});

}  // namespace
}  // namespace quillon::cli
