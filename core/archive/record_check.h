// Checking a workspace's record as a whole: each note's chain of actions entry by entry, the
// chain's end against the head stored with every append, and the content of every finalized
// or imported note against the fingerprint its chain sealed. Rows that cannot be read are
// reported by id and the check goes on with the rest.
//
// What this proves: since the entries were written, nobody changed, reordered, removed or
// appended to a chain, or changed a locked note's content, through anything but rewriting the
// record consistently. What it cannot prove: the chain uses no secret, so whoever can write
// the files can rebuild a whole chain and its head. The fingerprint printed on a note's PDF is
// the anchor outside the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
inline constexpr std::string_view kContentChanged =
    "The note's content was changed after its fingerprint was sealed.";
inline constexpr std::string_view kVisitMissing = "The visit of this chain is missing.";
inline constexpr std::string_view kVisitDamaged = "The visit record is damaged.";

// The outcome for one note.
struct NoteCheck {
  std::string visitId;
  size_t entries = 0;  // readable entries of its chain
  bool ok = true;
  bool chainBroken = false;  // failures: true for a fault of the chain, false for the content
  std::string reason;        // failures only: the first fault found, one of the texts above
                             // or of audit.h

  bool operator==(const NoteCheck&) const = default;
};

// The outcome for a workspace (or one visit of it).
struct RecordCheck {
  std::vector<NoteCheck> notes;         // in ascending visit id
  std::vector<DamagedRecord> damaged;   // rows set aside: visits and audit entries

  bool ok() const;
};

// The fingerprint that a "finalized" or "imported" entry sealed, or empty when the entry is
// of another action or seals none (entries written before fingerprints were sealed).
std::string sealedFingerprint(const AuditEntry& entry);

// The fingerprint of the visit's content as it is stored now, computed as it was when the
// note was sealed: the plain text of a finalized note, the body of an imported one.
// `inlineHeadings` is the template's heading style at finalizing (it changes the plain text).
std::string contentFingerprint(const Visit& visit, bool inlineHeadings);

// Checks every visit of the workspace, or only `visitId` when it is given (kNotFound when
// there is no such visit). Pure reading: nothing is repaired. Fails only when the store
// cannot be read at all.
Result<RecordCheck> checkRecord(WorkspaceStore& store, std::string_view visitId = {});

}  // namespace quillon
