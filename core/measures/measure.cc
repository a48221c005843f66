#include "core/measures/measure.h"

namespace quillon {
namespace {

void putOptional(Json& json, const char* name, const std::optional<std::string>& field) {
  if (field) json[name] = *field;
}

// Stored records come from files and older builds: a field of the wrong type is treated as
// missing rather than failing the whole record.
std::optional<std::string> readText(const Json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> readNumber(const Json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

size_t readOffset(const Json& json, const char* name) {
  const std::optional<double> value = readNumber(json, name);
  if (!value || !(*value >= 0) || *value > 9e15) return 0;
  return static_cast<size_t>(*value);
}

}  // namespace

Json measureToJson(const Measure& m) {
  Json json = Json::object();
  json["key"] = m.key;
  json["kind"] = m.kind;
  json["label"] = m.label;
  json["value"] = m.value;
  if (m.value2) json["value2"] = *m.value2;
  json["unit"] = m.unit;
  putOptional(json, "grade", m.grade);
  putOptional(json, "region", m.region);
  putOptional(json, "motion", m.motion);
  putOptional(json, "muscle", m.muscle);
  putOptional(json, "side", m.side);
  putOptional(json, "qualifier", m.qualifier);
  json["raw"] = m.raw;
  json["start"] = m.start;
  json["end"] = m.end;
  return json;
}

Measure measureFromJson(const Json& json) {
  Measure m;
  if (!json.is_object()) return m;
  m.key = readText(json, "key").value_or("");
  m.kind = readText(json, "kind").value_or("");
  m.label = readText(json, "label").value_or("");
  m.value = readNumber(json, "value").value_or(0);
  m.value2 = readNumber(json, "value2");
  m.unit = readText(json, "unit").value_or("");
  m.grade = readText(json, "grade");
  m.region = readText(json, "region");
  m.motion = readText(json, "motion");
  m.muscle = readText(json, "muscle");
  m.side = readText(json, "side");
  m.qualifier = readText(json, "qualifier");
  m.raw = readText(json, "raw").value_or("");
  m.start = readOffset(json, "start");
  m.end = readOffset(json, "end");
  return m;
}

}  // namespace quillon
