#include "core/workflow/format_records.h"

#include <utility>

namespace quillon {

std::optional<Template> learnFromReadableNotes(const std::vector<ExtractedDocument>& readable,
                                               std::vector<ConsideredLine>* considered) {
  if (readable.empty()) return std::nullopt;
  return learnFormat(readable, considered);
}

namespace {

// Stores `tmpl` as the workspace's format, with the notes it was learned from as its samples.
Status saveLearned(WorkspaceStore& store, const Template& tmpl,
                   const std::vector<ExtractedDocument>& notes) {
  TemplateEntry entry;
  entry.id = "current";
  entry.templateRecord = templateToJson(tmpl);
  entry.samples.reserve(notes.size());
  for (const ExtractedDocument& note : notes) {
    entry.samples.push_back({note.name, joinLines(note.lines)});
  }
  return store.put(entry);
}

}  // namespace

Result<std::optional<Template>> learnAndSaveFromReadableNotes(
    WorkspaceStore& store, const std::vector<ExtractedDocument>& readable) {
  std::optional<Template> learned = learnFromReadableNotes(readable);
  if (learned) {
    if (Status saved = saveLearned(store, *learned, readable); !saved.ok()) return saved.error();
  }
  return learned;
}

Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes) {
  Result<std::optional<Template>> learned = learnAndSaveFromReadableNotes(store, notes);
  if (!learned.ok()) return learned.error();
  if (!*learned) {
    return invalidArgument("No note could be read, so the note format was not changed.");
  }
  return std::move(**learned);
}

}  // namespace quillon
