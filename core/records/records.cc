#include "core/records/records.h"

#include <cmath>
#include <limits>

namespace quillon {
namespace {

// Lenient readers: a missing or wrongly typed member reads as absent or as its zero value.

const Json* member(const Json& json, const char* name) {
  if (!json.is_object()) return nullptr;
  const auto it = json.find(name);
  return it == json.end() ? nullptr : &*it;
}

std::optional<std::string> optionalText(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string text(const Json& json, const char* name) {
  return optionalText(json, name).value_or(std::string());
}

int64_t integer(const Json& json, const char* name) {
  const Json* v = member(json, name);
  if (v == nullptr) return 0;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(u);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Only whole numbers in range are taken; 2.5 visits is not a visit number.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
      return static_cast<int64_t>(d);
    }
  }
  return 0;
}

std::vector<std::string> textList(const Json& json, const char* name) {
  std::vector<std::string> out;
  const Json* v = member(json, name);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : *v) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

template <typename T, typename Read>
std::vector<T> recordList(const Json& json, const char* name, Read read) {
  std::vector<T> out;
  const Json* v = member(json, name);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : *v) {
    if (item.is_object()) out.push_back(read(item));
  }
  return out;
}

Json textArray(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

void putOptional(Json& json, const char* name, const std::optional<std::string>& value) {
  if (value) json[name] = *value;
}

}  // namespace

Json workspaceToJson(const Workspace& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["kind"] = r.kind;
  putOptional(j, "accountId", r.accountId);
  putOptional(j, "email", r.email);
  j["createdAt"] = r.createdAt;
  return j;
}

Workspace workspaceFromJson(const Json& j) {
  Workspace r;
  r.id = text(j, "id");
  r.name = text(j, "name");
  r.kind = text(j, "kind");
  r.accountId = optionalText(j, "accountId");
  r.email = optionalText(j, "email");
  r.createdAt = text(j, "createdAt");
  return r;
}

Json prefEntryToJson(const PrefEntry& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["v"] = r.v;
  return j;
}

PrefEntry prefEntryFromJson(const Json& j) {
  PrefEntry r;
  r.id = text(j, "id");
  if (const Json* v = member(j, "v")) r.v = *v;
  return r;
}

Json patientToJson(const Patient& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["dob"] = r.dob ? Json(*r.dob) : Json(nullptr);
  j["createdAt"] = r.createdAt;
  Json carried = Json::object();
  for (const auto& [label, value] : r.carried) carried[label] = value;
  j["carried"] = std::move(carried);
  j["source"] = r.source;
  return j;
}

Patient patientFromJson(const Json& j) {
  Patient r;
  r.id = text(j, "id");
  r.name = text(j, "name");
  r.dob = optionalText(j, "dob");
  r.createdAt = text(j, "createdAt");
  if (const Json* carried = member(j, "carried"); carried != nullptr && carried->is_object()) {
    for (const auto& [label, value] : carried->items()) {
      if (value.is_string()) r.carried.emplace_back(label, value.get<std::string>());
    }
  }
  r.source = text(j, "source");
  return r;
}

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

NoteSection noteSectionFromJson(const Json& j) {
  NoteSection r;
  r.key = text(j, "key");
  r.heading = text(j, "heading");
  r.role = text(j, "role");
  r.body = text(j, "body");
  r.fromFormat = textList(j, "fromFormat");
  r.standardWording = textList(j, "standardWording");
  r.typicalWords = integer(j, "typicalWords");
  return r;
}

Json planToJson(const Plan& r) {
  Json j = Json::object();
  j["lines"] = textArray(r.lines);
  j["basis"] = textArray(r.basis);
  j["text"] = r.text;
  j["status"] = r.status;
  j["draftedAt"] = r.draftedAt;
  putOptional(j, "approvedAt", r.approvedAt);
  return j;
}

Plan planFromJson(const Json& j) {
  Plan r;
  r.lines = textList(j, "lines");
  r.basis = textList(j, "basis");
  r.text = text(j, "text");
  r.status = text(j, "status");
  r.draftedAt = text(j, "draftedAt");
  r.approvedAt = optionalText(j, "approvedAt");
  return r;
}

Json visitToJson(const Visit& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["patientId"] = r.patientId;
  j["date"] = r.date;
  j["visitNumber"] = r.visitNumber;
  j["status"] = r.status;
  j["source"] = r.source;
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
  if (r.plan) j["plan"] = planToJson(*r.plan);
  putOptional(j, "file", r.file);
  putOptional(j, "importHash", r.importHash);
  return j;
}

Visit visitFromJson(const Json& j) {
  Visit r;
  r.id = text(j, "id");
  r.patientId = text(j, "patientId");
  r.date = text(j, "date");
  r.visitNumber = integer(j, "visitNumber");
  r.status = text(j, "status");
  r.source = text(j, "source");
  r.transcript = text(j, "transcript");
  r.header = textList(j, "header");
  r.sections = recordList<NoteSection>(j, "sections", noteSectionFromJson);
  r.signoff = textList(j, "signoff");
  r.measures = recordList<Measure>(j, "measures", measureFromJson);
  r.createdAt = text(j, "createdAt");
  r.updatedAt = text(j, "updatedAt");
  r.audioId = optionalText(j, "audioId");
  r.finalizedAt = optionalText(j, "finalizedAt");
  r.finalizedHash = optionalText(j, "finalizedHash");
  if (const Json* plan = member(j, "plan"); plan != nullptr && plan->is_object()) {
    r.plan = planFromJson(*plan);
  }
  r.file = optionalText(j, "file");
  r.importHash = optionalText(j, "importHash");
  return r;
}

Json templateEntryToJson(const TemplateEntry& r) {
  Json j = Json::object();
  j["id"] = r.id;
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

TemplateEntry templateEntryFromJson(const Json& j) {
  TemplateEntry r;
  r.id = text(j, "id");
  if (const Json* t = member(j, "template"); t != nullptr && t->is_object()) r.templateRecord = *t;
  r.samples = recordList<TemplateSample>(j, "samples", [](const Json& s) {
    return TemplateSample{text(s, "name"), text(s, "text")};
  });
  return r;
}

Json storedFileToJson(const StoredFile& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["type"] = r.type;
  j["createdAt"] = r.createdAt;
  return j;
}

StoredFile storedFileFromJson(const Json& j) {
  StoredFile r;
  r.id = text(j, "id");
  r.name = text(j, "name");
  r.type = text(j, "type");
  r.createdAt = text(j, "createdAt");
  return r;
}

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

AuditEntry auditEntryFromJson(const Json& j) {
  AuditEntry r;
  r.id = text(j, "id");
  r.noteId = text(j, "noteId");
  r.seq = integer(j, "seq");
  r.ts = text(j, "ts");
  r.actor = text(j, "actor");
  r.action = text(j, "action");
  r.detail = text(j, "detail");
  r.prevHash = text(j, "prevHash");
  r.hash = text(j, "hash");
  return r;
}

}  // namespace quillon
