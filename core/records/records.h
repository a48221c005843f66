// The records Quillon keeps, version 1 of the stored format.
//
// These field names, their order and their types are an external format: they are the rows of
// the record store and the members of the workspace export file. Conventions that hold for
// every record:
//   - field names are lowerCamelCase and written in the order of the struct members;
//   - an optional field that is absent is missing from the JSON (never "" or null), except
//     `Patient::dob`, which is always written and is null when unknown;
//   - a record is replaced whole by `put`: whatever a struct does not hold is gone afterwards;
//   - reading follows core/common/json_fields.h: unknown fields are ignored and missing (or
//     null) fields read as absent (optional) or as their zero value (text "", number 0, list
//     empty), so a record written by an older or newer build still opens; a field of the
//     wrong type is a fault, because a record read without it and put back would lose it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/json.h"
#include "core/common/result.h"
#include "core/measures/measure.h"

namespace quillon {

// The fixed vocabularies of the records, each with its stored texts. Every one has a value
// stored as "": what a field reads as when an early build left it out (the zero value of the
// conventions above), written back as "" so that opening and putting such a record changes
// nothing else in it. Any other text is refused as a fault of the record.
enum class WorkspaceKind { kPractice, kSample, kUnset };
inline constexpr EnumTexts<WorkspaceKind, 3> kWorkspaceKindTexts{{
    {WorkspaceKind::kPractice, "practice"},
    {WorkspaceKind::kSample, "sample"},
    {WorkspaceKind::kUnset, ""},
}};

// Where a patient came from: added by the clinician, or made by an archive import.
enum class PatientSource { kCreated, kImported, kUnset };
inline constexpr EnumTexts<PatientSource, 3> kPatientSourceTexts{{
    {PatientSource::kCreated, "created"},
    {PatientSource::kImported, "imported"},
    {PatientSource::kUnset, ""},
}};

enum class PlanStatus { kDraft, kApproved, kUnset };
inline constexpr EnumTexts<PlanStatus, 3> kPlanStatusTexts{{
    {PlanStatus::kDraft, "draft"},
    {PlanStatus::kApproved, "approved"},
    {PlanStatus::kUnset, ""},
}};

// A visit is a draft until finalized; an imported visit arrives finished and is never a draft.
enum class VisitStatus { kDraft, kFinalized, kImported, kUnset };
inline constexpr EnumTexts<VisitStatus, 4> kVisitStatusTexts{{
    {VisitStatus::kDraft, "draft"},
    {VisitStatus::kFinalized, "finalized"},
    {VisitStatus::kImported, "imported"},
    {VisitStatus::kUnset, ""},
}};

enum class VisitSource { kDictated, kImported, kUnset };
inline constexpr EnumTexts<VisitSource, 3> kVisitSourceTexts{{
    {VisitSource::kDictated, "dictated"},
    {VisitSource::kImported, "imported"},
    {VisitSource::kUnset, ""},
}};

inline std::string_view enumText(WorkspaceKind v) { return enumText(kWorkspaceKindTexts, v); }
inline std::string_view enumText(PatientSource v) { return enumText(kPatientSourceTexts, v); }
inline std::string_view enumText(PlanStatus v) { return enumText(kPlanStatusTexts, v); }
inline std::string_view enumText(VisitStatus v) { return enumText(kVisitStatusTexts, v); }
inline std::string_view enumText(VisitSource v) { return enumText(kVisitSourceTexts, v); }

// A workspace of the meta database (store `workspaces`).
struct Workspace {
  std::string id;                        // "w_" + 16 characters of 0–9 a–z
  std::string name;                      // "My practice" or "Synthetic records"
  WorkspaceKind kind = WorkspaceKind::kUnset;
  std::optional<std::string> accountId;  // practice workspaces only
  std::optional<std::string> email;      // practice workspaces only; "" when sign-in gave none
  std::string createdAt;
  // Practice workspaces: the clinician who writes its notes, named in the record of actions,
  // the notes and the plans; missing until given.
  std::optional<std::string> clinician;

  // Shared records: the connection to the PostgreSQL database that holds them (libpq's form,
  // never with a password). Missing for a workspace kept in a file on this computer.
  std::optional<std::string> postgres;

  bool operator==(const Workspace&) const = default;
};

// A preference of the meta database (store `prefs`). The only key in use is "current", whose
// value is the id of the workspace to open at start-up, or "" when none is.
struct PrefEntry {
  std::string id;
  Json v;

  bool operator==(const PrefEntry&) const = default;
};

// Header values carried forward into later notes, keyed by header label, in the order the
// labels were first seen (the order JavaScript keeps for an object's text keys).
using CarriedValues = std::vector<std::pair<std::string, std::string>>;

struct Patient {
  std::string id;                  // "p_" + 16
  std::string name;                // trimmed
  std::optional<std::string> dob;  // "YYYY-MM-DD"; written as null when absent
  std::string createdAt;
  CarriedValues carried;
  PatientSource source = PatientSource::kUnset;

  bool operator==(const Patient&) const = default;
};

// One section of a written note.
struct NoteSection {
  std::string key;
  std::string heading;  // exactly as printed: numbering, case and colon included
  std::string role;
  std::string body;  // lines separated by "\n"
  std::vector<std::string> fromFormat;
  std::vector<std::string> standardWording;
  int64_t typicalWords = 0;

