/*
 * Gathers the records of one workspace into a single JSON text and forms the name of the file
 * meant for it. The store's id is matched against the workspace first; then all four stores are
 * read in one transaction, and the object is assembled only after that has succeeded. The
 * `skipped` pointer is handed down to each read, where it selects between the strict and the
 * tolerant way of loading.
 */
#include "core/output/workspace_export.h"

#include <vector>

#include "core/common/ids.h"
#include "core/common/json.h"

namespace quillon {
namespace {

bool isSynthetic(const Workspace& workspace) { return workspace.kind == WorkspaceKind::kSample; }

Result<std::vector<Json>> readStore(WorkspaceStore& store, Store which,
                                    std::vector<DamagedRecord>* skipped) {
  return skipped == nullptr ? store.allJson(which) : store.allJsonReadable(which, *skipped);
}

Result<Json> storeArray(WorkspaceStore& store, Store which, std::vector<DamagedRecord>* skipped) {
  QUILLON_TRY(records, readStore(store, which, skipped));
  Json array = Json::array();
  for (Json& record : records) array.push_back(std::move(record));
  return array;
}

}  // namespace

Result<std::string> exportWorkspace(WorkspaceStore& store, const Workspace& workspace,
                                    std::vector<DamagedRecord>* skipped) {
  if (store.wsId() != workspace.id) {
    return invalidArgument("The open records belong to another workspace than \"" +
                           workspace.name + "\".");
  }
  // The four stores are read inside one transaction, so a visit written by another window or
  // process meanwhile is exported together with its audit entries or not at all.
  Result<Json> patients = Json();
  // These live outside the callback because it can return only a Status; the lambda fills them by
  // reference.
  Result<Json> visits = Json();
  Result<std::vector<Json>> templates = std::vector<Json>();
  Result<Json> audit = Json();
  const Status read = store.inTransaction([&]() -> Status {
    // Cleared once, ahead of the first read, so nothing from an earlier use of the vector is left
    // and the four reads share one list.
    if (skipped != nullptr) skipped->clear();
    patients = storeArray(store, Store::kPatients, skipped);
    if (!patients.ok()) return patients.error();
    visits = storeArray(store, Store::kVisits, skipped);
    if (!visits.ok()) return visits.error();
    templates = readStore(store, Store::kTemplates, skipped);
    if (!templates.ok()) return templates.error();
    audit = storeArray(store, Store::kAudit, skipped);
    if (!audit.ok()) return audit.error();
    return okStatus();
  });
  if (!read.ok()) return read.error();

  // Stays null unless a record with id "current" holds a "template" member. Only that member is
  // exported, not the record around it.
  Json tmpl = nullptr;
  for (const Json& entry : *templates) {
    if (entry.is_object() && entry.value("id", "") == "current" && entry.contains("template")) {
      tmpl = entry.at("template");
    }
  }

  Json file = Json::object();
  file["product"] = kExportProduct;
  file["exportedAt"] = nowTimestamp();
  Json ws = Json::object();
  ws["id"] = workspace.id;
  ws["name"] = workspace.name;
  ws["kind"] = std::string(enumText(workspace.kind));
  ws["synthetic"] = isSynthetic(workspace);
  file["workspace"] = std::move(ws);
  // Taking the values is sound here: the callback returns ok only after each of the four results
  // was found ok.
  file["patients"] = std::move(patients).value();
  file["visits"] = std::move(visits).value();
  file["template"] = std::move(tmpl);
  file["audit"] = std::move(audit).value();
  return toJson(file, 2);
}

// A sample workspace with date "2026-05-04" gives "quillon-records-synthetic-2026-05-04.json"; the
// date is inserted as passed.
std::string exportFileName(const Workspace& workspace, std::string_view date) {
  return "quillon-records-" + std::string(isSynthetic(workspace) ? "synthetic-" : "") +
         std::string(date) + ".json";
}

}  // namespace quillon
