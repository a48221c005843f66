// Grouping against the workspace and filing a confirmed group as imported visits.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/internal/paths.h"
#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/records/summaries.h"
#include "core/workflow/sealing.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

// Gives every visit of the patient its 1-based place in date order (equal dates keep store
// order, that is ascending id) and returns the visits to write: the new ones, and the earlier
// ones whose number changed. A plain write for those: numbering is not a change to the note, so
// no audit entry and `updatedAt` stays.
std::vector<Visit> numberInDateOrder(std::vector<Visit> earlier, std::vector<Visit> added) {
  struct Place {
    Visit* visit;
    bool isNew;
  };
  std::vector<Place> places;
  places.reserve(earlier.size() + added.size());
  for (Visit& visit : earlier) places.push_back({&visit, false});
  for (Visit& visit : added) places.push_back({&visit, true});
  std::sort(places.begin(), places.end(),
            [](const Place& a, const Place& b) { return a.visit->id < b.visit->id; });
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.visit->date < b.visit->date; });
  std::vector<Visit> toWrite;
  toWrite.reserve(added.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const auto position = static_cast<int64_t>(i + 1);
    if (places[i].isNew || places[i].visit->visitNumber != position) {
      places[i].visit->visitNumber = position;
      toWrite.push_back(std::move(*places[i].visit));
    }
  }
  return toWrite;
}

}  // namespace

Result<ArchiveGrouping> groupArchive(WorkspaceStore& store, std::vector<ParsedNote> notes) {
  std::vector<DamagedRecord> passedOver;
  QUILLON_TRY(patients, store.allReadable<Patient>(passedOver));
  auto visits = store.allReadable<Visit>(passedOver);
  if (!visits.ok()) return visits.error();
  std::set<std::string, std::less<>> imported;
  for (const Visit& visit : *visits) {
    if (visit.importHash && !visit.importHash->empty()) imported.insert(*visit.importHash);
  }
  return groupPastNotes(std::move(notes), patients, imported);
}

Result<ImportOutcome> importGroup(WorkspaceStore& store, const ImportGroup& group,
                                  std::string_view choice, std::string_view actor,
                                  const std::vector<std::string>& leaveOut) {
  // Only a note the user was asked about may be left out, and never both of one pair: what
  // the grouping did not question is brought in whole.
  const std::set<std::string, std::less<>> left(leaveOut.begin(), leaveOut.end());
  for (const std::string& file : left) {
    const bool asked = std::any_of(group.possibleRepeats.begin(), group.possibleRepeats.end(),
                                   [&](const PossibleRepeat& r) { return r.file == file || r.of == file; });
    if (!asked) {
      return invalidArgument("\"" + file + "\" is not one of the notes that may be the same visit; "
                             "nothing was brought in.");
    }
  }
  for (const PossibleRepeat& pair : group.possibleRepeats) {
    if (left.contains(pair.file) && left.contains(pair.of)) {
      return invalidArgument("Keep at least one of " + std::string(archive_internal::fileNameOf(pair.of)) +
                             " and " + std::string(archive_internal::fileNameOf(pair.file)) +
                             "; nothing was brought in.");
    }
  }
  ImportOutcome outcome;
  // One transaction for the patient, every visit, their entries and the renumbering: a failure
  // part way must not leave visits behind with numbers that were never put in date order.
  const Status done = store.inTransaction([&]() -> Status {
    std::optional<Patient> chosen;
    if (choice != "new") {
      QUILLON_TRY(existing, store.get<Patient>(choice));
      chosen = std::move(existing);
    }
    if (!chosen) {
      // A date of birth read from a note is not checked against the calendar; one that is not
      // a real date is better left out than stored on the patient.
      std::optional<std::string> dob = group.dob;
      // A date of birth read as after today is a misread, not a reason to refuse the notes.
      if (dob && (!isValidDate(*dob) || *dob > todayDate())) dob.reset();
      QUILLON_TRY(created, createPatient(store, group.name, dob, PatientSource::kImported));
      chosen = std::move(created);
    }
    outcome.patient = *chosen;

    QUILLON_TRY(visits, visitsOfPatient(store, chosen->id));
    std::vector<Visit> earlier = std::move(visits);
    auto count = static_cast<int64_t>(earlier.size());

    const std::string now = nowTimestamp();
    const std::string today = todayDate();
    std::vector<Visit> newVisits;
    std::vector<AuditEntry> entries;
    newVisits.reserve(group.notes.size());
    entries.reserve(group.notes.size());
    for (const ParsedNote& note : group.notes) {
      if (left.contains(note.file)) continue;
      Visit visit;
      visit.id = newId("v_");
      visit.patientId = chosen->id;
      visit.date = note.date && isValidDate(*note.date) ? *note.date : today;
      visit.visitNumber = ++count;
      visit.status = VisitStatus::kImported;
      visit.source = VisitSource::kImported;
      NoteSection section;
      section.key = "imported";
      section.heading = std::string(archive_internal::fileNameOf(note.file));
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
      auto entry =
          sealEntry(std::nullopt, visit.id, actor, AuditAction::kImported,
                    importedDetail(archive_internal::fileNameOf(note.file), note.measures.size(),
                                   sealNote(visit, *chosen, sealedContent(visit, false),
                                            std::nullopt)));
      if (!entry.ok()) return entry.error();
      entries.push_back(std::move(entry).value());
      newVisits.push_back(std::move(visit));
    }
    outcome.added = static_cast<int64_t>(newVisits.size());
    // Numbered once here rather than written and then read back to be renumbered.
    const std::vector<Visit> toWrite = numberInDateOrder(std::move(earlier), std::move(newVisits));
    if (Status s = store.putAll<Visit>(toWrite); !s.ok()) return s;
    return store.putAll<AuditEntry>(entries);
  });
  if (!done.ok()) return done.error();
  return outcome;
}

}  // namespace quillon
