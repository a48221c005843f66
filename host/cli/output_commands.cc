// quillon pdf and quillon export: the files Quillon hands out, written into the deliverables
// folder (never over an earlier copy) or to a file of the caller's choosing.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/common/ids.h"
#include "core/common/printable.h"
#include "core/output/deliverables.h"
#include "core/output/note_export.h"
#include "core/output/workspace_export.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

struct ExportOptions {
  std::string workspace;
  std::string visit;
  std::string output;
};

template <typename T>
bool report(const Result<T>& result) {
  if (!result.ok()) failWith(result.error());
  return result.ok();
}

std::optional<OpenedWorkspaceStore> openWorkspace(const ExportOptions& options) {
  return openWorkspaceEntryOrFail(globalOptions().dataDir, options.workspace);
}

// Writes the whole file, or reports why not. A half-written file is removed so that no
// truncated PDF or export is left looking like a good one.
bool writeFile(const std::string& path, const std::string& bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out && out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush()) {
      return true;
    }
  }
  std::error_code ignored;
  fs::remove(path, ignored);
  fail(kExitFailure, path + ": could not be written");
  return false;
}

void exportPdf(const ExportOptions& options) {
  std::optional<OpenedWorkspaceStore> open = openWorkspace(options);
  if (!open) return;
  WorkspaceStore& store = *open->store;
  auto visit = requireVisit(store, options.visit);
  if (!report(visit)) return;
  // Only a locked note is handed out: a draft can still change under its printed copy.
  if (visit->status == VisitStatus::kDraft) {
    return fail(kExitUsage, "Visit " + std::to_string(visit->visitNumber) +
                                " is a draft; finalize it before exporting its PDF.");
  }
  auto patient = requirePatient(store, visit->patientId);
  if (!report(patient)) return;
  auto tmpl = templateInUse(store);
  if (!report(tmpl)) return;
  auto pdf = buildNotePdf(*visit, *patient, *tmpl, open->workspace.kind == WorkspaceKind::kSample);
  if (!report(pdf)) return;

  if (!options.output.empty()) {
    if (writeFile(options.output, *pdf)) std::cout << options.output << '\n';
    return;
  }
  auto saved =
      saveDeliverable(notePdfFolder(*patient, *visit), notePdfFileName(*patient, *visit), *pdf);
  if (!report(saved)) return;
  // The file is on disk; a record of actions that cannot take the entry is still a failure.
  auto entry =
      recordExported(store, visit->id, ExportDestination::kDocuments, globalOptions().actor);
  if (!report(entry)) return;
  std::cout << *saved << '\n';
}

void exportRecords(const ExportOptions& options) {
  std::optional<OpenedWorkspaceStore> open = openWorkspace(options);
  if (!open) return;
  std::vector<DamagedRecord> skipped;
  auto text = exportWorkspace(*open->store, open->workspace, &skipped);
  if (!report(text)) return;
  // The rest is saved all the same: a backup is wanted most when something is already damaged.
  for (const DamagedRecord& row : skipped) {
    std::cerr << "quillon: left out " << printable(row.id) << ": " << printable(row.message)
              << '\n';
  }
  if (!skipped.empty()) setExitCode(kExitFailure);
  if (!options.output.empty()) {
    if (writeFile(options.output, *text)) std::cout << options.output << '\n';
    return;
  }
  auto saved = saveDeliverable({}, exportFileName(open->workspace, todayDate()), *text);
  if (!report(saved)) return;
  std::cout << *saved << '\n';
}

void addCommon(CLI::App* command, ExportOptions& options) {
  command->add_option("--workspace", options.workspace, "The workspace's id or name")->required();
  command->add_option("-o,--output", options.output,
                      "Write to this file instead of the deliverables folder");
}

const CommandRegistration kPdf("pdf", [](CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "pdf",
      "Lay out a finalized or imported visit's note as a PDF and save it into the deliverables "
      "folder (Documents/Quillon/<patient>/visit-<n>/v<k>/), recording the export on the "
      "visit, or write it to --output. Prints the path.");
  addCommon(command, *options);
  command->add_option("--visit", options->visit, "The visit's id")->required();
  command->callback([options] { exportPdf(*options); });
});

const CommandRegistration kExport("export", [](CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export",
      "Write every record of a workspace as one JSON file into the deliverables folder "
      "(Documents/Quillon/v<k>/), or to --output. Prints the path.");
  addCommon(command, *options);
  command->callback([options] { exportRecords(*options); });
});

}  // namespace
}  // namespace quillon::cli
