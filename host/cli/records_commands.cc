// quillon workspace, patient, visit, plan and audit: the record store and the visit workflow
// over a data folder, for people working without the window and for scripts. Every command
// prints text for a person, or JSON with --json; every command that changes a visit writes its
// audit entries with the --actor name.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workflow/record_check.h"
#include "core/common/json.h"
#include "core/common/printable.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/records/postgres_store.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/records/summaries.h"
#include "core/trends/series.h"
#include "core/workflow/plan_records.h"
#include "core/workflow/values.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

// One struct serves all the commands below, and the subcommands of a group share one instance. A
// field left empty or false means the option was not given, and the handlers act on that: an empty
// visit makes verify check all the notes, and an empty patient makes the visit list cover
// everyone.
struct RecordOptions {
  std::string workspace;
  std::string name;
  std::string dob;
  std::string patient;
  std::string visit;
  std::string date;
  // Asks for the bare text, and wins over --json where both are given.
  bool text = false;
  bool approve = false;
  // Used for patients and workspaces alike: it lets a second one be made that would otherwise be
  // refused as already there.
  bool allowDuplicate = false;
  std::string clinician;
  std::string postgres;
};

bool jsonOutput() { return globalOptions().json; }
const std::string& actor() { return globalOptions().actor; }


// The open store of the workspace named by --workspace (its id, or its name when unique).
std::unique_ptr<WorkspaceStore> openWorkspace(const RecordOptions& options) {
  return openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
}

// The patient named by --patient: its id, or else the only patient with that name.
std::optional<Patient> findPatient(WorkspaceStore& store, const std::string& idOrName) {
  // Compares exactly, so case and spacing count. An id match returns at once, even after a name
  // has matched, which means that an id always beats a name.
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
      // A second namesake overwrites the first, which does no harm because byName is returned only
      // when the count is exactly one.
      byName = std::move(patient);
    }
  }
  if (named == 1) return byName;
  // An ambiguous name is a usage error, since the caller can fix it by giving the id; a missing
  // patient is an ordinary failure.
  fail(named > 1 ? kExitUsage : kExitFailure,
       named > 1 ? "Several patients are named \"" + idOrName + "\"; give the patient's id."
                 : "There is no patient \"" + idOrName + "\" in this workspace.");
  return std::nullopt;
}

// The guard used after nearly every core call here: it prints the error and sets the failure, and
// the handler then just returns. The result may be dereferenced only once this has given true.
template <typename T>
bool report(const Result<T>& result) {
  if (!result.ok()) failWith(result.error());
  return result.ok();
}

// An empty string counts as missing, just like an absent value, so a table cell is not left blank.
std::string orNone(const std::optional<std::string>& value, std::string_view none = "—") {
  return value && !value->empty() ? *value : std::string(none);
}

// Gives "Name, born 1980-02-03 (id)", or "Name (id)" when no date of birth is stored. The id is
// there so that people with the same name can be told apart.
std::string patientLine(const Patient& patient) {
  return printable(patient.name) + (patient.dob ? ", born " + *patient.dob : "") + " (" + patient.id +
         ")";
}

std::string visitStatusText(const Visit& visit) {
  if (visit.status == VisitStatus::kImported) {
    const std::string file = visit.file.value_or("");
    // Keeps what follows the last slash: "scans/may/a.pdf" becomes "a.pdf". Without a slash
    // find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return "imported from " + file.substr(file.find_last_of('/') + 1);
  }
  return std::string(enumText(visit.status));
}

// The caller passes the opening words of the sentence and this adds the name and id. With --json
// those words are dropped, so a caller with more to print must test jsonOutput() itself.
void printWorkspaceResult(const Workspace& workspace, std::string_view said) {
  if (jsonOutput()) return printJson(workspaceToJson(workspace));
  std::cout << said << " \"" << printable(workspace.name) << "\" (" << workspace.id
            << "). Quillon opens it at start.\n";
}

