// The bridge's operations that make files: a note as PDF, the deliverables folder, the
// workspace export, and the granted file operations inside the file scope.
#include "host/rpc/method_tables.h"

#include "core/common/dates.h"
#include "core/output/deliverables.h"
#include "core/output/note_export.h"
#include "core/output/workspace_export.h"
#include "core/records/summaries.h"
#include "core/workflow/workflow.h"
#include "host/rpc/base64.h"

namespace quillon {
namespace {

using namespace rpc_internal;

// A named function instead of a lambda because two entries of the table share it, deliverablesDir
// and deliverables_dir.
Result<Json> deliverablesFolder(Bridge& bridge, const Params&) {
  QUILLON_TRY(dir, deliverablesDir(bridge.options().deliverables));
  return Json(dir);
}

RpcMethodTable makeOutputTable() {
  return {
    // --- note output and deliverable files ---
    {"buildNotePdf",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The steps below depend on each other: the workspace, its store, the visit in that store,
       // then the patient named by the visit. The first that fails ends the call with its error,
       // before any PDF is built.
       const std::string wsId = p.text("wsId");
       QUILLON_TRY(ws, b.workspace(wsId));
       QUILLON_TRY(store, b.workspaceStore(wsId));
       QUILLON_TRY(visit, requireVisit(*store, p.text("visitId")));
       QUILLON_TRY(patient, requirePatient(*store, visit.patientId));
       QUILLON_TRY(tmpl, templateInUse(*store));
       QUILLON_TRY(pdf, buildNotePdf(visit, patient, tmpl, ws.kind == WorkspaceKind::kSample));
       Json folder = Json::array();
       // Proposed already made safe, so that saveDeliverable accepts what is proposed here
       // whatever the patient's name holds ("..", "/").
       for (const std::string& part : notePdfFolder(patient, visit))
         folder.push_back(safePathPart(part));
       // Nothing is saved here. The answer holds the PDF as Base64 with a proposed folder and file
       // name, which the caller can hand to saveDeliverable as parts, fileName and contentBase64.
       return Json{{"pdf", encodeBase64(pdf)},
                   {"folder", std::move(folder)},
                   {"fileName", safeFileName(notePdfFileName(patient, visit))}};
     }},
    {"saveDeliverable",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The folder parts and the file name are read with pathList and path, not with text, as
       // they end up in a file system path.
       const std::vector<std::string> parts = p.pathList("parts");
       const std::string fileName = p.path("fileName");
       // When both are sent, text wins and contentBase64 isn't read. Without text, contentBase64
       // is required.
       const std::string content =
           p.optionalText("text") ? p.text("text") : p.bytes("contentBase64");
       QUILLON_TRY(path, saveDeliverable(parts, fileName, content, b.options().deliverables));
       return Json(path);
     }},
    {"exportWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::string wsId = p.text("wsId");
       QUILLON_TRY(ws, b.workspace(wsId));
       QUILLON_TRY(store, b.workspaceStore(wsId));
       // Filled by the export with the records it found damaged. They go back beside the text, so
       // the caller can tell a complete export from one with gaps.
       std::vector<DamagedRecord> skipped;
       QUILLON_TRY(text, exportWorkspace(*store, ws, &skipped));
       return Json{{"text", text},
                   {"fileName", exportFileName(ws, todayDate())},
                   {"skipped", damagedRecordsToJson(skipped)}};
     }},
    {"deliverablesDir", deliverablesFolder},
    // The native command of the desktop shell, under the name the shell gives it.
    {"deliverables_dir", deliverablesFolder},
    {"revealInFolder",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The scope check comes first, and the path it returns is the one revealed, not the raw
       // parameter. Keep that order: a path outside the scope must end here with an error.
       QUILLON_TRY(path, b.fileScope().check(p.path("path")));
       if (auto status = revealInFolder(path.string(), b.options().reveal); !status.ok()) {
         return status.error();
       }
       // A null answer means success with nothing to report; createFolder and writeFile answer the
       // same way.
       return Json(nullptr);
     }},

    // --- granted file operations, inside the file scope ---
    {"createFolder",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // Without recursive the call counts as non-recursive, so a caller who wants parent folders
       // made must ask for it.
       if (Status s = b.fileScope().createFolder(p.path("path"),
                                                 p.optionalBoolean("recursive").value_or(false));
           !s.ok())
         return s.error();
       return Json(nullptr);
     }},
    {"pathExists",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // There are three outcomes to keep apart: true, false, and an error when the scope can't
       // answer for this path.
       QUILLON_TRY(exists, b.fileScope().exists(p.path("path")));
       return Json(exists);
     }},
    {"writeFile",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The contents arrive as Base64 and are decoded before the scope writes them, so binary
       // files pass unchanged.
       if (Status s = b.fileScope().writeFile(p.path("path"), p.bytes("contents")); !s.ok())
         return s.error();
       return Json(nullptr);
     }},
  };
}

}  // namespace

const RpcMethodTable& outputRpcMethods() {
  // Built once, on first use; rpcMethods() copies its entries.
  static const RpcMethodTable table = makeOutputTable();
  return table;
}

}  // namespace quillon
