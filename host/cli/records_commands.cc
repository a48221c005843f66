// quillon workspace, patient, visit, plan and audit: the record store and the visit workflow
// over a data folder, for scripts and for working without the window. Every command that
// changes a visit writes its audit entries with the --actor name.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/workflow/plan_records.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultActor = "Command line";

struct Options {
  std::string dataDir;
  std::string workspace;
  std::string actor{kDefaultActor};
  std::string name;
  std::string dob;
  std::string patient;
  std::string visit;
  std::string date;
  bool text = false;
  bool approve = false;
};

std::optional<fs::path> dataDir(const Options& options) {
  if (!options.dataDir.empty()) return fs::path(options.dataDir);
  auto dir = defaultDataDir();
  if (!dir.ok()) {
    failWith(dir.error());
    return std::nullopt;
  }
  return *dir;
}

// The open store of the workspace named by --workspace (its id, or its name when unique).
std::unique_ptr<WorkspaceStore> openWorkspace(const Options& options) {
  return openWorkspaceOrFail(options.dataDir, options.workspace);
}

// The patient named by --patient: its id, or else the only patient with that name.
std::optional<Patient> findPatient(WorkspaceStore& store, const std::string& idOrName) {
  auto patients = store.all<Patient>();
  if (!patients.ok()) {
    failWith(patients.error());
    return std::nullopt;
  }
  std::optional<Patient> byName;
  int named = 0;
  for (Patient& patient : *patients) {
    if (patient.id == idOrName) return std::move(patient);
    if (patient.name == idOrName) {
      ++named;
      byName = std::move(patient);
    }
  }
  if (named == 1) return byName;
  fail(named > 1 ? kExitUsage : kExitFailure,
       named > 1 ? "Several patients are named \"" + idOrName + "\"; give the patient's id."
                 : "There is no patient \"" + idOrName + "\" in this workspace.");
  return std::nullopt;
}

template <typename T>
bool report(const Result<T>& result) {
  if (!result.ok()) failWith(result.error());
  return result.ok();
}

void printWorkspaces(const Options& options) {
  const std::optional<fs::path> dir = dataDir(options);
  if (!dir) return;
  auto meta = openMetaDatabase(*dir);
  if (!report(meta)) return;
  auto workspaces = listWorkspaces(**meta);
  if (!report(workspaces)) return;
  Json list = Json::array();
  for (const Workspace& workspace : *workspaces) list.push_back(workspaceToJson(workspace));
  printJson(list);
}

void createSynthetic(const Options& options) {
  const std::optional<fs::path> dir = dataDir(options);
  if (!dir) return;
  auto opened = openSyntheticWorkspace(*dir);
  if (!report(opened)) return;
  printJson(workspaceToJson(opened->workspace));
}

void addPatient(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  std::optional<std::string> dob;
  if (!options.dob.empty()) dob = options.dob;
  auto patient = createPatient(*store, options.name, dob);
  if (report(patient)) printJson(patientToJson(*patient));
}

void listPatients(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto patients = store->all<Patient>();
  if (!report(patients)) return;
  std::stable_sort(patients->begin(), patients->end(),
                   [](const Patient& a, const Patient& b) { return a.name < b.name; });
  Json list = Json::array();
  for (const Patient& patient : *patients) list.push_back(patientToJson(patient));
  printJson(list);
}

void startVisit(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  const std::optional<Patient> patient = findPatient(*store, options.patient);
  if (!patient) return;
  std::optional<std::string> date;
  if (!options.date.empty()) date = options.date;
  auto visit = createVisit(*store, patient->id, options.actor, date);
  if (report(visit)) printJson(visitToJson(*visit));
}

void writeVisit(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = writeNote(*store, options.visit, readStdin(), options.actor);
  if (report(visit)) printJson(visitToJson(*visit));
}

void finalize(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = finalizeVisit(*store, options.visit, options.actor);
  if (report(visit)) printJson(visitToJson(*visit));
}