void printWorkspaces(const RecordOptions&) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto meta = openMetaDatabase(*dir);
  if (!report(meta)) return;
  // Unreadable rows are collected here by listWorkspaces instead of failing the whole call, so the
  // result can be good while this is not empty.
  std::vector<DamagedWorkspace> damaged;
  auto workspaces = listWorkspaces(**meta, &damaged);
  if (!report(workspaces)) return;
  // A damaged record is named and left out; the others are listed all the same.
  for (const DamagedWorkspace& row : damaged) {
    // Goes to standard error so that the JSON on standard output stays parseable. The exit code
    // still tells a script that the list is incomplete.
    std::cerr << "quillon: left out " << printable(row.id) << ": " << printable(row.message)
              << '\n';
    setExitCode(kExitFailure);
  }
  if (jsonOutput()) {
    Json list = Json::array();
    for (const Workspace& workspace : *workspaces) list.push_back(workspaceToJson(workspace));
    return printJson(list);
  }
  std::vector<std::vector<std::string>> rows;
  for (const Workspace& workspace : *workspaces) {
    // The order of the tests decides the label: sample first, then shared, then signed in. A
    // workspace with both a database connection and an account is therefore shown as shared.
    const std::string kind = workspace.kind == WorkspaceKind::kSample ? "made-up records"
                             : workspace.postgres.has_value()
                                 ? "practice, shared (" + describeSharedConnection(*workspace.postgres) + ")"
                             : workspace.accountId.has_value() ? "practice, signed in"
                                                               : "practice, this computer only";
    rows.push_back({workspace.name, kind, workspace.id});
  }
  printTable({"Name", "Kind", "Id"}, rows,
             "No workspace yet. Create one with: quillon workspace create --name \"Your "
             "practice\"");
}

void createSynthetic(const RecordOptions&) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto opened = openSyntheticWorkspace(*dir);
  if (!report(opened)) return;
  // The same call opens or creates the workspace, so running the command again is no error; the
  // created flag only changes the wording.
  printWorkspaceResult(opened->workspace, opened->created
                                              ? "Created the synthetic-records workspace"
                                              : "The synthetic-records workspace is");
}

void createPractice(const RecordOptions& options) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto opened = createLocalPracticeWorkspace(
      *dir, options.name,
      LocalPracticeOptions{.clinician = options.clinician,
                           .allowDuplicateName = options.allowDuplicate});
  // The clash is recognised by the start of the error's message, so that text and
  // kWorkspaceNameTaken must stay in step. If they drift apart, the error falls through to report
  // below and loses both the usage exit code and the hint about --allow-duplicate.
  if (!opened.ok() && opened.error().message.starts_with(kWorkspaceNameTaken)) {
    return fail(kExitUsage, opened.error().message +
                                " Nothing was made; give --allow-duplicate to make a second "
                                "workspace of that name.");
  }
  if (!report(opened)) return;
  printWorkspaceResult(opened->workspace,
                       "Created the practice workspace, kept on this computer only,");
  // printWorkspaceResult has already written the JSON, and the sentences below would make the
  // output unparseable.
  if (jsonOutput()) return;
  const Workspace& made = opened->workspace;
  if (made.clinician) {
    std::cout << "Its record of actions names " << *made.clinician << ".\n";
  } else {
    // The name is quoted for the shell so that the suggested command can be pasted as it stands,
    // even when the name has spaces.
    std::cout << "Name the clinician who writes its notes with:\n  quillon workspace set "
              << "--workspace " << quotedForShell(made.name) << " --clinician \"Your name\"\n";
  }
}

void setWorkspace(const RecordOptions& options) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto meta = openMetaDatabase(*dir);
  if (!report(meta)) return;
  // Turns the id or name the user typed into a workspace record, because setClinicianName is given
  // the id.
  auto found = findWorkspace(**meta, options.workspace);
  if (!report(found)) return;
  auto workspace = setClinicianName(*dir, found->id, options.clinician);
  if (!report(workspace)) return;
  if (jsonOutput()) return printJson(workspaceToJson(*workspace));
  std::cout << "The clinician of \"" << workspace->name << "\" is " << *workspace->clinician
            << "; the record of actions names them.\n";
}

void connectShared(const RecordOptions& options) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto opened = connectSharedWorkspace(*dir, options.name, options.postgres);
  if (!report(opened)) return;
  // The connection is shown through describeSharedConnection, taken from the stored workspace, and
  // not by echoing the string typed on the command line.
  printWorkspaceResult(opened->workspace,
                       "Joined the shared records (" +
                           describeSharedConnection(*opened->workspace.postgres) + ") as");
}

