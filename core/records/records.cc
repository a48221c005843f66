/*
 * Converts the records between their structs and the JSON kept in the store and the export file. A
 * record with readers of its own has a writer that sets the keys in struct order and one field
 * function that lists the same keys for reading. The strict reader and the lenient one both pass
 * that field function to a shared template, so they differ only in what happens to a fault. A
 * visit nests other records by reusing their writers and field functions. A new field has to go
 * into the struct, the writer and the field function together, or reading a record and putting it
 * back drops it.
 */
#include "core/records/records.h"

#include "core/common/json_fields.h"

namespace quillon {
namespace {

// Starts from an explicit array, so an empty list is written as [] and the key stays present in
// the record.
Json textArray(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// Tests whether a value is present, not whether it has text: an optional holding "" is still
// written as "", and only an unset one leaves the key out. A workspace's email relies on that
// difference.
void putOptional(Json& json, const char* name, const std::optional<std::string>& value) {
  if (value) json[name] = *value;
}

}  // namespace

Json workspaceToJson(const Workspace& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["kind"] = std::string(enumText(r.kind));
  putOptional(j, "accountId", r.accountId);
  putOptional(j, "email", r.email);
  j["createdAt"] = r.createdAt;
  putOptional(j, "clinician", r.clinician);
  putOptional(j, "postgres", r.postgres);
  return j;
}

namespace {

// The keys here must match those of workspaceToJson letter for letter. A key that is misspelt on
// one side reads as missing, which is no fault, so the value would vanish without an error.
void readWorkspaceFields(FieldReader& in, Workspace& r) {
  in.text("id", r.id);
  in.text("name", r.name);
  in.choice("kind", r.kind, kWorkspaceKindTexts);
  in.optionalText("accountId", r.accountId);
  in.optionalText("email", r.email);
  in.text("createdAt", r.createdAt);
  in.optionalText("clinician", r.clinician);
  in.optionalText("postgres", r.postgres);
}

}  // namespace

// The text "workspace" is the name the record goes by in error messages and the start of the path
// to a faulty field, so changing it changes what callers see.
Result<Workspace> readWorkspace(const Json& j) {
  return readRecord<Workspace>(j, "workspace", readWorkspaceFields);
}

Workspace workspaceFromJson(const Json& j) {
  return readRecordLeniently<Workspace>(j, "workspace", readWorkspaceFields);
}

// The value is held as Json instead of text, so it is written in whatever JSON form it has.
Json prefEntryToJson(const PrefEntry& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["v"] = r.v;
  return j;
}

namespace {

void readPrefEntryFields(FieldReader& in, PrefEntry& r) {
  in.text("id", r.id);
  in.value("v", r.v);
}

}  // namespace

Result<PrefEntry> readPrefEntry(const Json& j) {
  return readRecord<PrefEntry>(j, "pref", readPrefEntryFields);
}

PrefEntry prefEntryFromJson(const Json& j) {
  return readRecordLeniently<PrefEntry>(j, "pref", readPrefEntryFields);
}

Json patientToJson(const Patient& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  // Both branches are wrapped in Json because the conditional needs one common type. This field
  // bypasses putOptional so that an unknown date still leaves its key in the record, as null.
  j["dob"] = r.dob ? Json(*r.dob) : Json(nullptr);
  j["createdAt"] = r.createdAt;
  // The ordered pairs become one JSON object keyed by label. Should a label occur twice, the later
  // pair wins: ("A", "1") followed by ("A", "2") is stored as "A": "2".
  Json carried = Json::object();
  for (const auto& [label, value] : r.carried) carried[label] = value;
  j["carried"] = std::move(carried);
  j["source"] = std::string(enumText(r.source));
  return j;
}

namespace {

void readPatientFields(FieldReader& in, Patient& r) {
  in.text("id", r.id);
  in.text("name", r.name);
  in.optionalText("dob", r.dob);
  in.text("createdAt", r.createdAt);
  in.textMap("carried", r.carried);
  in.choice("source", r.source, kPatientSourceTexts);
}

}  // namespace

Result<Patient> readPatient(const Json& j) {
  return readRecord<Patient>(j, "patient", readPatientFields);
}

// For {"id": "p_1", "name": 5} this gives a patient with id "p_1" and an empty name, where
// readPatient returns an error instead.
Patient patientFromJson(const Json& j) {
  return readRecordLeniently<Patient>(j, "patient", readPatientFields);
}

// Also writes each element of a visit's sections, so a change to these keys changes the stored
// form of visits too.
Json noteSectionToJson(const NoteSection& r) {
  Json j = Json::object();
  j["key"] = r.key;
  j["heading"] = r.heading;
  j["role"] = r.role;
  j["body"] = r.body;
  j["fromFormat"] = textArray(r.fromFormat);
  j["standardWording"] = textArray(r.standardWording);
  j["typicalWords"] = r.typicalWords;
  return j;
}

namespace {

// Shared by the section readers and by readVisitFields, which applies it to each element of a
// visit's sections.
void readNoteSectionFields(FieldReader& in, NoteSection& r) {
  in.text("key", r.key);
  in.text("heading", r.heading);
  in.text("role", r.role);
  in.text("body", r.body);
  in.textList("fromFormat", r.fromFormat);
  in.textList("standardWording", r.standardWording);
  in.integer("typicalWords", r.typicalWords);
}

}  // namespace

Result<NoteSection> readNoteSection(const Json& j) {
  return readRecord<NoteSection>(j, "section", readNoteSectionFields);
}

NoteSection noteSectionFromJson(const Json& j) {
  return readRecordLeniently<NoteSection>(j, "section", readNoteSectionFields);
}

Json planToJson(const Plan& r) {
  Json j = Json::object();
  j["lines"] = textArray(r.lines);
  j["basis"] = textArray(r.basis);
  j["text"] = r.text;
  j["status"] = std::string(enumText(r.status));
  j["draftedAt"] = r.draftedAt;
  // Approval fields are written whenever they are set, without a look at the status. Code that
  // returns a plan to draft has to reset both, or they stay in the stored record.
  putOptional(j, "approvedAt", r.approvedAt);
  putOptional(j, "approvedBy", r.approvedBy);
  return j;
}

namespace {

void readPlanFields(FieldReader& in, Plan& r) {
  in.textList("lines", r.lines);
  in.textList("basis", r.basis);
  in.text("text", r.text);
  in.choice("status", r.status, kPlanStatusTexts);
  in.text("draftedAt", r.draftedAt);
  in.optionalText("approvedAt", r.approvedAt);
  in.optionalText("approvedBy", r.approvedBy);
}

}  // namespace

Result<Plan> readPlan(const Json& j) { return readRecord<Plan>(j, "plan", readPlanFields); }

Plan planFromJson(const Json& j) { return readRecordLeniently<Plan>(j, "plan", readPlanFields); }

// The separator and the author appear only when there is an author: with `when` as "10:30" and an
// empty author the result is "Addendum — 10:30", with no dangling dot.
std::string addendumTitle(const Addendum& addendum, std::string_view when) {
  std::string title = "Addendum — " + std::string(when);
  if (!addendum.author.empty()) title += " · " + addendum.author;
  return title;
}

Json visitToJson(const Visit& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["patientId"] = r.patientId;
  j["date"] = r.date;
  j["visitNumber"] = r.visitNumber;
  j["status"] = std::string(enumText(r.status));
  j["source"] = std::string(enumText(r.source));
  j["transcript"] = r.transcript;
  j["header"] = textArray(r.header);
  Json sections = Json::array();
  for (const auto& section : r.sections) sections.push_back(noteSectionToJson(section));
  j["sections"] = std::move(sections);
  j["signoff"] = textArray(r.signoff);
  Json measures = Json::array();
  for (const auto& measure : r.measures) measures.push_back(measureToJson(measure));
  j["measures"] = std::move(measures);
  j["createdAt"] = r.createdAt;
  j["updatedAt"] = r.updatedAt;
  putOptional(j, "audioId", r.audioId);
  putOptional(j, "finalizedAt", r.finalizedAt);
  putOptional(j, "finalizedHash", r.finalizedHash);
  putOptional(j, "finalizedBy", r.finalizedBy);
  // The key is left out when there is no plan, which keeps a visit without one distinct from a
  // visit whose plan is empty.
  if (r.plan) j["plan"] = planToJson(*r.plan);
  putOptional(j, "file", r.file);
  putOptional(j, "importHash", r.importHash);
  // Unlike the other lists of a visit, this one is omitted when empty. A missing list reads back
  // as empty, so nothing is lost, and a visit without addenda keeps the same stored form as one
  // written before the field existed.
  if (!r.addenda.empty()) {
    Json addenda = Json::array();
    for (const Addendum& a : r.addenda) {
      addenda.push_back(Json::object({{"text", a.text}, {"at", a.at}, {"author", a.author}}));
    }
    j["addenda"] = std::move(addenda);
  }
  return j;
}

namespace {

void readVisitFields(FieldReader& in, Visit& r) {
  in.text("id", r.id);
  in.text("patientId", r.patientId);
  in.text("date", r.date);
  in.integer("visitNumber", r.visitNumber);
  in.choice("status", r.status, kVisitStatusTexts);
  in.choice("source", r.source, kVisitSourceTexts);
  in.text("transcript", r.transcript);
  in.textList("header", r.header);
  // Passing the field function, not readNoteSection, keeps the nested fields within the visit's
  // own reader, so a fault in a section is reported with its path from the visit down.
  in.records("sections", r.sections, readNoteSectionFields);
  in.textList("signoff", r.signoff);
  in.records("measures", r.measures, readMeasureFields);
  in.text("createdAt", r.createdAt);
  in.text("updatedAt", r.updatedAt);
  in.optionalText("audioId", r.audioId);
  in.optionalText("finalizedAt", r.finalizedAt);
  in.optionalText("finalizedHash", r.finalizedHash);
  in.optionalText("finalizedBy", r.finalizedBy);
  in.record("plan", r.plan, readPlanFields);
  in.optionalText("file", r.file);
  in.optionalText("importHash", r.importHash);
  // Addenda have no converters of their own, so their keys are listed here and must match the
  // object built in visitToJson.
  in.records("addenda", r.addenda, [](FieldReader& a, Addendum& addendum) {
    a.text("text", addendum.text);
    a.text("at", addendum.at);
    a.text("author", addendum.author);
  });
}

}  // namespace

Result<Visit> readVisit(const Json& j) { return readRecord<Visit>(j, "visit", readVisitFields); }

Visit visitFromJson(const Json& j) {
  return readRecordLeniently<Visit>(j, "visit", readVisitFields);
}

Json templateEntryToJson(const TemplateEntry& r) {
  Json j = Json::object();
  j["id"] = r.id;
  // The template's JSON is stored as it stands, so members this code knows nothing about survive a
  // read and a put.
  j["template"] = r.templateRecord;
  Json samples = Json::array();
  for (const auto& sample : r.samples) {
    Json s = Json::object();
    s["name"] = sample.name;
    s["text"] = sample.text;
    samples.push_back(std::move(s));
  }
  j["samples"] = std::move(samples);
  return j;
}

namespace {

void readTemplateEntryFields(FieldReader& in, TemplateEntry& r) {
  in.text("id", r.id);
  // Requires an object but looks no further: faults inside the template are left for the format
  // module to find.
  in.object("template", r.templateRecord);
  in.records("samples", r.samples, [](FieldReader& sample, TemplateSample& out) {
    sample.text("name", out.name);
    sample.text("text", out.text);
  });
}

}  // namespace

Result<TemplateEntry> readTemplateEntry(const Json& j) {
  return readRecord<TemplateEntry>(j, "templateEntry", readTemplateEntryFields);
}

TemplateEntry templateEntryFromJson(const Json& j) {
  return readRecordLeniently<TemplateEntry>(j, "templateEntry", readTemplateEntryFields);
}

// A StoredFile passed through this JSON and back has lost its audio, so the bytes must be saved
// and restored separately.
Json storedFileToJson(const StoredFile& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["type"] = r.type;
  j["createdAt"] = r.createdAt;
  return j;
}

namespace {

void readStoredFileFields(FieldReader& in, StoredFile& r) {
  in.text("id", r.id);
  in.text("name", r.name);
  in.text("type", r.type);
  in.text("createdAt", r.createdAt);
}

}  // namespace

Result<StoredFile> readStoredFile(const Json& j) {
  return readRecord<StoredFile>(j, "file", readStoredFileFields);
}

StoredFile storedFileFromJson(const Json& j) {
  return readRecordLeniently<StoredFile>(j, "file", readStoredFileFields);
}

// Both hashes are copied as the entry holds them. Nothing is computed here, so an entry must be
// sealed before it is converted.
Json auditEntryToJson(const AuditEntry& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["noteId"] = r.noteId;
  j["seq"] = r.seq;
  j["ts"] = r.ts;
  j["actor"] = r.actor;
  j["action"] = r.action;
  j["detail"] = r.detail;
  j["prevHash"] = r.prevHash;
  j["hash"] = r.hash;
  return j;
}

namespace {

void readAuditEntryFields(FieldReader& in, AuditEntry& r) {
  in.text("id", r.id);
  in.text("noteId", r.noteId);
  in.integer("seq", r.seq);
  in.text("ts", r.ts);
  in.text("actor", r.actor);
  in.text("action", r.action);
  in.text("detail", r.detail);
  in.text("prevHash", r.prevHash);
  in.text("hash", r.hash);
}

}  // namespace

// Success means only that the fields have the right types. Whether the hashes link up with the
// neighbouring entries is a separate check.
Result<AuditEntry> readAuditEntry(const Json& j) {
  return readRecord<AuditEntry>(j, "auditEntry", readAuditEntryFields);
}

AuditEntry auditEntryFromJson(const Json& j) {
  return readRecordLeniently<AuditEntry>(j, "auditEntry", readAuditEntryFields);
}

}  // namespace quillon