void showVisit(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = requireVisit(*store, options.visit);
  if (!report(visit)) return;
  if (!options.text) return printJson(visitToJson(*visit));
  auto tmpl = templateInUse(*store);
  if (!report(tmpl)) return;
  std::cout << visitNoteText(*visit, *tmpl) << '\n';
}

void printPlan(const Visit& visit, bool text) {
  if (!visit.plan) {
    return fail(kExitFailure, "Visit " + std::to_string(visit.visitNumber) +
                                  " has no plan yet; draft one first.");
  }
  if (text) {
    std::cout << visit.plan->text << '\n';
  } else {
    printJson(planToJson(*visit.plan));
  }
}

void draft(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = draftPlan(*store, options.visit, options.actor);
  if (report(visit)) printPlan(*visit, options.text);
}

void showPlan(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = requireVisit(*store, options.visit);
  if (report(visit)) printPlan(*visit, options.text);
}

void save(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto current = requireVisit(*store, options.visit);
  if (!report(current)) return;
  if (!current->plan) return printPlan(*current, options.text);
  std::string text = readStdin();
  // A text piped in from a file ends in a line feed that is no part of the plan.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  auto visit = savePlan(*store, options.visit, text, options.approve, options.actor);
  if (report(visit)) printPlan(*visit, options.text);
}

std::string chainLine(const std::vector<AuditEntry>& entries, bool& broken) {
  const ChainCheck check = verifyChain(entries);
  if (!check.ok) {
    broken = true;
    return "Chain broken: " + check.reason;
  }
  return "Chain intact — " + std::to_string(entries.size()) +
         " entries, each sealed to the one before.";
}

void verify(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  std::vector<std::string> visitIds;
  if (!options.visit.empty()) {
    auto visit = requireVisit(*store, options.visit);
    if (!report(visit)) return;
    visitIds.push_back(visit->id);
  } else {
    auto visits = store->all<Visit>();
    if (!report(visits)) return;
    for (const Visit& visit : *visits) visitIds.push_back(visit.id);
  }
  bool broken = false;
  for (const std::string& id : visitIds) {
    auto entries = listAuditEntries(*store, id);
    if (!report(entries)) return;
    std::cout << id << ": " << chainLine(*entries, broken) << '\n';
  }
  if (broken) setExitCode(kExitFailure);
}

void listEntries(const Options& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = requireVisit(*store, options.visit);
  if (!report(visit)) return;
  auto entries = listAuditEntries(*store, visit->id);
  if (!report(entries)) return;
  Json list = Json::array();
  for (const AuditEntry& entry : *entries) list.push_back(auditEntryToJson(entry));
  printJson(list);
}

void addDataDir(CLI::App* command, Options& options) {
  command->add_option("--data-dir", options.dataDir,
                      "The data folder (default: the per-user data folder of Quillon)");
}

void addWorkspace(CLI::App* command, Options& options) {
  addDataDir(command, options);
  command->add_option("--workspace", options.workspace, "The workspace's id or name")->required();
}

void addActor(CLI::App* command, Options& options) {
  command->add_option("--actor", options.actor,
                      "Who acts, as written into the record of actions (default: Command line)");
}

void addVisit(CLI::App* command, Options& options) {
  command->add_option("--visit", options.visit, "The visit's id")->required();
}

const CommandRegistration kWorkspace(80, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("workspace", "List workspaces or create the synthetic one.");
  group->require_subcommand(1);
  CLI::App* list = group->add_subcommand("list", "Print the workspaces as a JSON array.");
  addDataDir(list, *options);
  list->callback([options] { printWorkspaces(*options); });
  CLI::App* synthetic = group->add_subcommand(
      "create-synthetic",
      "Open the synthetic-records workspace, creating it with its one made-up patient on first "
      "use, make it the workspace opened at start, and print it as JSON.");
  addDataDir(synthetic, *options);
  synthetic->callback([options] { createSynthetic(*options); });
});

