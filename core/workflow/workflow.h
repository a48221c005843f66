// The operations that move a patient's visits through their life: a patient is created, a
// visit is started as a draft, a note is written into it from a dictation, its sections are
// edited, and it is finalized (locked and fingerprinted). The smaller actions of the note
// screen (a recording attached, the date of service changed, a transcript received, the note
// exported or copied) are recorded here too.
//
// Every operation takes ids and reads the current records itself, writes whole records and
// appends the visit's audit entries with the given actor. The writes of one operation and its
// audit entries are one transaction: a visit is never left changed without its entries, nor
// entries written for a change that did not happen.
//
// Failures are values: an unknown id is kNotFound; a refused input (an empty name, a date that
// is not a calendar date, an empty dictation, a change to a visit that is no longer a draft)
// is kInvalidArgument and writes nothing; storage failures pass through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/format/template.h"
#include "core/measures/measure.h"
#include "core/records/records.h"
#include "core/compose/fidelity.h"
#include "core/records/store.h"

namespace quillon {

// A measure as it is stored: offsets in the text it was read from mean nothing once the note
// can be edited, so they are set to 0.
Measure detachMeasure(const Measure& measure);

// The values of a note: the section bodies joined by line feeds, read by the measure
// extractor, the first measure of each key only, detached.
std::vector<Measure> noteMeasures(const std::vector<NoteSection>& sections);
inline std::vector<Measure> noteMeasures(const Visit& visit) { return noteMeasures(visit.sections); }

// The learned template of the workspace (its TemplateEntry "current"), or the plain layout
// when none was learned. A stored template that cannot be read is an error, not a silent
// fall-back to the plain layout.
Result<Template> templateInUse(WorkspaceStore& store);

// The note as plain text, as copied and as fingerprinted at finalizing.
std::string visitNoteText(const Visit& visit, const Template& tmpl);

// A new patient: `name` trimmed (refused when nothing is left), `dob` a "YYYY-MM-DD" date not
// after today or nothing, `source` created or imported (unset is refused). No audit entry: the
// record of actions is per note. Does not look for an existing patient of that name: see
// findSamePatient.
Result<Patient> createPatient(WorkspaceStore& store, std::string_view name,
                              const std::optional<std::string>& dob,
                              PatientSource source = PatientSource::kCreated);

// A patient's source as a caller gives it in text: "created" or "imported", anything else
// refused (kInvalidArgument, naming what was given).
Result<PatientSource> readPatientSource(std::string_view text);

// The first patient (in id order) who is the same person by the record: the same name, read
// without regard to case or runs of white space, and the same date of birth (both missing
// counts as the same). Nothing when there is none. Callers that add a patient ask first, and
// add a second one only when the clinician says it is a different person.
Result<std::optional<Patient>> findSamePatient(WorkspaceStore& store, std::string_view name,
                                               const std::optional<std::string>& dob);

// A draft visit of the patient numbered after all of the patient's visits, whatever their
// status, dated `date` ("YYYY-MM-DD", at most a year after today) or today (the local calendar
// date). Appends "created" ("visit 3").
Result<Visit> createVisit(WorkspaceStore& store, std::string_view patientId,
                          std::string_view actor, const std::optional<std::string>& date = {});

// What a change based on an older revision of a note is told: another computer (or window)
// changed the note since it was read, and nothing of this change was written.
//
// Every change of a draft below takes an optional `basedOn`: the visit's `updatedAt` as the
// screen read it. A note changed since then is refused with kChangedElsewhere (kUnavailable),
// checked inside the write's transaction, so that no one's change is silently written over
// and nothing is sealed that the clinician has not seen. Without it (the command line, which
// reads and writes in one go) the change applies to the note as it stands.
inline constexpr std::string_view kChangedElsewhere =
    "This note was changed on another computer. It has been reloaded; make your change again.";

// Composes `dictation` into the workspace's template and stores the note on the draft visit,
// replacing any earlier note. Appends "dictation-added" and "note-written". Control characters
// other than tabs and line ends (a NUL among them) are dropped from the dictation first, here
// and from a section's edited body in editSection.
Result<Visit> writeNote(WorkspaceStore& store, std::string_view visitId, std::string_view dictation,
                        std::string_view actor,
                        const std::optional<std::string>& basedOn = std::nullopt);

// Replaces the body of the draft visit's section `sectionKey` and re-reads the note's values.
// A key that names no section changes no text but still re-reads the values and is recorded.
// Appends "edited".
Result<Visit> editSection(WorkspaceStore& store, std::string_view visitId,
                          std::string_view sectionKey, std::string_view body,
                          std::string_view actor,
                          const std::optional<std::string>& basedOn = std::nullopt);

// Locks the draft visit: leaves out a header field it has no value for (a bare "DOB:"),
// fingerprints its plain text, re-reads its values, and carries the header's labelled values (MRN, insurance, …) forward to the patient for later notes.
// Appends "finalized" ("content <fingerprint>", followed by " · values checked: 14 of 14 ·
// numbers checked: 31 of 31" when the visit has a dictation; finalizing does not depend on the
// check). A visit that is already finalized or imported is refused, so a locked note's
// fingerprint and time never move, and so is a note without text (kNothingToFinalize): a
// locked blank note would count as a visit and print as an empty page.
Result<Visit> finalizeVisit(WorkspaceStore& store, std::string_view visitId,
                            std::string_view actor,
                            const std::optional<std::string>& basedOn = std::nullopt);

inline constexpr std::string_view kNothingToFinalize =
    "There is nothing to finalize yet: write or type the note first.";

// Whether the note holds any text of its own: a section body that is not only white space.
// The header and sign-off come from the format and say nothing about the visit.
bool noteHasText(const Visit& visit);

// Adds `text` (trimmed; refused when empty) as the newest addendum of a finalized or imported
// visit, dated now and signed by `actor`; the note itself stays as it was sealed. A draft is
// refused: its note can still be edited. Appends "addendum-added" (audit.h, AddendumSeal).
Result<Visit> addAddendum(WorkspaceStore& store, std::string_view visitId, std::string_view text,
                          std::string_view actor);

// The note as the clinician reads, copies and prints it: visitNoteText, then each addendum as
// a block of its title (addendumTitle, its time by formatTimestamp in the template's date
// format) over its text. The fingerprint sealed at finalizing is of visitNoteText alone.
std::string visitNoteTextWithAddenda(const Visit& visit, const Template& tmpl);

// Whether the visit's note as it stands (edits included) holds every value of its dictation
// as dictated (see core/compose/fidelity.h). The dictation is read as the composer reads it
// with the template in use; a visit without a dictation has no dictated values, and any value
// in its note counts as added. Read-only.
Result<FidelityReport> visitValueFidelity(WorkspaceStore& store, std::string_view visitId);

// A recording of the visit.
struct Recording {
  std::string bytes;
  std::string mediaType;  // possibly ""
  double seconds = 0;     // 0 for an uploaded file
};

// Stores the recording as a new file and points the visit's `audioId` at it (older recordings
// stay). Appends "audio-recorded" ("42s · audio/webm").
Result<Visit> attachRecording(WorkspaceStore& store, std::string_view visitId,
                              const Recording& recording, std::string_view actor);

// Moves the draft visit to another date of service (at most a year after today); its number
// and note text stay. Appends "date-set".
Result<Visit> setDateOfService(WorkspaceStore& store, std::string_view visitId,
                               std::string_view date, std::string_view actor,
                               const std::optional<std::string>& basedOn = std::nullopt);

// Actions that change no record and are only written to the visit's record of actions.
// "transcribed": a transcription returned `transcript` ("212 words"); `by`, when given, names
// what transcribed it and follows the count ("212 words · whisper.cpp 1.9.1 · model sha256 …").
Result<AuditEntry> recordTranscribed(WorkspaceStore& store, std::string_view visitId,
                                     std::string_view transcript, std::string_view actor,
                                     std::string_view by = {});
// "exported": the PDF was saved to the deliverables folder, or fell back to a download.
enum class ExportDestination { kDocuments, kDownload };
Result<AuditEntry> recordExported(WorkspaceStore& store, std::string_view visitId,
                                  ExportDestination destination, std::string_view actor);
// "copied": the plain text of the note went to the clipboard.
Result<AuditEntry> recordCopied(WorkspaceStore& store, std::string_view visitId,
                                std::string_view actor);

// The visit with that id, or kNotFound.
Result<Visit> requireVisit(WorkspaceStore& store, std::string_view visitId);
// The patient with that id, or kNotFound.
Result<Patient> requirePatient(WorkspaceStore& store, std::string_view patientId);

}  // namespace quillon