void shareLocal(const RecordOptions& options) {
  const std::optional<fs::path> dir = dataDirOrFail();
  if (!dir) return;
  auto meta = openMetaDatabase(*dir);
  if (!report(meta)) return;
  auto workspace = findWorkspace(**meta, options.workspace);
  if (!report(workspace)) return;
  // Progress goes to standard error while the copy runs, leaving standard output for the final
  // sentence or the JSON.
  auto shared = shareWorkspace(*dir, *workspace, options.postgres, [](std::string_view step) {
    std::cerr << "share: " << step << "\n";
  });
  if (!report(shared)) return;
  if (jsonOutput()) {
    Json json = workspaceToJson(shared->workspace);
    // The counts are added to the usual workspace object under "copied", so a script that reads
    // the plain workspace fields works here too.
    json["copied"] = {{"patients", shared->patients},
                      {"visits", shared->visits},
                      {"chains", shared->chains},
                      {"entries", shared->entries}};
    return printJson(json);
  }
  std::cout << "Copied \"" << shared->workspace.name << "\" (" << shared->workspace.id
            << ") into the shared records (" << describeSharedConnection(*shared->workspace.postgres)
            << "): " << shared->patients << " patients, " << shared->visits << " visits, "
            << shared->entries << " entries of " << shared->chains
            << " records of actions, every chain checked. This computer now works on the shared "
               "records; the file on this computer was left as it was.\n";
}

void addPatient(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  std::optional<std::string> dob;
  // An omitted date stays nullopt, so the search for a namesake and the new record both see "no
  // date of birth" and not an empty string.
  if (!options.dob.empty()) dob = options.dob;
  // The search runs before createPatient, so a refusal leaves the store untouched. With
  // --allow-duplicate it is skipped altogether.
  if (!options.allowDuplicate) {
    auto same = findSamePatient(*store, options.name, dob);
    if (!report(same)) return;
    // The result wraps an optional: report has ruled out a failed read, and this asks whether a
    // patient was found.
    if (*same) {
      return fail(kExitUsage,
                  "This workspace already has " + patientLine(**same) +
                      ". Nothing was added; give --allow-duplicate to add a different person "
                      "with the same name and date of birth.");
    }
  }
  auto patient = createPatient(*store, options.name, dob);
  if (!report(patient)) return;
  if (jsonOutput()) return printJson(patientToJson(*patient));
  std::cout << "Added " << patientLine(*patient) << ".\n";
}

void listPatients(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto patients = store->all<Patient>();
  if (!report(patients)) return;
  // Sorts by the bytes of the name, so "Zeta" comes before "alpha". Patients with equal names keep
  // the order the store gave them, and the JSON list has the same order as the table.
  std::stable_sort(patients->begin(), patients->end(),
                   [](const Patient& a, const Patient& b) { return a.name < b.name; });
  if (jsonOutput()) {
    Json list = Json::array();
    for (const Patient& patient : *patients) list.push_back(patientToJson(patient));
    return printJson(list);
  }
  std::vector<std::vector<std::string>> rows;
  for (const Patient& patient : *patients) {
    rows.push_back({patient.name, orNone(patient.dob), patient.id});
  }
  printTable({"Name", "Born", "Id"}, rows, "No patients yet.");
}

// The patient's visits, in the order of their course: by date, then number.
Result<std::vector<Visit>> visitsOf(WorkspaceStore& store, const std::string& patientId) {
  // An empty patientId means the visits of all patients. A failed read leaves the function here
  // and hands its error to the caller, which reports it.
  QUILLON_TRY(visits, patientId.empty() ? store.all<Visit>() : visitsOfPatient(store, patientId));
  std::vector<Visit> kept = std::move(visits);
  // Dates are compared as text, which gives calendar order for the YYYY-MM-DD form. On one date
  // visit 3 comes before visit 4, and visits of different patients that tie on both keep the
  // store's order.
  std::stable_sort(kept.begin(), kept.end(), [](const Visit& a, const Visit& b) {
    return a.date != b.date ? a.date < b.date : a.visitNumber < b.visitNumber;
  });
  return kept;
}

