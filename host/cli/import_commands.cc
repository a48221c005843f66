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
#include "core/common/printable.h"
#include "core/records/store.h"
#include "core/workflow/import_choices.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

struct ImportOptions {
  std::vector<std::string> paths;
  std::string workspace;
  std::vector<std::string> choices;  // KEY=new|skip|PATIENT_ID
};

std::string plural(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A group as a person checking the archive wants it: who, how many notes, what repeats, what
// it matches, and the key that --choice takes.
void printGroupSummary(const ImportGroup& group) {
  std::string line = printable(group.name);
  if (group.dob) line += ", born " + *group.dob;
  line += " — " + plural(group.notes.size(), "note", "notes") + " to bring in";
  if (!group.duplicates.empty()) {
    line += ", " + plural(group.duplicates.size(), "duplicate", "duplicates") + " left out";
  }
  if (!group.undated.empty()) line += ", " + std::to_string(group.undated.size()) + " undated";
  std::cout << line << '\n';
  if (group.matchId) {
    std::cout << "    matches patient " << *group.matchId << " ("
              << group.matchReason.value_or("same patient") << ")\n";
  }
  if (needsChoice(group)) {
    std::cout << "    no date of birth in these notes, and " << group.sameName.size()
              << " patients have this name:";
    for (size_t i = 0; i < group.sameName.size(); ++i) {
      const SameNamePatient& other = group.sameName[i];
      std::cout << (i == 0 ? " " : "; ") << (other.dob ? "born " + *other.dob : "no date of birth")
                << (other.patientId ? " (patient " + *other.patientId + ")" : " (in this archive)");
    }
    std::cout << "\n    choose with --choice KEY=PATIENT_ID, KEY=new or KEY=skip\n";
  }
  for (const PossibleRepeat& pair : group.possibleRepeats) {
    std::cout << "    possibly the same visit, both kept: " << printable(pair.file) << " and "
              << printable(pair.of) << '\n';
  }
  std::cout << "    key: " << printable(group.key) << '\n';
}

void printScanSummary(const ArchiveGrouping& grouping, const std::vector<std::string>& errors) {
  std::cout << plural(grouping.groups.size(), "patient group", "patient groups") << ":\n";
  for (const ImportGroup& group : grouping.groups) printGroupSummary(group);
  if (!grouping.unmatched.empty()) {
    std::cout << plural(grouping.unmatched.size(), "note names", "notes name")
              << " no patient and will not be brought in:\n";
    for (const ParsedNote& note : grouping.unmatched) std::cout << "    " << printable(note.file) << '\n';
  }
  if (!errors.empty()) {
    std::cout << plural(errors.size(), "file", "files") << " could not be read (listed above).\n";
  }
}

// Progress goes to standard error only for archives big enough to take a moment, and only
// every few files, so a terminal is not flooded.
constexpr size_t kQuietUpTo = 20;
constexpr size_t kProgressEvery = 20;

// Reads every file of the paths and reports each unreadable one on standard error. Nothing
// when not a single note could be read (the reason is already reported).
std::optional<ArchiveRead> readArchive(const std::vector<std::string>& paths) {
  std::vector<fs::path> roots(paths.begin(), paths.end());
  ArchiveSelection selection = collectArchiveFiles(roots);
  for (const std::string& error : selection.errors) std::cerr << printable(error) << '\n';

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
  for (const std::string& error : read.errors) std::cerr << printable(error) << '\n';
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
    auto store = openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
    if (!store) return;
    auto grouped = groupArchive(*store, std::move(read->parsed));
    if (!grouped.ok()) return failWith(grouped.error());
    grouping = std::move(grouped).value();
  } else {
    grouping = groupPastNotes(std::move(read->parsed), {}, {});
  }
  if (!globalOptions().json) return printScanSummary(grouping, read->errors);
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

void printRunSummary(const Json& results) {
  for (const Json& entry : results) {
    std::cout << printable(entry["name"].get<std::string>()) << ": ";
    if (entry.contains("skipped")) {
      std::cout << "skipped";
    } else {
      std::cout << plural(entry["added"].get<size_t>(), "visit", "visits") << " added to "
                << printable(entry["patient"]["name"].get<std::string>()) << " ("
                << entry["patient"]["id"].get<std::string>() << ")";
    }
    const auto duplicates = entry["duplicates"].get<size_t>();
    if (duplicates > 0) {
      std::cout << "; " << plural(duplicates, "duplicate", "duplicates") << " left out";
    }
    std::cout << '\n';
  }
}

void run(const ImportOptions& options) {
  if (auto written = parseImportChoices(options.choices); !written.ok()) {
    return fail(kExitUsage, written.error().message + " Nothing was imported.");
  }
  auto store = openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
  if (!store) return;
  std::optional<ArchiveRead> read = readArchive(options.paths);
  if (!read) return;
  auto grouping = groupArchive(*store, std::move(read->parsed));
  if (!grouping.ok()) return failWith(grouping.error());
  // Every choice is checked before the first group is written: a mistyped key or patient id
  // must not leave half an archive imported.
  std::vector<std::string> keys;
  for (const ImportGroup& group : grouping->groups) keys.push_back(group.key);
  auto choices = readImportChoices(*store, keys, options.choices);
  if (!choices.ok()) {
    return fail(kExitUsage, choices.error().message +
                                " Nothing was imported; quillon import scan lists the group keys.");
  }
  // A group that could be one of several patients of the same name is never filed by a guess.
  for (const ImportGroup& group : grouping->groups) {
    if (needsChoice(group) && !group.notes.empty() && !choices->contains(group.key)) {
      return fail(kExitUsage, "The notes of " + printable(group.name) +
                                  " give no date of birth, and several patients have that name: "
                                  "choose with --choice \"" + printable(group.key) +
                                  "=PATIENT_ID\", =new or =skip. Nothing was imported; quillon "
                                  "import scan lists them.");
    }
  }
  const std::string& actor = globalOptions().actor;

  Json results = Json::array();
  for (const ImportGroup& group : grouping->groups) {
    std::string choice = group.matchId.value_or("new");
    if (auto it = choices->find(group.key); it != choices->end()) choice = it->second;
    Json entry = {{"key", group.key}, {"name", group.name}};
    if (choice == "skip" || group.notes.empty()) {
      entry["skipped"] = true;
      entry["added"] = 0;
      entry["duplicates"] = group.duplicates.size();
      results.push_back(std::move(entry));
      continue;
    }
    auto outcome = importGroup(*store, group, choice, actor);
    if (!outcome.ok()) {
      // Groups already brought in stay; say which ones before failing.
      if (globalOptions().json) {
        printJson({{"groups", std::move(results)}});
      } else {
        printRunSummary(results);
      }
      return failWith(outcome.error());
    }
    entry["patient"] = {{"id", outcome->patient.id}, {"name", outcome->patient.name}};
    entry["added"] = outcome->added;
    entry["duplicates"] = group.duplicates.size();
    results.push_back(std::move(entry));
  }
  Json unmatched = Json::array();
  for (const ParsedNote& note : grouping->unmatched) unmatched.push_back(note.file);
  if (!globalOptions().json) {
    printRunSummary(results);
    if (!unmatched.empty()) {
      std::cout << plural(unmatched.size(), "note named", "notes named")
                << " no patient and was not brought in.\n";
    }
    return;
  }
  printJson({{"groups", std::move(results)},
             {"unmatched", std::move(unmatched)},
             {"errors", read->errors}});
}

const CommandRegistration kImport("import", [](CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* group = app.add_subcommand(
      "import", "Read an archive of past notes, group it by patient and bring it in.");
  group->require_subcommand(1);

  CLI::App* scanCommand = group->add_subcommand(
      "scan",
      "Read the note files (PDF, Word .docx, text) of the files and folders given and print "
      "how they group by patient, with duplicates and unreadable files: a summary per group "
      "with the key that --choice takes, or with --json {groups, unmatched, errors}. Writes "
      "nothing. With --workspace, groups are matched to its "
      "patients and notes imported before are reported as duplicates.");
  scanCommand->add_option("paths", options->paths, "Files and folders to read")->required();
  scanCommand->add_option("--workspace", options->workspace, "The workspace's id or name");
  scanCommand->callback([options] { scan(*options); });

  CLI::App* runCommand = group->add_subcommand(
      "run",
      "Import every group of the archive into the workspace: into the matched patient, else a "
      "new one, unless --choice says otherwise. Prints per group the patient and the number of "
      "visits added (as JSON with --json). An unknown group key, or a choice that is neither "
      "new, skip nor a patient of the workspace, stops the import before anything is written.");
  runCommand->add_option("paths", options->paths, "Files and folders to read")->required();
  runCommand->add_option("--workspace", options->workspace, "The workspace's id or name")
      ->required();
  runCommand
      ->add_option("--choice", options->choices,
                   "GROUP_KEY=new, GROUP_KEY=skip or GROUP_KEY=PATIENT_ID (repeatable)")
      // One value per --choice, so the archive's paths may follow it.
      ->allow_extra_args(false);
  runCommand->callback([options] { run(*options); });
});

}  // namespace
}  // namespace quillon::cli
