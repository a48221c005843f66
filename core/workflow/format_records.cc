/*
 * Learns a note format and keeps it in the templates store under one of two ids. Learning moves
 * the current entry to the previous id and writes the new one; going back swaps the two, or moves
 * the previous entry over when nothing is current. Both read and write inside one transaction, so
 * the pair changes as a whole or not at all. The view functions write nothing themselves: they
 * turn the format in use, its stored samples and the entry behind it into views and JSON.
 */
#include "core/workflow/format_records.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/format/roles.h"
#include "core/workflow/workflow.h"

namespace quillon {

std::optional<Template> learnFromReadableNotes(const std::vector<ExtractedDocument>& readable,
                                               std::vector<ConsideredLine>* considered) {
  // Checked before learnFormat runs, so `considered` is not touched when there is nothing to learn
  // from.
  if (readable.empty()) return std::nullopt;
  return learnFormat(readable, considered);
}

namespace {

// An entry changes role by being stored again under the other id; the rest of it stays as it was.
constexpr std::string_view kCurrent = "current";
constexpr std::string_view kPrevious = "previous";

// Stores `tmpl` as the workspace's format, with the notes it was learned from as its samples.
Status saveLearned(WorkspaceStore& store, const Template& tmpl,
                   const std::vector<ExtractedDocument>& notes) {
  TemplateEntry entry;
  entry.id = "current";
  entry.templateRecord = templateToJson(tmpl);
  // Each sample keeps the full joined text and not just the name, because viewOf later hands these
  // texts to viewFormat.
  entry.samples.reserve(notes.size());
  for (const ExtractedDocument& note : notes) {
    entry.samples.push_back({note.name, joinLines(note.lines)});
  }
  return store.inTransaction([&]() -> Status {
    QUILLON_TRY(replaced, store.get<TemplateEntry>(kCurrent));
    // The outgoing entry must be copied to the previous id before the last put, which overwrites
    // it. With A in use and B learned, previous becomes A and current B. When nothing is current
    // yet, an entry already under the previous id stays untouched.
    if (replaced) {
      TemplateEntry kept = std::move(*replaced);
      kept.id = kPrevious;
      if (Status s = store.put(kept); !s.ok()) return s;
    }
    return store.put(entry);
  });
}

// The view of `tmpl`, the format in use, its phrases looked up in the notes it was learned from.
Result<FormatView> viewOf(WorkspaceStore& store, const Template& tmpl) {
  // The samples come from the current entry, so `tmpl` has to be the format in use or the phrases
  // would be looked up in another format's notes. With no entry stored, viewFormat gets an empty
  // list.
  QUILLON_TRY(entry, store.get<TemplateEntry>(kCurrent));
  std::vector<std::string> texts;
  if (entry) {
    for (const TemplateSample& sample : entry->samples) texts.push_back(sample.text);
  }
  return viewFormat(tmpl, texts);
}

}  // namespace

Result<std::optional<Template>> learnAndSaveFromReadableNotes(
    WorkspaceStore& store, const std::vector<ExtractedDocument>& readable,
    std::vector<ConsideredLine>* considered) {
  std::optional<Template> learned = learnFromReadableNotes(readable, considered);
  if (learned) {
    // A failed save returns here, so the caller never receives a template that was not stored.
    if (Status saved = saveLearned(store, *learned, readable); !saved.ok()) return saved.error();
  }
  if (considered != nullptr) {
    // One note with a section is enough to clear the list: notes with 0 and 3 sections clear it,
    // while 0 and 0 leave the weighed lines for the caller.
    const bool anySection =
        learned && std::any_of(learned->learnedFrom.begin(), learned->learnedFrom.end(),
                               [](const SourceNote& note) { return note.sections > 0; });
    if (anySection) considered->clear();
  }
  return learned;
}

Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes) {
  Result<std::optional<Template>> learned = learnAndSaveFromReadableNotes(store, notes);
  if (!learned.ok()) return learned.error();
  // The outer Result carries a store failure, the inner optional the case of no readable note.
  // This caller has no use for an empty success, so it becomes an error.
  if (!*learned) {
    return invalidArgument("No note could be read, so the note format was not changed.");
  }
  return std::move(**learned);
}

Result<FormatView> formatViewInUse(WorkspaceStore& store) {
  QUILLON_TRY(tmpl, templateInUse(store));
  return viewOf(store, tmpl);
}

