// The bridge's table of operations, merged from one table per group (method_tables.h), and the
// helpers those tables share. Parameters are named like the record fields: `wsId`,
// `patientId`, `visitId`, `noteId`, `actor`, ...
#include "host/rpc/method_tables.h"

#include "core/workflow/lists.h"
#include "host/rpc/base64.h"
#include "host/rpc/speech_methods.h"

namespace quillon {
namespace rpc_internal {

// Takes the whole Result so that a handler can pass on a core call directly: a failure keeps its
// own code and message, and only a success is turned into Json.
Result<Json> visitResult(Result<Visit> visit) {
  if (!visit.ok()) return visit.error();
  return visitToJson(*visit);
}

Result<Json> auditResult(Result<AuditEntry> entry) {
  if (!entry.ok()) return entry.error();
  return auditEntryToJson(*entry);
}

// The reference is to one mutable object shared by all callers, created on the first call.
DocumentLibraries& documentLibraries() {
  static DocumentLibraries libraries;
  return libraries;
}

// The result keeps the order of the upload. One entry that isn't an object fails the whole call,
// so no partial list reaches the caller; an empty array gives an empty list.
Result<std::vector<NoteFile>> uploadedFiles(const Params& p) {
  std::vector<NoteFile> files;
  for (const Json& file : p.array("files")) {
    if (!file.is_object())
      return invalidArgument("parameter \"files\" must be an array of objects");
    // Wrapping the entry in Params of its own lets its fields be read with the same accessors as
    // top-level parameters, including the Base64 decoding of bytes.
    const Params fileParams = p.nested(file);
    files.push_back({fileParams.text("name"), fileParams.bytes("bytes")});
  }
  return files;
}

Result<Json> sampleFilesResult(Result<std::vector<SampleFile>> files) {
  if (!files.ok()) return files.error();
  Json out = Json::array();
  for (const SampleFile& file : *files) {
    // JSON strings hold text, not arbitrary bytes, hence the Base64.
    out.push_back({{"name", file.name}, {"bytes", encodeBase64(file.bytes)}});
  }
  return out;
}

}  // namespace rpc_internal

namespace {

// These handlers write their answer as text into out and return only a Status, where the handlers
// of rpcMethods() return a Json value.
const std::map<std::string, RpcTextHandler, std::less<>> kTextMethods = {
    {"workspaceLists",
     [](Bridge& b, const Params& p, std::string& out) -> Status {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       return writeWorkspaceLists(*store, out);
     }},
};

}  // namespace

// The merge runs on the first call and copies the handlers. That call must come after static
// initialisation, because the speech table is a namespace-scope object of another source file.
const std::map<std::string, RpcHandler, std::less<>>& rpcMethods() {
  static const auto methods = [] {
    RpcMethodTable all;
    for (const RpcMethodTable* group :
         {&recordsRpcMethods(), &visitRpcMethods(), &formatRpcMethods(), &outputRpcMethods(),
          &archiveRpcMethods(), &helperRpcMethods(), &speechRpcMethods()}) {
      // emplace leaves an existing key alone, so if two groups used the same name, the group
      // earlier in the list above would win without any message. Names must be unique across
      // groups.
      for (const auto& [name, handler] : *group) all.emplace(name, handler);
    }
    return all;
  }();
  return methods;
}
const std::map<std::string, RpcTextHandler, std::less<>>& rpcTextMethods() { return kTextMethods; }

}  // namespace quillon