void listVisits(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // Stays empty when --patient is not given, which visitsOf takes as all patients. When a name is
  // given but not found, findPatient has already printed why, so the command just stops.
  std::string patientId;
  if (!options.patient.empty()) {
    const std::optional<Patient> patient = findPatient(*store, options.patient);
    if (!patient) return;
    patientId = patient->id;
  }
  auto visits = visitsOf(*store, patientId);
  if (!report(visits)) return;
  auto patients = store->all<Patient>();
  if (!report(patients)) return;
  std::map<std::string, std::string> names;
  for (const Patient& patient : *patients) names[patient.id] = patient.name;
  if (jsonOutput()) {
    Json list = Json::array();
    for (const Visit& visit : *visits) list.push_back(visitToJson(visit));
    return printJson(list);
  }
  std::vector<std::vector<std::string>> rows;
  for (const Visit& visit : *visits) {
    // Looking up an unknown patient id in the map yields an empty name, so a visit whose patient
    // is not in the list still gets its row, with a blank cell.
    rows.push_back({visit.date, names[visit.patientId], std::to_string(visit.visitNumber),
                    visitStatusText(visit), visit.id});
  }
  printTable({"Date", "Patient", "Visit", "Status", "Id"}, rows, "No visits yet.");
}

void showPatient(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  const std::optional<Patient> patient = findPatient(*store, options.patient);
  if (!patient) return;
  auto visits = visitsOf(*store, patient->id);
  if (!report(visits)) return;
  // The series the patient screen shows: which visits count is the core's rule.
  auto seriesRead = patientSeries(*store, patient->id);
  if (!report(seriesRead)) return;
  const std::vector<MeasureSeries>& series = *seriesRead;
  // The JSON carries the patient, visits and series in one object, with the series whole. The
  // change worked out further down is part of the table only.
  if (jsonOutput()) {
    Json visitList = Json::array();
    for (const Visit& visit : *visits) visitList.push_back(visitToJson(visit));
    Json seriesList = Json::array();
    for (const MeasureSeries& one : series) seriesList.push_back(measureSeriesToJson(one));
    return printJson({{"patient", patientToJson(*patient)},
                      {"visits", std::move(visitList)},
                      {"series", std::move(seriesList)}});
  }
  std::cout << printable(patient->name) << '\n'
            << "Born " << orNone(patient->dob, "unknown") << " · " << patient->id << "\n\n";
  std::vector<std::vector<std::string>> rows;
  for (const Visit& visit : *visits) {
    rows.push_back({std::to_string(visit.visitNumber), visit.date, visitStatusText(visit),
                    std::to_string(visit.measures.size()), visit.id});
  }
  printTable({"Visit", "Date", "Status", "Values", "Id"}, rows, "No visits yet.");
  // With no series the command ends after the visits, so no heading is printed over an empty
  // table; that is why the last printTable call needs no text for the empty case.
  if (series.empty()) return;
  std::cout << "\nValues across visits:\n";
  rows.clear();
  for (const MeasureSeries& one : series) {
    // Joins the points in the order the series holds them, for example "4 (2024-01-05) → 6
    // (2024-02-02)".
    std::string course;
    for (size_t i = 0; i < one.points.size(); ++i) {
      if (i > 0) course += " → ";
      course += one.points[i].display + " (" + one.points[i].date + ")";
    }
    std::string change;
    // A change needs two points, and a single value leaves the cell empty. First and last are
    // compared, not neighbours: a course of 10, 14, 11 is judged from 10 to 11, and the 14 plays
    // no part. The measure's kind is passed along for classifyChange to judge by.
    if (one.points.size() >= 2) {
      const SeriesPoint& first = one.points.front();
      const SeriesPoint& last = one.points.back();
      const Change c = classifyChange(one.kind, first.value, last.value);
      change = std::string(enumText(kChangeDirectionTexts, c.dir)) +
               (c.meaningful ? ", meaningful" : "");
    }
    rows.push_back({one.label, course, change});
  }
  printTable({"Value", "Course", "Change"}, rows, "");
}

void startVisit(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  const std::optional<Patient> patient = findPatient(*store, options.patient);
  if (!patient) return;
  std::optional<std::string> date;
  // Without --date a nullopt is passed and createVisit settles the date, which is why the message
  // below prints the date from the visit and not from the options.
  if (!options.date.empty()) date = options.date;
  auto visit = createVisit(*store, patient->id, actor(), date);
  if (!report(visit)) return;
  if (jsonOutput()) return printJson(visitToJson(*visit));
  // Prints the next command ready to paste, with the workspace as the user typed it, quoted for
  // the shell, and the id of the new visit.
  std::cout << "Started visit " << visit->visitNumber << " of " << printable(patient->name) << ", dated "
            << visit->date << " (" << visit->id << "). Write its note with:\n  quillon visit write "
            << "--workspace " << quotedForShell(options.workspace) << " --visit " << visit->id
            << " < dictation.txt\n"
            << "(quillon sample-dictation first > dictation.txt gives a dictation to try.)\n";
}