Result<std::optional<PreviousFormat>> previousFormat(WorkspaceStore& store) {
  QUILLON_TRY(entry, store.get<TemplateEntry>(kPrevious));
  if (!entry) return std::optional<PreviousFormat>();
  PreviousFormat previous;
  for (const TemplateSample& sample : entry->samples) previous.learnedFrom.push_back(sample.name);
  const Json& record = entry->templateRecord;
  // Read from the raw JSON instead of through templateFromJson, so a record that no longer parses
  // as a template can still be described. A missing or non-string value leaves createdAt empty.
  if (record.is_object() && record.contains("createdAt") && record["createdAt"].is_string())
    previous.createdAt = record["createdAt"].get<std::string>();
  return std::optional<PreviousFormat>(std::move(previous));
}

Status usePreviousFormat(WorkspaceStore& store) {
  return store.inTransaction([&]() -> Status {
    QUILLON_TRY(previous, store.get<TemplateEntry>(kPrevious));
    if (!previous) return notFound("There is no earlier format to go back to.");
    // A stored format that no longer reads is not put in use.
    if (auto tmpl = templateFromJson(previous->templateRecord); !tmpl.ok()) {
      return Error{ErrorCode::kIo, "The earlier note format cannot be read: " + tmpl.error().message};
    }
    // A failed read ends the swap here, before any write; an entry that is merely absent goes on
    // to the delete branch below.
    auto current = store.get<TemplateEntry>(kCurrent);
    if (!current.ok()) return current.error();
    // Held in memory from here on, because the next put overwrites the stored previous entry. With
    // A current and B previous, the result is B current and A previous, and a second call swaps
    // them back.
    TemplateEntry restored = std::move(*previous);
    restored.id = kCurrent;
    // With nothing current, no entry can take the previous place, so it is emptied; otherwise the
    // same format would end up under both ids.
    if (*current) {
      TemplateEntry replaced = std::move(**current);
      replaced.id = kPrevious;
      if (Status s = store.put(replaced); !s.ok()) return s;
    } else if (Status s = store.del(Store::kTemplates, kPrevious); !s.ok()) {
      return s;
    }
    return store.put(restored);
  });
}

Result<Json> formatViewInUseToJson(WorkspaceStore& store) {
  QUILLON_TRY(tmpl, templateInUse(store));
  QUILLON_TRY(view, viewOf(store, tmpl));
  QUILLON_TRY(previous, previousFormat(store));
  Json sections = Json::array();
  // Section i is paired with view.repeated[i], so the loop stops at the shorter of the two lists.
  for (size_t i = 0; i < tmpl.sections.size() && i < view.repeated.size(); ++i) {
    Json repeated = Json::array();
    for (const RepeatedLineView& line : view.repeated[i]) {
      Json pieces = Json::array();
      for (const LinePiece& piece : line.pieces)
        pieces.push_back({{"text", piece.text}, {"number", piece.number}});
      repeated.push_back({{"pieces", std::move(pieces)}, {"always", line.always}});
    }
    sections.push_back({{"key", tmpl.sections[i].key},
                        {"repeated", std::move(repeated)},
                        {"writing", sectionWritingSummary(tmpl.sections[i])}});
  }
  Json abbreviations = Json::array();
  for (const auto& [shortForm, longForm] : view.abbreviations)
    abbreviations.push_back({{"short", shortForm}, {"long", longForm}});
  // Stays JSON null without a previous format. A previous format with no recorded time gives an
  // empty learnedOn, and the date is written in the style of the format now in use, not the
  // earlier one.
  Json earlier = nullptr;
  if (previous) {
    earlier = {{"learnedFrom", previous->learnedFrom},
               {"learnedOn", previous->createdAt.empty()
                                 ? std::string()
                                 : formatTimestamp(previous->createdAt, tmpl.dateFormat)}};
  }
  return Json{{"sections", std::move(sections)},
              {"headings", headingStyleSummary(tmpl.headingStyle)},
              {"numberPhrases", view.numberPhrases},
              {"abbreviations", std::move(abbreviations)},
              {"doses", view.doses},
              {"header", view.header},
              {"previous", std::move(earlier)}};
}

Result<Json> sectionLabelsInUse(WorkspaceStore& store) {
  QUILLON_TRY(tmpl, templateInUse(store));
  Json out = Json::array();
  for (size_t i = 0; i < tmpl.sections.size(); ++i) {
    const TemplateSection& section = tmpl.sections[i];
    out.push_back({{"key", section.key},
                   {"heading", renderHeading(section, i, tmpl.headingStyle)},
                   {"role", section.role},
                   {"roleLabel", std::string(roleLabel(section.role))}});
  }
  return out;
}

}  // namespace quillon
