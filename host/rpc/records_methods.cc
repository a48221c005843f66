// The bridge's operations on the list of workspaces (the meta database) and on the stores of
// one workspace.
#include "host/rpc/method_tables.h"

#include <string_view>
#include "core/records/search.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/rpc/base64.h"

namespace quillon {
namespace {

using namespace rpc_internal;

// Reads one record by id and separates two failures: an error of the store is passed on as it is,
// while a read that works but finds nothing becomes kNotFound. Record can't be deduced from the
// arguments, so callers name it, as in getRecord<Patient>; ToJson is deduced from the converter.
template <typename Record, typename ToJson>
Result<Json> getRecord(WorkspaceStore& store, std::string_view id, ToJson toJson) {
  QUILLON_TRY(record, store.get<Record>(id));
  if (!record) return notFound("no record " + std::string(id));
  return toJson(*record);
}

// Adds the file's content as Base64 to its other fields. Used for the single-record "get", where
// one file's bytes are wanted.
Json storedFileWithBytes(const StoredFile& file) {
  Json json = storedFileToJson(file);
  json["blob"] = encodeBase64(file.blob);
  return json;
}

// Gives a damaged row the shape {store, id, message}; the store name lets a reader tell where the
// row lies.
Json damagedToJson(std::string_view store, const std::string& id, const std::string& message) {
  return Json{{"store", std::string(store)}, {"id", id}, {"message", message}};
}

Json openedWorkspaceToJson(const OpenedWorkspace& opened) {
  return Json{{"workspace", workspaceToJson(opened.workspace)}, {"created", opened.created}};
}

RpcMethodTable makeRecordsTable() {
  return {
    // --- meta database ---
    {"listWorkspaces",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       return recordList(listWorkspaces(*meta), workspaceToJson);
     }},
    {"damagedWorkspaces",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       // Passing a collector to listWorkspaces yields the damaged rows. The readable ones are
       // dropped here, since listWorkspaces serves them. An empty array means that nothing is
       // damaged.
       std::vector<DamagedWorkspace> damaged;
       if (auto listed = listWorkspaces(*meta, &damaged); !listed.ok()) return listed.error();
       Json out = Json::array();
       for (const DamagedWorkspace& row : damaged) {
         out.push_back(damagedToJson("workspaces", row.id, row.message));
       }
       return out;
     }},
    {"saveWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       // Parsed before anything is created or written, so an unreadable workspace leaves both the
       // files and the list as they were.
       QUILLON_TRY(ws, readWorkspace(p.object("workspace")));
       // A workspace listed for the first time gets its records here; once listed, a missing
       // file is reported, never made again.
       if (auto listed = b.workspace(ws.id);
           !listed.ok() && listed.error().code == ErrorCode::kNotFound) {
         // Opened only so that the store exists, then closed at once. This comes before the row is
         // written: if the store can't be made, the call fails and the workspace isn't listed, so
         // the list doesn't name one without records.
         QUILLON_TRY(store, WorkspaceStore::open(b.options().dataDir, ws.id));
         store->close();
       }
       // Reached for new and already listed workspaces alike. Only kNotFound above leads to a new
       // store; any other outcome of the lookup comes straight here.
       if (auto status = saveWorkspace(*meta, ws); !status.ok()) return status.error();
       return workspaceToJson(ws);
     }},
    {"getPref",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       QUILLON_TRY(value, getPref(*meta, p.text("key")));
       // A key that was never set answers null, not an error, so the caller supplies its own
       // default.
       return value ? *value : Json(nullptr);
     }},
    {"setPref",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(meta, b.meta());
       const std::string key = p.text("key");
       // The value is stored as any JSON the caller sends, unlike the key, which must be text.
       if (auto status = setPref(*meta, key, p.value("value")); !status.ok()) return status.error();
       return Json(nullptr);
     }},
    {"openSyntheticWorkspace",
     [](Bridge& b, const Params&) -> Result<Json> {
       // The four operations that open, connect or create a workspace work from the data folder,
       // not from b.meta(), and answer in the same shape: the workspace and whether it was
       // created.
       QUILLON_TRY(opened, openSyntheticWorkspace(b.options().dataDir));
       return openedWorkspaceToJson(opened);
     }},
    {"openAccountWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(opened, openAccountWorkspace(b.options().dataDir, p.text("accountId"),
                                                p.text("email")));
       return openedWorkspaceToJson(opened);
     }},
    {"connectSharedWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(opened, connectSharedWorkspace(b.options().dataDir, p.text("name"),
                                                  p.text("postgres")));
       return openedWorkspaceToJson(opened);
     }},
    {"createLocalPracticeWorkspace",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The clinician may be left out and is then the empty string; setClinicianName can supply
       // the name later.
       QUILLON_TRY(opened, createLocalPracticeWorkspace(
                               b.options().dataDir, p.text("name"),
                               LocalPracticeOptions{.clinician =
                                                        p.optionalText("clinician").value_or("")}));
       return openedWorkspaceToJson(opened);
     }},
    {"setClinicianName",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // Answers with the workspace as it is after the change, so the caller needn't read it
       // again.
       QUILLON_TRY(workspace,
                   setClinicianName(b.options().dataDir, p.text("wsId"), p.text("name")));
       return workspaceToJson(workspace);
     }},

    // --- the stores of a workspace ---
    {"all",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // The workspace is resolved before the store name, so when both are wrong the error is
       // about the workspace.
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(which, storeByName(p.text("store")));
       QUILLON_TRY(rows, store->allJson(which));
       return Json(std::move(rows));
     }},
    {"get",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(which, storeByName(p.text("store")));
       const std::string id = p.text("id");
       // Each case pairs a record type with its converter; a mismatch wouldn't compile. There is
       // no default on purpose of the check it gives: compilers can then warn when a new Store
       // value has no case here.
       switch (which) {
         case Store::kPatients:
           return getRecord<Patient>(*store, id, patientToJson);
         case Store::kVisits:
           return getRecord<Visit>(*store, id, visitToJson);
         case Store::kTemplates:
           return getRecord<TemplateEntry>(*store, id, templateEntryToJson);
         case Store::kAudit:
           return getRecord<AuditEntry>(*store, id, auditEntryToJson);
         case Store::kFiles:
           return getRecord<StoredFile>(*store, id, storedFileWithBytes);
       }
       // Every case returns, so this is reached only when which holds none of the listed values.
       // It also gives the lambda a return on that path.
       return invalidArgument("unknown store");
     }},
    {"getVisit",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // Unlike "get" with the visits store, this goes through requireVisit, which turns a missing
       // visit into an error itself.
       return visitResult(requireVisit(*store, p.text("visitId")));
     }},
    {"templateInUse",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(tmpl, templateInUse(*store));
       return templateToJson(tmpl);
     }},
  };
}

}  // namespace

const RpcMethodTable& recordsRpcMethods() {
  // Built once, on first use, and then shared by reference.
  static const RpcMethodTable table = makeRecordsTable();
  return table;
}

}  // namespace quillon