// The note as the clinician reads it, after a line saying which visit it is.
void printNote(WorkspaceStore& store, const Visit& visit, bool noteOnly) {
  // The template is read before anything is printed, and the patient before the heading, so a
  // failed read leaves no partial note on standard output.
  auto tmpl = templateInUse(store);
  if (!report(tmpl)) return;
  // With noteOnly the heading is left out and the patient is not read at all, so the output is
  // just the note and its addenda.
  if (!noteOnly) {
    auto patient = requirePatient(store, visit.patientId);
    if (!report(patient)) return;
    std::cout << printable(patient->name) << " · visit " << visit.visitNumber << " · " << visit.date << " · "
              << visitStatusText(visit) << "\n\n";
  }
  std::cout << visitNoteTextWithAddenda(visit, *tmpl) << '\n';
}

void writeVisit(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // The store is opened first, so a wrong workspace name fails before the command waits for
  // standard input. An unknown visit is noticed only after the dictation has been read.
  auto visit = writeNote(*store, options.visit, readStdin(), actor());
  if (!report(visit)) return;
  if (jsonOutput()) return printJson(visitToJson(*visit));
  printNote(*store, *visit, false);
}

void finalize(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // Uses the same actor name as the other changes, so the lock is recorded under whoever --actor
  // names.
  auto visit = finalizeVisit(*store, options.visit, actor());
  if (!report(visit)) return;
  if (jsonOutput()) return printJson(visitToJson(*visit));
  std::cout << "Finalized visit " << visit->visitNumber << " (" << visit->id
            << "); content fingerprint " << visit->finalizedHash.value_or("") << ".\n";
}

void addendum(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = addAddendum(*store, options.visit, readStdin(), actor());
  if (!report(visit)) return;
  if (jsonOutput()) return printJson(visitToJson(*visit));
  // The count is taken from the visit as returned after the change, so it serves as the new
  // addendum's number: the second one prints "Added addendum 2".
  std::cout << "Added addendum " << visit->addenda.size() << " to visit " << visit->visitNumber
            << " (" << visit->id << "), sealed in its record of actions; the note stays locked.\n";
}

void showVisit(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = requireVisit(*store, options.visit);
  if (!report(visit)) return;
  // --text beats --json here, so a script that sets --json throughout can still ask for the bare
  // note.
  if (jsonOutput() && !options.text) return printJson(visitToJson(*visit));
  printNote(*store, *visit, options.text);
}

// The common ending of draft, show and save. A visit without a plan is a failure with its own
// message, which save relies on to report that case. With text set, the heading and the basis are
// dropped and just the plan's words are printed.
void printPlan(const Visit& visit, bool text) {
  if (!visit.plan) {
    return fail(kExitFailure, "Visit " + std::to_string(visit.visitNumber) +
                                  " has no plan yet; draft one first.");
  }
  if (jsonOutput() && !text) return printJson(planToJson(*visit.plan));
  if (!text) {
    std::cout << "Plan for the next visit (" << enumText(visit.plan->status) << "):\n";
  }
  std::cout << visit.plan->text << '\n';
  if (!text && !visit.plan->basis.empty()) {
    std::cout << "\nBasis:\n";
    for (const std::string& line : visit.plan->basis) std::cout << "  " << line << '\n';
  }
}

void draft(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // The suggestion is stored on the visit by this call and only then printed, so the printed plan
  // is the one that a later show or save works on.
  auto visit = draftPlan(*store, options.visit, actor());
  if (report(visit)) printPlan(*visit, options.text);
}

void showPlan(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  auto visit = requireVisit(*store, options.visit);
  if (report(visit)) printPlan(*visit, options.text);
}

void save(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // The visit is read before standard input so that a missing visit or plan is reported at once,
  // without waiting for text that could not be saved.
  auto current = requireVisit(*store, options.visit);
  if (!report(current)) return;
  // printPlan is called here for its failure message: with no plan it prints that one has to be
  // drafted first and sets the exit code.
  if (!current->plan) return printPlan(*current, options.text);
  std::string text = readStdin();
  // A text piped in from a file ends in a line feed that is no part of the plan.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Only line ends at the very end have been removed: "Rest.\r\n\n" is saved as "Rest.", while
  // blank lines inside the plan and spaces at its end are kept. Without --approve the flag passed
  // is false.
  auto visit = savePlan(*store, options.visit, text, options.approve, actor());
  if (report(visit)) printPlan(*visit, options.text);
}

