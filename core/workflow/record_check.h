// Checking a workspace's record as a whole: each note's chain of actions entry by entry, the
// chain's end against the head stored with every append, every finalized or imported note
// against the seal its chain holds (audit.h): its text, and from seal version 2 on its patient,
// the patient's name, its date of service and its values; and each addendum against its own
// seal. Rows that cannot be read are reported by id and the check goes on with the rest.
//
// What this proves: since the entries were written, nobody changed, reordered, removed or
// appended to a chain, or changed what a locked note says, through anything but rewriting the
// record consistently. What it cannot prove: the chain uses no secret, so whoever can write
// the files can rebuild a whole chain and its head. The fingerprint printed on a note's PDF is
// the anchor outside the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/records/audit.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// Faults beyond the entries themselves (audit.h has those of single entries).
inline constexpr std::string_view kChainShortened = "The last entries of the chain are missing.";
inline constexpr std::string_view kChainEndMoved =
    "The chain does not end with the entry last written to it.";
inline constexpr std::string_view kChainEndUnrecorded = "The record of the chain's end is missing.";
inline constexpr std::string_view kChainMissing =
    "The note is locked, but its record of actions is missing.";
inline constexpr std::string_view kSealMissing =
    "The note is locked, but its record of actions never sealed it.";
inline constexpr std::string_view kContentChanged =
    "The note's content was changed after its fingerprint was sealed.";
inline constexpr std::string_view kPatientChanged =
    "The note was moved to another patient after it was sealed.";
inline constexpr std::string_view kPatientNameChanged =
    "The patient's name was changed after the note was sealed.";
inline constexpr std::string_view kDateChanged =
    "The date of service was changed after the note was sealed.";
inline constexpr std::string_view kValuesChanged =
    "The note's values were changed after the note was sealed.";
inline constexpr std::string_view kAddendumChanged = "An addendum was changed after it was sealed.";
inline constexpr std::string_view kAddendumMissing =
    "An addendum sealed in the record of actions is missing from the note.";
inline constexpr std::string_view kAddendumUnsealed =
    "The note holds an addendum its record of actions never sealed.";
inline constexpr std::string_view kVisitMissing = "The visit of this chain is missing.";
inline constexpr std::string_view kVisitDamaged = "The visit record is damaged.";
inline constexpr std::string_view kPatientMissing = "The patient of this note is missing.";
inline constexpr std::string_view kPatientDamaged = "The patient record of this note is damaged.";

// A fault of the workspace's record as a whole: its chain heads were removed after they had
// been kept (WorkspaceStore::chainHeadsRemovedAt). Followed by " (found " and the time.
inline constexpr std::string_view kChainHeadsRemoved =
    "The record of every chain's end was removed; entries removed from the end of a chain "
    "before it was found cannot be seen";

// The outcome for one note.
struct NoteCheck {
  std::string visitId;
  size_t entries = 0;  // readable entries of its chain
  size_t addenda = 0;  // addenda its chain seals ("addendum-added")
  bool ok = true;
  bool chainBroken = false;  // failures: true for a fault of the chain, false for the content
  std::string reason;        // failures only: the first fault found, one of the texts above
                             // or of audit.h

  bool operator==(const NoteCheck&) const = default;
};

// The outcome for a workspace (or one visit of it).
struct RecordCheck {
  std::vector<NoteCheck> notes;         // in ascending visit id
  std::vector<DamagedRecord> damaged;   // rows set aside: visits, patients and audit entries
  std::vector<std::string> faults;      // faults of the whole record (kChainHeadsRemoved …)

  bool ok() const;
};

// Checks every visit of the workspace, or only `visitId` when it is given (kNotFound when
// there is no such visit). Pure reading: nothing is repaired. Fails only when the store
// cannot be read at all.
Result<RecordCheck> checkRecord(WorkspaceStore& store, std::string_view visitId = {});

// One note's record of actions as the record-of-actions tab shows it: the chain entry by
// entry and, when that is whole, the rest checkRecord checks for the note (the chain's end,
// the note against its seal). {ok} when all is well; {ok: false, brokenAt, reason} for a broken
// chain; {ok: false, reason, changed} for a fault found beyond the entries, `changed` true when
// the note itself was changed rather than its chain. Entries of an id that names no visit are
// checked as a chain only.
Result<Json> checkNoteToJson(WorkspaceStore& store, std::string_view noteId);

}  // namespace quillon
