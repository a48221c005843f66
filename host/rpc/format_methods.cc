// The bridge's operations of the note format: reading sample notes, learning and keeping the
// format, and what the your-format screen shows of it.
#include "host/rpc/method_tables.h"

#include <vector>
#include "core/format/learner.h"
#include "core/intake/note_files.h"
#include "core/workflow/format_records.h"
#include "core/workflow/workflow.h"
#include "host/content/samples.h"

namespace quillon {
namespace {

using namespace rpc_internal;

RpcMethodTable makeFormatTable() {
  return {
    // --- format learning ---
    {"readNoteFiles",
     [](Bridge&, const Params& p) -> Result<Json> {
       QUILLON_TRY(files, uploadedFiles(p));
       const NoteFilesRead read = readNoteFiles(std::move(files), documentLibraries());
       Json notes = Json::array();
       for (const ExtractedDocument& note : read.notes)
         notes.push_back(extractedDocumentToJson(note));
       return Json{{"notes", std::move(notes)}, {"errors", read.errors}};
     }},
    // Reads the uploads and learns from those that could be read; with none readable the
    // stored format stays as it was and the template comes back null. The considered lines
    // come only when no section was found.
    {"learnAndSaveFormat",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(files, uploadedFiles(p));
       const NoteFilesRead read = readNoteFiles(std::move(files), documentLibraries());
       std::vector<ConsideredLine> lines;
       QUILLON_TRY(learned, learnAndSaveFromReadableNotes(*store, read.notes, &lines));
       Json considered = Json::array();
       for (const ConsideredLine& line : lines)
         considered.push_back({{"text", line.text}, {"notes", line.notes}, {"reason", line.reason}});
       return Json{{"template", learned ? templateToJson(*learned) : Json(nullptr)},
                   {"errors", read.errors},
                   {"considered", std::move(considered)}};
     }},
    {"readTypedDate",
     [](Bridge&, const Params& p) -> Result<Json> {
       const std::optional<std::string> date = readTypedDate(p.text("text"));
       return date ? Json(*date) : Json(nullptr);
     }},
    {"formatView",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return formatViewInUseToJson(*store);
     }},
    {"usePreviousFormat",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       if (Status s = usePreviousFormat(*store); !s.ok()) return s.error();
       return Json(nullptr);
     }},
    {"sectionLabels",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return sectionLabelsInUse(*store);
     }},
    {"loadSampleNotes",
     [](Bridge&, const Params&) -> Result<Json> { return sampleFilesResult(loadSampleNotes()); }},
  };
}

}  // namespace

const RpcMethodTable& formatRpcMethods() {
  static const RpcMethodTable table = makeFormatTable();
  return table;
}

}  // namespace quillon