// Words one note's result in one of three ways: intact, chain broken, or record changed when the
// check failed with the chain itself whole. An intact note with 5 entries and 2 addenda ends in "2
// addenda, each sealed."; with no addenda that sentence is left out.
std::string noteLine(const NoteCheck& note) {
  if (note.ok) {
    std::string line = "Chain intact — " + std::to_string(note.entries) +
                       " entries, each sealed to the one before.";
    if (note.addenda > 0) {
      line += " " + std::to_string(note.addenda) +
              (note.addenda == 1 ? " addendum, sealed." : " addenda, each sealed.");
    }
    return line;
  }
  return (note.chainBroken ? "Chain broken: " : "Record changed: ") + note.reason;
}

// Checks every note (or the one of --visit) and reports each: a damaged record is named and
// skipped, and the others are still checked. Any fault ends with exit code 1.
void verify(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // An empty visit id asks for the whole workspace. A failure here means that the check could not
  // run at all; faults found in the records come back inside the result instead.
  auto check = checkRecord(*store, options.visit);
  if (!report(check)) return;
  if (jsonOutput()) {
    // One flat array holds three shapes, told apart by their first key: "visit" for a checked
    // note, "record" for a damaged one and "workspace" for a fault of the store as a whole. All
    // three carry "ok" and "reason", so a script can pick out the faults without knowing the
    // shape.
    Json checks = Json::array();
    for (const NoteCheck& note : check->notes) {
      checks.push_back({{"visit", note.visitId},
                        {"ok", note.ok},
                        {"entries", note.entries},
                        {"addenda", note.addenda},
                        {"reason", note.ok ? Json() : Json(note.reason)}});
    }
    for (const DamagedRecord& row : check->damaged) {
      checks.push_back({{"record", row.id},
                        {"store", std::string(storeName(row.store))},
                        {"ok", false},
                        {"reason", row.message}});
    }
    for (const std::string& fault : check->faults) {
      checks.push_back({{"workspace", store->wsId()}, {"ok", false}, {"reason", fault}});
    }
    printJson(checks);
  } else {
    // Workspace faults come first in the text, where a reader sees them before the lines for the
    // notes; in the JSON they come last.
    for (const std::string& fault : check->faults) {
      std::cout << "Workspace " << store->wsId() << ": " << fault << '\n';
    }
    for (const NoteCheck& note : check->notes) {
      std::cout << printable(note.visitId) << ": " << noteLine(note) << '\n';
    }
    for (const DamagedRecord& row : check->damaged) {
      std::cout << printable(row.id) << ": skipped, " << printable(row.message) << '\n';
    }
  }
  // Set after both forms of output, so a script gets the full report as well as the exit code. It
  // covers damaged records and workspace faults as well as notes, as far as check->ok() counts
  // them.
  if (!check->ok()) setExitCode(kExitFailure);
}

void listEntries(const RecordOptions& options) {
  auto store = openWorkspace(options);
  if (!store) return;
  // Looks the visit up first, so that a mistyped id is an error and not an empty list that reads
  // as "No entries."
  auto visit = requireVisit(*store, options.visit);
  if (!report(visit)) return;
  auto entries = listAuditEntries(*store, visit->id);
  if (!report(entries)) return;
  if (jsonOutput()) {
    Json list = Json::array();
    for (const AuditEntry& entry : *entries) list.push_back(auditEntryToJson(entry));
    return printJson(list);
  }
  std::vector<std::vector<std::string>> rows;
  for (const AuditEntry& entry : *entries) {
    rows.push_back({std::to_string(entry.seq), entry.ts, entry.action, entry.actor, entry.detail});
  }
  printTable({"#", "Time (UTC)", "Action", "By", "Detail"}, rows, "No entries.");
}

// Binds the option to the caller's struct by reference, so the struct must outlive parsing. The
// groups below ensure this by letting their callbacks hold the shared pointer.
void addWorkspace(CLI::App* command, RecordOptions& options) {
  command->add_option("--workspace", options.workspace, "The workspace's id or name")->required();
}

