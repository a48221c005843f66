/*
 * Gathers the visits to look at, then judges each in a fixed order: the links of its chain, the
 * chain's end against the stored head, the presence of the visit, and last its content. The first
 * fault found settles the result, so content is compared only under a whole chain. The sealed
 * value is cut out of an audit entry's text and the current one is computed anew from the visit.
 * Unreadable rows from both the visit pass and the chain pass go into one shared list.
 */
#include "core/archive/record_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/archive/archive.h"
#include "core/common/hash.h"
#include "core/compose/compose.h"

namespace quillon {
namespace {

// The middle dot takes two bytes in UTF-8, so this is four bytes long; the code below skips it by
// size() and not by a fixed count.
constexpr std::string_view kFieldSeparator = " · ";
constexpr std::string_view kContentPrefix = "content ";

// The chain of one note against its recorded head. Empty when both agree.
std::string_view endFault(const std::vector<AuditEntry>& entries,
                          const std::optional<ChainHead>& head) {
  if (!head) return entries.empty() ? std::string_view() : kChainEndUnrecorded;
  // With a head count of 5, four entries are reported as shortened and six as a moved end. Equal
  // counts still need the last hash to agree.
  const auto present = static_cast<int64_t>(entries.size());
  if (head->count > present) return kChainShortened;
  if (head->count < present || entries.back().hash != head->lastHash) return kChainEndMoved;
  return {};
}

// The content fault of a visit whose chain is whole, or empty.
std::string_view contentFault(const Visit& visit, const std::vector<AuditEntry>& entries) {
  const AuditEntry* sealing = nullptr;
  std::string sealed;
  for (const AuditEntry& entry : entries) {
    std::string print = sealedFingerprint(entry);
    if (!print.empty()) {
      // Later seals overwrite earlier ones, so the content is held against the last sealing entry
      // of the chain.
      sealing = &entry;
      sealed = std::move(print);
    }
  }
  // A chain that sealed nothing, such as that of a visit not yet finalized, has nothing to compare
  // with and is no fault.
  if (sealing == nullptr) return {};
  if (sealing->action == "finalized") {
    // The heading style of the template in use then is not kept with the note; the content is
    // the same under either, so either rendering matching the seal shows it unchanged.
    const bool matches = contentFingerprint(visit, false) == sealed ||
                         contentFingerprint(visit, true) == sealed;
    // The status and the hash stored on the visit must agree with the seal as well. A missing
    // finalizedHash counts as a mismatch, because the sealed value is not empty here.
    if (!matches || visit.status != VisitStatus::kFinalized ||
        visit.finalizedHash.value_or("") != sealed) {
      return kContentChanged;
    }
    return {};
  }
  // Only "imported" is left at this point, as sealedFingerprint returns a value for just two
  // actions. The heading argument has no effect on an imported visit.
  if (visit.status != VisitStatus::kImported || contentFingerprint(visit, false) != sealed) {
    return kContentChanged;
  }
  return {};
}

}  // namespace

// A damaged row fails the whole check even when each note passes. With no notes and no damaged
// rows the result is ok.
bool RecordCheck::ok() const {
  return damaged.empty() &&
         std::all_of(notes.begin(), notes.end(), [](const NoteCheck& n) { return n.ok; });
}

std::string sealedFingerprint(const AuditEntry& entry) {
  const std::string_view detail = entry.detail;
  if (entry.action == "finalized") {
    if (detail.substr(0, kContentPrefix.size()) != kContentPrefix) return {};
    // Takes the text up to the next separator, or all of it when there is none: "content ab12 · x"
    // gives "ab12".
    const std::string_view rest = detail.substr(kContentPrefix.size());
    return std::string(rest.substr(0, rest.find(kFieldSeparator)));
  }
  if (entry.action == "imported") {
    // The fingerprint is the last field, so the search runs from the end and separators in earlier
    // fields do no harm.
    const size_t last = detail.rfind(kFieldSeparator);
    if (last == std::string_view::npos) return {};
    return std::string(detail.substr(last + kFieldSeparator.size()));
  }
  return {};
}

std::string contentFingerprint(const Visit& visit, bool inlineHeadings) {
  if (visit.status == VisitStatus::kImported) {
    // An import files the note's whole text as its one section.
    std::string body;
    for (const NoteSection& section : visit.sections) {
      if (section.key == "imported") body = section.body;
    }
    return fingerprint(bodyKeyOf(body));
  }
  return fingerprint(renderNoteText(visit.header, visit.sections, visit.signoff, inlineHeadings));
}

Result<RecordCheck> checkRecord(WorkspaceStore& store, std::string_view visitId) {
  RecordCheck outcome;
  auto heads = store.allChainHeads();
  if (!heads.ok()) return heads.error();

  // The map's ordering is what puts the resulting notes in ascending visit id.
  std::map<std::string, std::optional<Visit>> notes;  // nothing: damaged or missing
  std::set<std::string> damagedVisits;
  if (!visitId.empty()) {
    auto visit = store.get<Visit>(visitId);
    if (!visit.ok()) {
      // An I/O error on this one visit is recorded as damage and its chain is still checked; other
      // errors end the check.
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
    auto visits = store.allReadable<Visit>(outcome.damaged);
    if (!visits.ok()) return visits.error();
    // emplace leaves an existing id alone, so the passes after this one only add ids and cannot
    // replace a visit that was read.
    for (Visit& visit : *visits) notes.emplace(visit.id, std::move(visit));
    // Must run before the chains are read, because chainOf adds its own rows to the same list and
    // their ids would then be taken for visits.
    for (const DamagedRecord& row : outcome.damaged) {
      damagedVisits.insert(row.id);
      notes.emplace(row.id, std::nullopt);
    }
    // Every chain belongs to a visit, and visits are never removed: a chain without one shows
    // a visit taken out of the store.
    for (const auto& [noteId, head] : *heads) notes.emplace(noteId, std::nullopt);
  }

  for (const auto& [id, visit] : notes) {
    NoteCheck note;
    note.visitId = id;
    auto entries = store.chainOf(id, &outcome.damaged);
    if (!entries.ok()) return entries.error();
    note.entries = entries->size();
    const auto head = heads->find(id);
    const ChainCheck chain = verifyChain(*entries);
    std::string_view fault;
    if (!chain.ok) {
      note.reason = chain.reason;
      note.chainBroken = true;
    } else if (fault = endFault(*entries, head == heads->end() ? std::nullopt
                                                                : std::optional(head->second));
               !fault.empty()) {
      note.reason = fault;
      note.chainBroken = true;
    } else if (!visit) {
      // Both cases have no visit to compare. chainBroken stays false, since the chain itself
      // passed its checks.
      note.reason = damagedVisits.count(id) ? kVisitDamaged : kVisitMissing;
    } else if (fault = contentFault(*visit, *entries); !fault.empty()) {
      note.reason = fault;
    }
    note.ok = note.reason.empty();
    outcome.notes.push_back(std::move(note));
  }
  return outcome;
}

}  // namespace quillon
