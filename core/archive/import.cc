// Grouping against the workspace and filing a confirmed group as imported visits.
#include <algorithm>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

std::string baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Gives every visit of the patient its 1-based place in date order (equal dates keep store
// order, that is ascending id). A plain write: numbering is not a change to the note, so no
// audit entry and `updatedAt` stays.
Status renumberVisits(WorkspaceStore& store, std::string_view patientId) {
  auto visits = store.all<Visit>();
  if (!visits.ok()) return visits.error();
  std::vector<Visit> own;
  for (Visit& visit : *visits) {
    if (visit.patientId == patientId) own.push_back(std::move(visit));
  }
  std::stable_sort(own.begin(), own.end(),
                   [](const Visit& a, const Visit& b) { return a.date < b.date; });
  std::vector<Visit> changed;
  for (size_t i = 0; i < own.size(); ++i) {
    const auto position = static_cast<int64_t>(i + 1);
    if (own[i].visitNumber != position) {
      own[i].visitNumber = position;
      changed.push_back(std::move(own[i]));
    }
  }
  if (changed.empty()) return okStatus();
  return store.putAll<Visit>(changed);
}

}  // namespace

Result<ArchiveGrouping> groupArchive(WorkspaceStore& store, std::vector<ParsedNote> notes) {
  auto patients = store.all<Patient>();
  if (!patients.ok()) return patients.error();
  auto visits = store.all<Visit>();
  if (!visits.ok()) return visits.error();
  std::set<std::string, std::less<>> imported;
  for (const Visit& visit : *visits) {
    if (visit.importHash && !visit.importHash->empty()) imported.insert(*visit.importHash);
  }
  return groupPastNotes(std::move(notes), *patients, imported);
}

Result<ImportOutcome> importGroup(WorkspaceStore& store, const ImportGroup& group,
                                  std::string_view choice, std::string_view actor) {
  ImportOutcome outcome;
  // One transaction for the patient, every visit, their entries and the renumbering: a failure
  // part way must not leave visits behind with numbers that were never put in date order.
  const Status done = store.inTransaction([&]() -> Status {
    std::optional<Patient> chosen;
    if (choice != "new") {
      auto existing = store.get<Patient>(choice);
      if (!existing.ok()) return existing.error();
      chosen = std::move(existing).value();
    }
    if (!chosen) {
      // A date of birth read from a note is not checked against the calendar; one that is not
      // a real date is better left out than stored on the patient.
      std::optional<std::string> dob = group.dob;
      if (dob && !isValidDate(*dob)) dob.reset();
      auto created = createPatient(store, group.name, dob, "imported");
      if (!created.ok()) return created.error();
      chosen = std::move(created).value();
    }
    outcome.patient = *chosen;

    auto visits = store.all<Visit>();
    if (!visits.ok()) return visits.error();
    int64_t count = 0;
    for (const Visit& visit : *visits) count += visit.patientId == chosen->id;

    const std::string now = nowTimestamp();
    const std::string today = now.substr(0, 10);
    std::vector<Visit> newVisits;
    std::vector<AuditEntry> entries;
    newVisits.reserve(group.notes.size());
    entries.reserve(group.notes.size());
    for (const ParsedNote& note : group.notes) {
      Visit visit;
      visit.id = newId("v_");
      visit.patientId = chosen->id;
      visit.date = note.date && isValidDate(*note.date) ? *note.date : today;
      visit.visitNumber = ++count;
      visit.status = "imported";
      visit.source = "imported";
      NoteSection section;
      section.key = "imported";
      section.heading = baseName(note.file);
      section.role = "other";
      section.body = note.text;
      visit.sections.push_back(std::move(section));
      visit.measures.reserve(note.measures.size());
      for (const Measure& measure : note.measures) visit.measures.push_back(detachMeasure(measure));
      visit.file = note.file;
      visit.importHash = note.hash;
      visit.createdAt = now;
      visit.updatedAt = now;

      // Each visit is new, so its entry is the first of its own chain.
      auto entry = sealEntry(std::nullopt, visit.id, actor, "imported",
                             baseName(note.file) + " · " + std::to_string(note.measures.size()) +
                                 " values · " + note.hash);
      if (!entry.ok()) return entry.error();
      entries.push_back(std::move(entry).value());
      newVisits.push_back(std::move(visit));
    }
    if (Status s = store.putAll<Visit>(newVisits); !s.ok()) return s;
    if (Status s = store.putAll<AuditEntry>(entries); !s.ok()) return s;
    outcome.added = static_cast<int64_t>(newVisits.size());
    return renumberVisits(store, chosen->id);
  });
  if (!done.ok()) return done.error();
  return outcome;
}

}  // namespace quillon