void addVisit(CLI::App* command, RecordOptions& options) {
  command->add_option("--visit", options.visit, "The visit's id")->required();
}

// The subcommands share one options object, so create and set both write the same clinician field.
// That works because exactly one subcommand is required, and its callback runs after parsing has
// filled the fields.
const CommandRegistration kWorkspace("workspace", [](CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* group = app.add_subcommand(
      "workspace", "List the workspaces, or create a practice workspace or the synthetic one.");
  group->require_subcommand(1);
  CLI::App* list = group->add_subcommand("list", "List the workspaces.");
  list->callback([options] { printWorkspaces(*options); });
  CLI::App* create = group->add_subcommand(
      "create",
      "Create a practice workspace kept on this computer only, with no account (everything but "
      "hosted transcription works in it), and make it the workspace opened at start.");
  create->add_option("--name", options->name, "The practice's name")->required();
  create->add_option("--clinician", options->clinician,
                     "Your name, as the record of actions, the notes and the plans name you");
  create->add_flag("--allow-duplicate", options->allowDuplicate,
                   "Make it even when a workspace of this name exists");
  create->callback([options] { createPractice(*options); });
  CLI::App* set = group->add_subcommand(
      "set", "Change a practice workspace's settings: the clinician who writes its notes.");
  addWorkspace(set, *options);
  // Required here but optional in create: a workspace can be made without a clinician, and this
  // command then supplies the name.
  set->add_option("--clinician", options->clinician, "Your name")->required();
  set->callback([options] { setWorkspace(*options); });
  CLI::App* synthetic = group->add_subcommand(
      "create-synthetic",
      "Open the synthetic-records workspace, creating it with its one made-up patient on first "
      "use, and make it the workspace opened at start.");
  synthetic->callback([options] { createSynthetic(*options); });
  CLI::App* connect = group->add_subcommand(
      "connect",
      "Join the practice's shared records in a PostgreSQL database (set up for a new practice "
      "when empty), and make it the workspace opened at start. The password comes from a pgpass "
      "file or PGPASSWORD and is never kept; TLS is required unless the server is this "
      "computer.");
  connect->add_option("--name", options->name, "The practice's name")->required();
  connect->add_option("--postgres", options->postgres,
                      "The database: \"host=… dbname=… user=…\" (no password)")
      ->required();
  connect->callback([options] { connectShared(*options); });
  CLI::App* share = group->add_subcommand(
      "share",
      "Copy a workspace of this computer into an empty shared PostgreSQL database, checking "
      "every record of actions as it goes, and work on the shared records from then on. The "
      "file on this computer is left as it was.");
  // Takes the workspace as a bare argument and not as --workspace, unlike the other commands, but
  // fills the same field.
  share->add_option("workspace", options->workspace, "The workspace's id or name")->required();
  share->add_option("--postgres", options->postgres,
                    "The database: \"host=… dbname=… user=…\" (no password)")
      ->required();
  share->callback([options] { shareLocal(*options); });
});

const CommandRegistration kPatient("patient", [](CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* group =
      app.add_subcommand("patient", "Add, list and show the patients of a workspace.");
  group->require_subcommand(1);
  CLI::App* add = group->add_subcommand(
      "add",
      "Add a patient. A patient with the name and date of birth of one already there is refused "
      "unless --allow-duplicate is given.");
  addWorkspace(add, *options);
  // A new patient's name goes into the name field, while show uses the separate patient field,
  // which may hold an id or a name.
  add->add_option("--name", options->name, "The patient's name")->required();
  // Not required: without it the field stays empty and the patient is added with no date of birth.
  add->add_option("--dob", options->dob, "Date of birth, YYYY-MM-DD (not after today)");
  add->add_flag("--allow-duplicate", options->allowDuplicate,
                "Add the patient even when one with this name and date of birth exists");
  add->callback([options] { addPatient(*options); });
  CLI::App* list = group->add_subcommand("list", "List the patients by name.");
  addWorkspace(list, *options);
  list->callback([options] { listPatients(*options); });
  CLI::App* show = group->add_subcommand(
      "show", "Show a patient with their visits and each value's course across the visits.");
  addWorkspace(show, *options);
  show->add_option("--patient", options->patient, "The patient's id or name")->required();
  show->callback([options] { showPatient(*options); });
});