const CommandRegistration kPatient(81, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("patient", "Add or list the patients of a workspace.");
  group->require_subcommand(1);
  CLI::App* add = group->add_subcommand("add", "Add a patient and print it as JSON.");
  addWorkspace(add, *options);
  add->add_option("--name", options->name, "The patient's name")->required();
  add->add_option("--dob", options->dob, "Date of birth, YYYY-MM-DD");
  add->callback([options] { addPatient(*options); });
  CLI::App* list = group->add_subcommand("list", "Print the patients by name as a JSON array.");
  addWorkspace(list, *options);
  list->callback([options] { listPatients(*options); });
});

const CommandRegistration kVisit(82, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("visit", "Start, write, finalize and show visits.");
  group->require_subcommand(1);

  CLI::App* start = group->add_subcommand("start", "Start a draft visit and print it as JSON.");
  addWorkspace(start, *options);
  start->add_option("--patient", options->patient, "The patient's id or name")->required();
  start->add_option("--date", options->date, "Date of service, YYYY-MM-DD (default: today, UTC)");
  addActor(start, *options);
  start->callback([options] { startVisit(*options); });

  CLI::App* write = group->add_subcommand(
      "write", "Write the draft visit's note from the dictation on standard input.");
  addWorkspace(write, *options);
  addVisit(write, *options);
  addActor(write, *options);
  write->callback([options] { writeVisit(*options); });

  CLI::App* fin = group->add_subcommand("finalize", "Lock and fingerprint the draft visit.");
  addWorkspace(fin, *options);
  addVisit(fin, *options);
  addActor(fin, *options);
  fin->callback([options] { finalize(*options); });

  CLI::App* show =
      group->add_subcommand("show", "Print the visit as JSON, or its note as plain text.");
  addWorkspace(show, *options);
  addVisit(show, *options);
  show->add_flag("--text", options->text, "Print the note as plain text");
  show->callback([options] { showVisit(*options); });
});

const CommandRegistration kPlan(83, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("plan", "Draft, show and save the next-visit plan.");
  group->require_subcommand(1);

  CLI::App* draftCommand = group->add_subcommand(
      "draft",
      "Suggest the next-visit plan from the patient's visits, store it on the visit "
      "as a draft and print it as JSON.");
  addWorkspace(draftCommand, *options);
  addVisit(draftCommand, *options);
  addActor(draftCommand, *options);
  draftCommand->add_flag("--text", options->text, "Print the plan text only");
  draftCommand->callback([options] { draft(*options); });

  CLI::App* show = group->add_subcommand("show", "Print the visit's plan as JSON.");
  addWorkspace(show, *options);
  addVisit(show, *options);
  show->add_flag("--text", options->text, "Print the plan text only");
  show->callback([options] { showPlan(*options); });

  CLI::App* saveCommand = group->add_subcommand(
      "save", "Replace the plan text with standard input, approving it with --approve.");
  addWorkspace(saveCommand, *options);
  addVisit(saveCommand, *options);
  addActor(saveCommand, *options);
  saveCommand->add_flag("--approve", options->approve, "Approve the plan");
  saveCommand->add_flag("--text", options->text, "Print the plan text only");
  saveCommand->callback([options] { save(*options); });
});

const CommandRegistration kAudit(84, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  CLI::App* group = app.add_subcommand("audit", "Check or list the record of actions on notes.");
  group->require_subcommand(1);

  CLI::App* verifyCommand = group->add_subcommand(
      "verify",
      "Check the hash chain of every visit (or one) and print one line per visit; "
      "exits with code 1 when any chain is broken.");
  addWorkspace(verifyCommand, *options);
  verifyCommand->add_option("--visit", options->visit, "Check this visit only");
  verifyCommand->callback([options] { verify(*options); });

  CLI::App* list = group->add_subcommand("list", "Print a visit's entries as a JSON array.");
  addWorkspace(list, *options);
  addVisit(list, *options);
  list->callback([options] { listEntries(*options); });
});

}  // namespace
}  // namespace quillon::cli
