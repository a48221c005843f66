// The record of actions on a note: a hash chain of AuditEntry records, one chain per visit.
//
// Format, version 1 (changing any of it breaks every stored chain):
//   payload  = JSON.stringify([noteId, seq, ts, actor, action, detail]), written compactly,
//              with `ts` printed in the timestamp form "YYYY-MM-DDTHH:MM:SS.sssZ" after being
//              read back as an instant;
//   hash     = sha256Hex(prevHash + payload), 64 lower-case hexadecimal characters;
//   prevHash = the previous entry's hash, or kGenesisHash for `seq` 0;
//   id       = noteId + ":" + seq.
// The chain uses no secret: it shows the record is whole and unchanged, not who wrote it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// 64 "0" characters: the prevHash of a note's first entry.
inline constexpr std::string_view kGenesisHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The three ways a chain can be broken, in the order they are checked for each entry.
inline constexpr std::string_view kEntryMissing = "An entry is missing.";
inline constexpr std::string_view kEntryOutOfPlace = "An entry does not follow the one before it.";
inline constexpr std::string_view kEntryChanged = "An entry was changed after it was written.";

// What an entry records, each with the text stored in its `action`. The texts are part of
// every stored chain: changing one breaks every chain that holds it. Each action's detail is
// described where the action is taken (workflow.h, plan_records.h, archive/import.h); the
// details a check reads back have their builders and readers below.
enum class AuditAction {
  kCreated,         // a visit was started ("visit 3")
  kDictationAdded,  // its dictation was stored ("212 words · <fingerprint>")
  kNoteWritten,     // the note was written from it
  kEdited,          // a section was edited ("<heading> · <fingerprint>")
  kFinalized,       // the note was locked and sealed (finalizedDetail)
  kAddendumAdded,   // an addendum was added to a locked note (addendumDetail)
  kAudioRecorded,   // a recording was stored ("42s · audio/webm")
  kDateSet,         // the date of service was moved ("2026-05-04")
  kTranscribed,     // a recording became text ("212 words")
  kExported,        // the PDF was saved or downloaded
  kCopied,          // the note's text went to the clipboard
  kPlanDrafted,     // the next visit's plan was suggested ("5 suggestions")
  kPlanEdited,      // the plan was changed without approving it (<fingerprint>)
  kPlanApproved,    // the plan was approved (<fingerprint>)
  kImported,        // a past note came in from an archive (importedDetail)
};
inline constexpr EnumTexts<AuditAction, 15> kAuditActionTexts{{
    {AuditAction::kCreated, "created"},
    {AuditAction::kDictationAdded, "dictation-added"},
    {AuditAction::kNoteWritten, "note-written"},
    {AuditAction::kEdited, "edited"},
    {AuditAction::kFinalized, "finalized"},
    {AuditAction::kAddendumAdded, "addendum-added"},
    {AuditAction::kAudioRecorded, "audio-recorded"},
    {AuditAction::kDateSet, "date-set"},
    {AuditAction::kTranscribed, "transcribed"},
    {AuditAction::kExported, "exported"},
    {AuditAction::kCopied, "copied"},
    {AuditAction::kPlanDrafted, "plan-drafted"},
    {AuditAction::kPlanEdited, "plan-edited"},
    {AuditAction::kPlanApproved, "plan-approved"},
    {AuditAction::kImported, "imported"},
}};
inline std::string_view enumText(AuditAction action) {
  return enumText(kAuditActionTexts, action);
}

// Whether `entry` records `action`. An action text of none above (a later build's) is no
// action of this one and is kept and shown as stored.
inline bool isAction(const AuditEntry& entry, AuditAction action) {
  return entry.action == enumText(action);
}

// The text hashed for `entry`, byte for byte what JSON.stringify writes for the six-element
// array. Nothing when `entry.ts` is not a readable timestamp (such an entry cannot verify).
std::optional<std::string> entryPayload(const AuditEntry& entry);

// Builds the entry that follows `previous` (the first of the chain when there is none) without
// storing it. `ts` is now unless given; a given time is stored in its canonical form. Invalid
// UTF-8 in the texts is replaced by U+FFFD before hashing, so the stored entry verifies.
// Fails with kInvalidArgument for an empty note id, a `previous` of another note, or a `ts`
// that is not a readable timestamp.
Result<AuditEntry> sealEntry(const std::optional<AuditEntry>& previous, std::string_view noteId,
                             std::string_view actor, std::string_view action,
                             std::string_view detail = {},
                             std::optional<std::string_view> ts = std::nullopt);
Result<AuditEntry> sealEntry(const std::optional<AuditEntry>& previous, std::string_view noteId,
                             std::string_view actor, AuditAction action,
                             std::string_view detail = {},
                             std::optional<std::string_view> ts = std::nullopt);

// Seals and stores the next entry of the note's chain and returns it. The read of the chain's
// last entry and the insert are one transaction, so concurrent appends to one note (threads,
// handles or processes) are serialised and can never fork the chain. On failure nothing is
// stored and the chain is as it was.
Result<AuditEntry> appendAuditEntry(WorkspaceStore& store, std::string_view noteId,
                                    std::string_view actor, std::string_view action,
                                    std::string_view detail = {});
Result<AuditEntry> appendAuditEntry(WorkspaceStore& store, std::string_view noteId,
                                    std::string_view actor, AuditAction action,
                                    std::string_view detail = {});