const CommandRegistration kVisit("visit", [](CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* group =
      app.add_subcommand("visit", "Start, write, finalize, add to, list and show visits.");
  group->require_subcommand(1);

  CLI::App* start = group->add_subcommand("start", "Start a draft visit.");
  addWorkspace(start, *options);
  start->add_option("--patient", options->patient, "The patient's id or name")->required();
  start->add_option("--date", options->date,
                    "Date of service, YYYY-MM-DD, at most a year ahead (default: today)");
  start->callback([options] { startVisit(*options); });

  // The commands that act on one visit of one workspace.
  const auto onOneVisit = [&](const char* name, const char* description,
                              void (*run)(const RecordOptions&)) {
    CLI::App* command = group->add_subcommand(name, description);
    addWorkspace(command, *options);
    addVisit(command, *options);
    // The callback runs after this helper and the surrounding lambda have returned, so it copies
    // the shared pointer and the function pointer. The helper's own capture by reference is fine,
    // because it is called only during registration.
    command->callback([options, run] { run(*options); });
  };
  // These three need nothing beyond the workspace and the visit, so the handler is passed as a
  // plain function. The show command is spelled out below because it adds a flag.
  onOneVisit("write",
             "Write the draft visit's note from the dictation on standard input, in the "
             "workspace's format, and print it.",
             writeVisit);
  onOneVisit("finalize", "Lock and fingerprint the draft visit.", finalize);
  onOneVisit("addendum",
             "Add the text on standard input as a dated addendum to a finalized visit, sealed as "
             "its own entry of the record of actions; the note itself stays locked.",
             addendum);

  CLI::App* list = group->add_subcommand("list", "List the visits by date, of one patient or all.");
  addWorkspace(list, *options);
  // Left optional on purpose of the handler: an empty value lists the visits of the whole
  // workspace.
  list->add_option("--patient", options->patient, "Only this patient's (id or name)");
  list->callback([options] { listVisits(*options); });

  CLI::App* show = group->add_subcommand("show", "Show the visit's note.");
  addWorkspace(show, *options);
  addVisit(show, *options);
  show->add_flag("--text", options->text, "Print the note's text alone");
  show->callback([options] { showVisit(*options); });
});

const CommandRegistration kPlan("plan", [](CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* group = app.add_subcommand("plan", "Draft, show and save the next-visit plan.");
  group->require_subcommand(1);

  // The variable is not called draft, because that would hide the handler of that name, which the
  // callback below has to call. The same goes for saveCommand.
  CLI::App* draftCommand = group->add_subcommand(
      "draft",
      "Suggest the next-visit plan from the patient's visits, store it on the visit as a draft "
      "and print it.");
  addWorkspace(draftCommand, *options);
  addVisit(draftCommand, *options);
  draftCommand->add_flag("--text", options->text, "Print the plan text only");
  draftCommand->callback([options] { draft(*options); });

  CLI::App* show = group->add_subcommand("show", "Show the visit's plan.");
  addWorkspace(show, *options);
  addVisit(show, *options);
  show->add_flag("--text", options->text, "Print the plan text only");
  show->callback([options] { showPlan(*options); });

  CLI::App* saveCommand = group->add_subcommand(
      "save", "Replace the plan text with standard input, approving it with --approve.");
  addWorkspace(saveCommand, *options);
  addVisit(saveCommand, *options);
  // A plain flag, so leaving it out passes false to savePlan along with the new text.
  saveCommand->add_flag("--approve", options->approve, "Approve the plan");
  saveCommand->add_flag("--text", options->text, "Print the plan text only");
  saveCommand->callback([options] { save(*options); });
});

const CommandRegistration kAudit("audit", [](CLI::App& app) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* group = app.add_subcommand("audit", "Check or list the record of actions on notes.");
  group->require_subcommand(1);

  CLI::App* verifyCommand = group->add_subcommand(
      "verify",
      "Check the hash chain of every visit (or one) and print one line per visit; "
      "exits with code 1 when any chain is broken.");
  addWorkspace(verifyCommand, *options);
  // Optional, unlike in the list command below: without it the field stays empty and all notes are
  // checked.
  verifyCommand->add_option("--visit", options->visit, "Check this visit only");
  verifyCommand->callback([options] { verify(*options); });

  CLI::App* list = group->add_subcommand("list", "List a visit's record of actions.");
  addWorkspace(list, *options);
  addVisit(list, *options);
  list->callback([options] { listEntries(*options); });
});

}  // namespace
}  // namespace quillon::cli
