/*
 * Turns a Measure into its stored JSON object and back. The kind crosses as text: setKindText
 * matches it to the table or keeps it in otherKind, and kindText gives it back for writing, so a
 * kind unknown to this build survives a round trip. Both readers run the same field list.
 */
#include "core/measures/measure.h"

namespace quillon {
namespace {

void putOptional(Json& json, const char* name, const std::optional<std::string>& field) {
  if (field) json[name] = *field;
}

}  // namespace

void setKindText(Measure& m, std::string_view text) {
  const std::optional<MeasureKind> kind = enumFromText(kMeasureKindTexts, text);
  m.kind = kind.value_or(MeasureKind::kOther);
  if (kind) {
    // Emptied because operator== compares otherKind too: a text left from an earlier kind would
    // make equal measures differ.
    m.otherKind.clear();
  } else {
    m.otherKind.assign(text);
  }
}

Json measureToJson(const Measure& m) {
  Json json = Json::object();
  json["key"] = m.key;
  json["kind"] = std::string(kindText(m));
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

void readMeasureFields(FieldReader& in, Measure& m) {
  in.text("key", m.key);
  // Starts from the kind `m` already has, so a missing field sends the same text back through
  // setKindText and changes nothing.
  std::string kind(kindText(m));
  in.text("kind", kind);
  setKindText(m, kind);
  in.text("label", m.label);
  in.number("value", m.value);
  in.optionalNumber("value2", m.value2);
  in.text("unit", m.unit);
  in.optionalText("grade", m.grade);
  in.optionalText("region", m.region);
  in.optionalText("motion", m.motion);
  in.optionalText("muscle", m.muscle);
  in.optionalText("side", m.side);
  in.optionalText("qualifier", m.qualifier);
  in.text("raw", m.raw);
  in.offset("start", m.start);
  in.offset("end", m.end);
}

Result<Measure> readMeasure(const Json& json) {
  return readRecord<Measure>(json, "measure", readMeasureFields);
}

Measure measureFromJson(const Json& json) {
  return readRecordLeniently<Measure>(json, "measure", readMeasureFields);
}

}  // namespace quillon