// The note's entries in ascending `seq`; empty for a note without entries.
Result<std::vector<AuditEntry>> listAuditEntries(WorkspaceStore& store, std::string_view noteId);

// The seal of a locked note: what its "finalized" or "imported" entry fixes about the note, so
// that a change made to the records afterwards is seen by the record check. Written here and
// nowhere else; changing it breaks every stored seal of its version.
//
// Version 1 (every seal written before version 2): the content fingerprint only, as
//   "content <fingerprint>" leading a "finalized" detail, or
//   the last field of an "imported" detail ("<file> · <n> values · <body hash>").
// Version 2 adds the field
//   "sealed 2 <patient id> <patient name> <date of service> <values>",
//   each of the four a fingerprint (16 lower-case hexadecimal characters) of, in turn: the
//   visit's `patientId`, its patient's `name`, the visit's `date` and
//   sealedValuesText(visit.measures);
//   in a "finalized" detail right after "content <fingerprint>" (what follows it, such as the
//   value check, is not part of the seal), in an "imported" detail as the last field.
// Version 3 (finalized notes from then on) adds a sixth word to that field: the heading style
//   the sealed text was rendered with, kSealedInlineHeadings or kSealedOwnLineHeadings, so the
//   check renders the note once, as it was sealed. An imported note's body does not depend on
//   the heading style, so its seal stays version 2.
// The version says which fields a seal covers, so a chain sealed before version 2 is checked
// for what it sealed and no more. A reader meeting a newer version checks the fields it knows.
inline constexpr int kNoteSealVersion = 3;
inline constexpr std::string_view kSealedInlineHeadings = "inline";
inline constexpr std::string_view kSealedOwnLineHeadings = "own-line";

struct NoteSeal {
  int version = kNoteSealVersion;
  std::string content;  // the fingerprint of the note's text (finalized) or body (imported)
  // Version 2 and later: fingerprints of what the note means besides its text.
  std::string patientId;
  std::string patientName;
  std::string date;
  std::string values;
  // Version 3 and later: whether the text was rendered with inline headings; nothing for an
  // earlier seal (either style may have been used) and for an imported note's.
  std::optional<bool> inlineHeadings;

  bool operator==(const NoteSeal&) const = default;
};

// The text of a note's values that the seal fingerprints: a compact JSON array holding, per
// stored measure and in stored order, [key, value, value2 or null, unit, grade or null], numbers
// written as JavaScript writes them. Only what a value says is covered, so a field a later build
// adds to the measure record leaves existing seals intact.
std::string sealedValuesText(const std::vector<Measure>& measures);

// The seal of `visit`, whose content fingerprints to `content` (sealedContent), as the visit of
// `patient`: of version 3 for a note rendered with `inlineHeadings` as given, of version 2 for
// an imported note, whose body has no heading style.
NoteSeal sealNote(const Visit& visit, const Patient& patient, std::string content,
                  std::optional<bool> inlineHeadings);

// The detail of a "finalized" entry: "content <fingerprint>", " · ", the seal field, then
// " · " and `checked` (what the value check found) when it is not empty.
std::string finalizedDetail(const NoteSeal& seal, std::string_view checked);

// The detail of an "imported" entry: the file name without its folder, " · ", the number of
// values, " values · ", the note's body hash (the seal's content), " · " and the last field.
std::string importedDetail(std::string_view fileName, size_t valueCount, const NoteSeal& seal);

// The seal a "finalized" or "imported" entry holds, of version 1 or later; nothing for another
// action, or for a detail that seals no content.
std::optional<NoteSeal> readNoteSeal(const AuditEntry& entry);

// The seal of an addendum: a locked note gains addenda without being unlocked, each sealed by
// its own "addendum-added" entry whose detail is
//   "addendum <n> · content <fingerprint>",
// n counting the note's addenda from 1 and the fingerprint that of addendumSealText(addendum).
// The record check compares the note's addenda one by one with these entries, so an addendum
// changed, removed or added behind the program's back is seen. Changing this breaks every
// stored addendum seal.
struct AddendumSeal {
  size_t number = 0;    // 1 for the note's first addendum
  std::string content;  // fingerprint of addendumSealText

  bool operator==(const AddendumSeal&) const = default;
};

// What an addendum's seal fingerprints: the compact JSON array [at, author, text], so its time
// and author are sealed with its words.
std::string addendumSealText(const Addendum& addendum);

// The detail of the "addendum-added" entry of the note's `number`th addendum.
std::string addendumDetail(size_t number, const Addendum& addendum);

// The seal an "addendum-added" entry holds; nothing for another action or a detail not of the
// form above.
std::optional<AddendumSeal> readAddendumSeal(const AuditEntry& entry);

// The outcome of checking one note's chain.
struct ChainCheck {
  bool ok = true;
  size_t brokenAt = 0;  // failures only: 0-based position, in `seq` order, of the first bad entry
  std::string reason;   // failures only: kEntryMissing, kEntryOutOfPlace or kEntryChanged

  bool operator==(const ChainCheck&) const = default;
};

// Checks the entries of one note, given in any order. Reports the first break only; an empty
// list is intact. Pure: reads no store and repairs nothing.
ChainCheck verifyChain(std::vector<AuditEntry> entries);

}  // namespace quillon