  bool operator==(const NoteSection&) const = default;
};

// The next-visit plan stored on a visit once one was suggested.
struct Plan {
  std::vector<std::string> lines;
  std::vector<std::string> basis;
  std::string text;
  PlanStatus status = PlanStatus::kUnset;
  std::string draftedAt;
  std::optional<std::string> approvedAt;  // only while approved
  std::optional<std::string> approvedBy;  // only while approved: the clinician (the actor)

  bool operator==(const Plan&) const = default;
};

// A text added to a locked note afterwards, which leaves the note itself as it was sealed.
// Each is sealed by its own "addendum-added" entry of the note's record of actions (audit.h).
struct Addendum {
  std::string text;    // as the clinician wrote it, trimmed
  std::string at;      // when it was added (timestamp)
  std::string author;  // who added it (the actor of its entry)

  bool operator==(const Addendum&) const = default;
};

// The line an addendum is shown and printed under: "Addendum — <when> · <author>", `when`
// being its time as the reader's screen writes it (formatTimestamp).
std::string addendumTitle(const Addendum& addendum, std::string_view when);

struct Visit {
  std::string id;  // "v_" + 16
  std::string patientId;
  std::string date;  // "YYYY-MM-DD"
  int64_t visitNumber = 0;
  VisitStatus status = VisitStatus::kUnset;
  VisitSource source = VisitSource::kUnset;
  std::string transcript;
  std::vector<std::string> header;
  std::vector<NoteSection> sections;
  std::vector<std::string> signoff;
  std::vector<Measure> measures;  // stored with start and end 0
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> audioId;
  std::optional<std::string> finalizedAt;
  std::optional<std::string> finalizedHash;
  std::optional<std::string> finalizedBy;  // the clinician who finalized it (the actor)
  std::optional<Plan> plan;
  std::optional<std::string> file;        // imported visits
  std::optional<std::string> importHash;  // imported visits
  std::vector<Addendum> addenda;          // locked visits, oldest first; written only when any

  bool operator==(const Visit&) const = default;
};

// One note a format was learned from.
struct TemplateSample {
  std::string name;
  std::string text;

  bool operator==(const TemplateSample&) const = default;
};

// The learned format of a workspace (store `templates`): id "current" is the one in use, id
// "previous" the one it replaced, kept so the clinician can go back to it.
struct TemplateEntry {
  std::string id = "current";  // or "previous"
  // The Template record, kept as its stored JSON here; the format module owns its shape.
  Json templateRecord = Json::object();
  std::vector<TemplateSample> samples;

  bool operator==(const TemplateEntry&) const = default;
};

// A stored recording (store `files`). In the store the bytes sit in their own column beside
// the JSON of the other fields, so `storedFileToJson` leaves `blob` out.
struct StoredFile {
  std::string id;    // "f_" + 16
  std::string name;  // "dictation-<visit id>.m4a" or ".webm"
  std::string type;  // media type, possibly ""
  std::string blob;  // the audio bytes
  std::string createdAt;

  bool operator==(const StoredFile&) const = default;
};

// One sealed entry of a note's record of actions (store `audit`). See audit.h for the chain.
struct AuditEntry {
  std::string id;  // noteId + ":" + seq
  std::string noteId;
  int64_t seq = 0;
  std::string ts;
  std::string actor;
  std::string action;
  std::string detail;
  std::string prevHash;
  std::string hash;

  bool operator==(const AuditEntry&) const = default;
};

// JSON conversion, one set per record.
//
// The read* readers are the ones to use: they return the record, or an invalid-argument error
// naming the first field of the wrong type by its path ("visit.sections[2].body must be
// text"), or saying that the value is not an object ("workspace must be an object"). The
// record store reads every row through them and reports a row at fault as damaged.
//
// The *FromJson readers never fail: a field of the wrong type keeps its default and a value
// that is not a JSON object reads as an empty record (its `id` empty, which the store
// rejects). They are for input with no one to tell about a fault, such as rebuilding an
// index; what they return must never be put back in place of the original.
Json workspaceToJson(const Workspace& record);
Result<Workspace> readWorkspace(const Json& json);
Workspace workspaceFromJson(const Json& json);
Json prefEntryToJson(const PrefEntry& record);
Result<PrefEntry> readPrefEntry(const Json& json);
PrefEntry prefEntryFromJson(const Json& json);
Json patientToJson(const Patient& record);
Result<Patient> readPatient(const Json& json);
Patient patientFromJson(const Json& json);
Json noteSectionToJson(const NoteSection& record);
Result<NoteSection> readNoteSection(const Json& json);
NoteSection noteSectionFromJson(const Json& json);
Json planToJson(const Plan& record);
Result<Plan> readPlan(const Json& json);
Plan planFromJson(const Json& json);
Json visitToJson(const Visit& record);
Result<Visit> readVisit(const Json& json);
Visit visitFromJson(const Json& json);
Json templateEntryToJson(const TemplateEntry& record);
Result<TemplateEntry> readTemplateEntry(const Json& json);
TemplateEntry templateEntryFromJson(const Json& json);
Json storedFileToJson(const StoredFile& record);      // without `blob`
Result<StoredFile> readStoredFile(const Json& json);  // `blob` empty
StoredFile storedFileFromJson(const Json& json);      // `blob` empty
Json auditEntryToJson(const AuditEntry& record);
Result<AuditEntry> readAuditEntry(const Json& json);
AuditEntry auditEntryFromJson(const Json& json);

}  // namespace quillon
