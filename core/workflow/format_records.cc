#include "core/workflow/format_records.h"

#include <utility>

namespace quillon {

std::optional<Template> learnFromReadableNotes(const std::vector<ExtractedDocument>& readable,
                                               std::vector<ConsideredLine>* considered) {
  if (readable.empty()) return std::nullopt;
  return learnFormat(readable, considered);
}

Result<std::optional<Template>> learnAndSaveFromReadableNotes(
    WorkspaceStore& store, const std::vector<ExtractedDocument>& readable) {
  if (readable.empty()) return std::optional<Template>();
  Result<Template> tmpl = learnAndSaveFormat(store, readable);
  if (!tmpl.ok()) return tmpl.error();
  return std::optional<Template>(std::move(tmpl).value());
}

Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes) {
  std::optional<Template> learned = learnFromReadableNotes(notes);
  if (!learned) {
    return invalidArgument("No note could be read, so the note format was not changed.");
  }
  Template tmpl = std::move(*learned);

  TemplateEntry entry;
  entry.id = "current";
  entry.templateRecord = templateToJson(tmpl);
  entry.samples.reserve(notes.size());
  for (const ExtractedDocument& note : notes) {
    entry.samples.push_back({note.name, joinLines(note.lines)});
  }
  if (Status status = store.put(entry); !status.ok()) return status.error();
  return tmpl;
}

}  // namespace quillon
