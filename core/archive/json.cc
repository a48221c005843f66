// The archive records as JSON, for the bridge and the command line.
#include "core/common/json.h"

#include <string>

#include "core/archive/archive.h"
#include "core/common/json_fields.h"

namespace quillon {
namespace {

// A missing value is written as an explicit null, so the key stays in the object and an empty
// string remains distinct from no value.
Json optionalText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The keys here must match those parsedNoteToJson writes; a field added on one side only is lost
// on the round trip. Notes read on their own and notes inside a group both go through here.
void readParsedNoteFields(FieldReader& in, ParsedNote& note) {
  in.text("file", note.file);
  in.text("text", note.text);
  in.optionalText("patientName", note.patientName);
  in.optionalText("dob", note.dob);
  in.optionalText("date", note.date);
  in.records("measures", note.measures, readMeasureFields);
  in.text("bodyKey", note.bodyKey);
  in.text("hash", note.hash);
}

// Counterpart of importGroupToJson, with the same keys.
void readImportGroupFields(FieldReader& in, ImportGroup& group) {
  in.text("key", group.key);
  in.text("name", group.name);
  in.optionalText("dob", group.dob);
  in.records("notes", group.notes, readParsedNoteFields);
  // "of" is not always a path: for a note imported earlier, groupPastNotes puts the
  // kAlreadyInQuillon text there.
  in.records("duplicates", group.duplicates, [](FieldReader& d, DuplicateNote& out) {
    d.text("file", out.file);
    d.text("of", out.of);
  });
  // These are paths of notes that are also in "notes", not further notes.
  in.textList("undated", group.undated);
  in.optionalText("matchId", group.matchId);
  in.optionalText("matchReason", group.matchReason);
  // A non-empty list is what makes needsChoice true. A null patientId stands for a date of birth
  // found among the notes that matched no stored patient.
  in.records("sameName", group.sameName, [](FieldReader& d, SameNamePatient& out) {
    d.optionalText("dob", out.dob);
    d.optionalText("patientId", out.patientId);
  });
  // importGroup compares these paths exactly with the files to leave out and refuses a file that
  // no pair names, so they must come through unchanged.
  in.records("possibleRepeats", group.possibleRepeats, [](FieldReader& d, PossibleRepeat& out) {
    d.text("file", out.file);
    d.text("of", out.of);
  });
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

// Each list starts as an array, so an empty one is written as [] and not left out. A single note
// without a date gives one entry in "notes" and its path again in "undated".
Json importGroupToJson(const ImportGroup& group) {
  Json notes = Json::array();
  for (const ParsedNote& note : group.notes) notes.push_back(parsedNoteToJson(note));
  Json duplicates = Json::array();
  for (const DuplicateNote& d : group.duplicates) {
    duplicates.push_back({{"file", d.file}, {"of", d.of}});
  }
  Json sameName = Json::array();
  for (const SameNamePatient& p : group.sameName) {
    sameName.push_back({{"dob", optionalText(p.dob)}, {"patientId", optionalText(p.patientId)}});
  }
  Json possibleRepeats = Json::array();
  for (const PossibleRepeat& r : group.possibleRepeats) {
    possibleRepeats.push_back({{"file", r.file}, {"of", r.of}});
  }
  return {{"key", group.key},
          {"name", group.name},
          {"dob", optionalText(group.dob)},
          {"notes", std::move(notes)},
          {"duplicates", std::move(duplicates)},
          {"undated", group.undated},
          {"matchId", optionalText(group.matchId)},
          {"matchReason", optionalText(group.matchReason)},
          {"sameName", std::move(sameName)},
          {"possibleRepeats", std::move(possibleRepeats)}};
}

// Groups keep the order they come in, which groupPastNotes has sorted by name. It puts a note in
// "unmatched" when no patient name was found, so patientName is null there.
Json archiveGroupingToJson(const ArchiveGrouping& grouping) {
  Json groups = Json::array();
  for (const ImportGroup& group : grouping.groups) groups.push_back(importGroupToJson(group));
  Json unmatched = Json::array();
  for (const ParsedNote& note : grouping.unmatched) unmatched.push_back(parsedNoteToJson(note));
  return {{"groups", std::move(groups)}, {"unmatched", std::move(unmatched)}};
}

// A file that could not be read has only a line in "errors", so "parsed" can be shorter than the
// list of files and positions in the two do not correspond.
Json archiveReadToJson(const ArchiveRead& read) {
  Json parsed = Json::array();
  for (const ParsedNote& note : read.parsed) parsed.push_back(parsedNoteToJson(note));
  return {{"parsed", std::move(parsed)}, {"errors", read.errors}};
}

// The hash is taken as given, not worked out again from the text; groupPastNotes recognises
// duplicates by it.
Result<ParsedNote> parsedNoteFromJson(const Json& json) {
  return readRecord<ParsedNote>(json, "note", readParsedNoteFields);
}

Result<ImportGroup> importGroupFromJson(const Json& json) {
  return readRecord<ImportGroup>(json, "group", readImportGroupFields);
}

}  // namespace quillon
