#include "core/workflow/record_check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/common/hash.h"
#include "core/workflow/sealing.h"

namespace quillon {
namespace {

// The chain of one note against its recorded head. Empty when both agree.
std::string_view endFault(const std::vector<AuditEntry>& entries,
                          const std::optional<ChainHead>& head) {
  if (!head) return entries.empty() ? std::string_view() : kChainEndUnrecorded;
  const auto present = static_cast<int64_t>(entries.size());
  if (head->count > present) return kChainShortened;
  if (head->count < present || entries.back().hash != head->lastHash) return kChainEndMoved;
  return {};
}

bool isLocked(const Visit& visit) {
  return visit.status == VisitStatus::kFinalized || visit.status == VisitStatus::kImported;
}

// How the patient of a note stands in the store: found, missing or damaged.
struct PatientLookup {
  const Patient* patient = nullptr;
  bool damaged = false;
};

// The fault of a visit whose chain is whole against the seal the chain holds, or empty. The
// text is compared first, then what the seal's version covers besides.
std::string_view sealFault(const Visit& visit, const std::vector<AuditEntry>& entries,
                           const std::function<PatientLookup(const std::string&)>& patientOf) {
  const AuditEntry* sealing = nullptr;
  NoteSeal seal;
  for (const AuditEntry& entry : entries) {
    if (auto read = readNoteSeal(entry)) {
      sealing = &entry;
      seal = std::move(*read);
    }
  }
  if (sealing == nullptr) {
    // A visit is locked by the same transaction that seals it, so a locked one without a
    // seal was locked, or had its chain taken, behind the program's back.
    if (!isLocked(visit)) return {};
    return entries.empty() ? kChainMissing : kSealMissing;
  }
  if (isAction(*sealing, AuditAction::kFinalized)) {
    // Seals before version 3 do not say which heading style the note was rendered with; the
    // content is the same under either, so either rendering matching the seal shows it
    // unchanged.
    const bool matches =
        seal.inlineHeadings ? sealedContent(visit, *seal.inlineHeadings) == seal.content
                            : sealedContent(visit, false) == seal.content ||
                                  sealedContent(visit, true) == seal.content;
    if (!matches || visit.status != VisitStatus::kFinalized ||
        visit.finalizedHash.value_or("") != seal.content) {
      return kContentChanged;
    }
  } else if (visit.status != VisitStatus::kImported ||
             sealedContent(visit, false) != seal.content) {
    return kContentChanged;
  }
  if (seal.version < 2) return {};
  if (fingerprint(visit.patientId) != seal.patientId) return kPatientChanged;
  const PatientLookup patient = patientOf(visit.patientId);
  if (patient.damaged) return kPatientDamaged;
  if (patient.patient == nullptr) return kPatientMissing;
  if (fingerprint(patient.patient->name) != seal.patientName) return kPatientNameChanged;
  if (fingerprint(visit.date) != seal.date) return kDateChanged;
  if (fingerprint(sealedValuesText(visit.measures)) != seal.values) return kValuesChanged;
  return {};
}

// The fault of the note's addenda against their seals, or empty; `sealed` is set to the number
// of addendum seals in the chain.
std::string_view addendaFault(const Visit& visit, const std::vector<AuditEntry>& entries,
                              size_t& sealed) {
  sealed = 0;
  for (const AuditEntry& entry : entries) {
    const std::optional<AddendumSeal> seal = readAddendumSeal(entry);
    if (!seal) continue;
    ++sealed;
    // Each seal names its place; a seal out of its place was not written by this program.
    if (seal->number != sealed) return kAddendumChanged;
    if (visit.addenda.size() < sealed) return kAddendumMissing;
    if (fingerprint(addendumSealText(visit.addenda[sealed - 1])) != seal->content) {
      return kAddendumChanged;
    }
  }
  if (visit.addenda.size() > sealed) return kAddendumUnsealed;
  return {};
}

}  // namespace

bool RecordCheck::ok() const {
  return damaged.empty() && faults.empty() &&
         std::all_of(notes.begin(), notes.end(), [](const NoteCheck& n) { return n.ok; });
}

Result<RecordCheck> checkRecord(WorkspaceStore& store, std::string_view visitId) {
  RecordCheck outcome;
  QUILLON_TRY(heads, store.allChainHeads());
  auto removed = store.chainHeadsRemovedAt();
  if (!removed.ok()) return removed.error();
  if (*removed) {
    outcome.faults.push_back(std::string(kChainHeadsRemoved) + " (found " + **removed + ").");
  }

  std::map<std::string, std::optional<Visit>> notes;  // nothing: damaged or missing
  std::set<std::string> damagedVisits;
  // The patients read so far (nothing for one that is missing); damagedPatients names those
  // whose row cannot be read.
  std::map<std::string, std::optional<Patient>> patients;
  std::set<std::string> damagedPatients;
  if (!visitId.empty()) {
    auto visit = store.get<Visit>(visitId);
    if (!visit.ok()) {
      if (visit.error().code != ErrorCode::kIo) return visit.error();
      outcome.damaged.push_back({Store::kVisits, std::string(visitId), visit.error().message});
      damagedVisits.insert(std::string(visitId));
      notes.emplace(std::string(visitId), std::nullopt);
    } else if (!*visit) {
      return notFound("There is no visit \"" + std::string(visitId) + "\" in this workspace.");
    } else {
      notes.emplace(std::string(visitId), std::move(**visit));
    }
  } else {
    std::vector<DamagedRecord> damaged;
    auto visits = store.allReadable<Visit>(damaged);
    if (!visits.ok()) return visits.error();
    for (Visit& visit : *visits) notes.emplace(visit.id, std::move(visit));
    for (const DamagedRecord& row : damaged) {
      damagedVisits.insert(row.id);
      notes.emplace(row.id, std::nullopt);
    }
    // Every chain belongs to a visit, and visits are never removed: a chain without one shows
    // a visit taken out of the store.
    for (const auto& [noteId, head] : heads) notes.emplace(noteId, std::nullopt);
    // Seals name each note's patient, so a damaged patient row is a fault of the record even
    // while no note of that patient is checked.
    auto all = store.allReadable<Patient>(damaged);
    if (!all.ok()) return all.error();
    for (Patient& patient : *all) patients.emplace(patient.id, std::move(patient));
    for (DamagedRecord& row : damaged) {
      if (row.store == Store::kPatients) damagedPatients.insert(row.id);
      outcome.damaged.push_back(std::move(row));
    }
  }

  Status failed;
  const auto patientOf = [&](const std::string& id) -> PatientLookup {
    auto found = patients.find(id);
    if (found == patients.end() && !damagedPatients.count(id) && !visitId.empty()) {
      // Checking one visit reads its patient only.
      auto read = store.get<Patient>(id);
      if (!read.ok()) {
        if (read.error().code != ErrorCode::kIo) {
          failed = read.error();
        } else {
          damagedPatients.insert(id);
          outcome.damaged.push_back({Store::kPatients, id, read.error().message});
        }
      } else {
        found = patients.emplace(id, std::move(read).value()).first;
      }
    }
    if (damagedPatients.count(id)) return {nullptr, true};
    if (found == patients.end() || !found->second) return {};
    return {&*found->second, false};
  };

  for (const auto& [id, visit] : notes) {
    NoteCheck note;
    note.visitId = id;
    auto entries = store.chainOf(id, &outcome.damaged);
    if (!entries.ok()) return entries.error();
    note.entries = entries->size();
    const auto head = heads.find(id);
    const ChainCheck chain = verifyChain(*entries);
    std::string_view fault;
    if (!chain.ok) {
      note.reason = chain.reason;
      note.chainBroken = true;
    } else if (fault = endFault(*entries,
                                head == heads.end() ? std::nullopt : std::optional(head->second));
               !fault.empty()) {
      note.reason = fault;
      note.chainBroken = true;
    } else if (!visit) {
      note.reason = damagedVisits.count(id) ? kVisitDamaged : kVisitMissing;
    } else if (fault = sealFault(*visit, *entries, patientOf); !fault.empty()) {
      note.reason = fault;
      note.chainBroken = fault == kChainMissing || fault == kSealMissing;
    } else if (fault = addendaFault(*visit, *entries, note.addenda); !fault.empty()) {
      note.reason = fault;
    }
    if (!failed.ok()) return failed.error();
    note.ok = note.reason.empty();
    outcome.notes.push_back(std::move(note));
  }
  return outcome;
}

Result<Json> checkNoteToJson(WorkspaceStore& store, std::string_view noteId) {
  QUILLON_TRY(entries, listAuditEntries(store, noteId));
  const ChainCheck check = verifyChain(std::move(entries));
  Json out = {{"ok", check.ok}};
  if (!check.ok) {
    out["brokenAt"] = check.brokenAt;
    out["reason"] = check.reason;
    return out;
  }
  auto record = checkRecord(store, noteId);
  if (!record.ok()) {
    if (record.error().code == ErrorCode::kNotFound) return out;
    return record.error();
  }
  for (const NoteCheck& note : record->notes) {
    if (note.ok) continue;
    out["ok"] = false;
    out["reason"] = note.reason;
    out["changed"] = !note.chainBroken;
  }
  return out;
}

}  // namespace quillon
