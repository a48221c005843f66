// The archive records as JSON, for the bridge and the command line.
#include "core/common/json.h"

#include <string>

#include "core/archive/archive.h"

namespace quillon {
namespace {

Json optionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::string textOf(const Json& json, const char* name) {
  auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optionalTextOf(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Json& arrayOf(const Json& json, const char* name) {
  static const Json kEmpty = Json::array();
  auto it = json.find(name);
  return it != json.end() && it->is_array() ? *it : kEmpty;
}

}  // namespace

Json parsedNoteToJson(const ParsedNote& note) {
  Json measures = Json::array();
  for (const Measure& m : note.measures) measures.push_back(measureToJson(m));
  return {{"file", note.file},
          {"text", note.text},
          {"patientName", optionalText(note.patientName)},
          {"dob", optionalText(note.dob)},
          {"date", optionalText(note.date)},
          {"measures", std::move(measures)},
          {"bodyKey", note.bodyKey},
          {"hash", note.hash}};
}

Json importGroupToJson(const ImportGroup& group) {
  Json notes = Json::array();
  for (const ParsedNote& note : group.notes) notes.push_back(parsedNoteToJson(note));
  Json duplicates = Json::array();
  for (const DuplicateNote& d : group.duplicates) {
    duplicates.push_back({{"file", d.file}, {"of", d.of}});
  }
  return {{"key", group.key},
          {"name", group.name},
          {"dob", optionalText(group.dob)},
          {"notes", std::move(notes)},
          {"duplicates", std::move(duplicates)},
          {"undated", group.undated},
          {"matchId", optionalText(group.matchId)},
          {"matchReason", optionalText(group.matchReason)}};
}

Json archiveGroupingToJson(const ArchiveGrouping& grouping) {
  Json groups = Json::array();
  for (const ImportGroup& group : grouping.groups) groups.push_back(importGroupToJson(group));
  Json unmatched = Json::array();
  for (const ParsedNote& note : grouping.unmatched) unmatched.push_back(parsedNoteToJson(note));
  return {{"groups", std::move(groups)}, {"unmatched", std::move(unmatched)}};
}

Json archiveReadToJson(const ArchiveRead& read) {
  Json parsed = Json::array();
  for (const ParsedNote& note : read.parsed) parsed.push_back(parsedNoteToJson(note));
  return {{"parsed", std::move(parsed)}, {"errors", read.errors}};
}

Result<ParsedNote> parsedNoteFromJson(const Json& json) {
  if (!json.is_object()) return invalidArgument("A parsed note must be an object.");
  ParsedNote note;
  note.file = textOf(json, "file");
  note.text = textOf(json, "text");
  note.patientName = optionalTextOf(json, "patientName");
  note.dob = optionalTextOf(json, "dob");
  note.date = optionalTextOf(json, "date");
  for (const Json& m : arrayOf(json, "measures")) {
    if (m.is_object()) note.measures.push_back(measureFromJson(m));
  }
  note.bodyKey = textOf(json, "bodyKey");
  note.hash = textOf(json, "hash");
  return note;
}

Result<ImportGroup> importGroupFromJson(const Json& json) {
  if (!json.is_object()) return invalidArgument("An import group must be an object.");
  ImportGroup group;
  group.key = textOf(json, "key");
  group.name = textOf(json, "name");
  group.dob = optionalTextOf(json, "dob");
  for (const Json& n : arrayOf(json, "notes")) {
    auto note = parsedNoteFromJson(n);
    if (!note.ok()) return note.error();
    group.notes.push_back(std::move(note).value());
  }
  for (const Json& d : arrayOf(json, "duplicates")) {
    if (d.is_object()) group.duplicates.push_back({textOf(d, "file"), textOf(d, "of")});
  }
  for (const Json& u : arrayOf(json, "undated")) {
    if (u.is_string()) group.undated.push_back(u.get<std::string>());
  }
  group.matchId = optionalTextOf(json, "matchId");
  group.matchReason = optionalTextOf(json, "matchReason");
  return group;
}

}  // namespace quillon
