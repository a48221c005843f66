#include "core/workflow/format_records.h"

#include "core/format/learner.h"

namespace quillon {

Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes) {
  if (notes.empty()) {
    return invalidArgument("No note could be read, so the note format was not changed.");
  }
  Template tmpl = learnFormat(notes);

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
