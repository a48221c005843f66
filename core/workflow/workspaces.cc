#include "core/workflow/workspaces.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/ids.h"
#include "core/common/utf8.h"
#include "core/workflow/workflow.h"

namespace quillon {

Result<SyntheticWorkspace> openSyntheticWorkspace(const std::filesystem::path& dataDir) {
  auto meta = openMetaDatabase(dataDir);
  if (!meta.ok()) return meta.error();
  auto listed = listWorkspaces(**meta);
  if (!listed.ok()) return listed.error();

  SyntheticWorkspace result;
  bool found = false;
  for (const Workspace& workspace : *listed) {
    if (workspace.kind == "sample") {
      result.workspace = workspace;
      found = true;
      break;
    }
  }
  if (!found) {
    Workspace workspace;
    workspace.id = newId("w_");
    workspace.name = "Synthetic records";
    workspace.kind = "sample";
    workspace.createdAt = nowTimestamp();
    {
      auto store = WorkspaceStore::open(dataDir, workspace.id);
      if (!store.ok()) return store.error();
      auto patient = createPatient(**store, "Corwin Ashcombe", std::string("1975-05-09"));
      (*store)->close();
      if (!patient.ok()) return patient.error();
    }
    if (Status s = saveWorkspace(**meta, workspace); !s.ok()) return s.error();
    result.workspace = std::move(workspace);
    result.created = true;
  }
  if (Status s = setPref(**meta, "current", result.workspace.id); !s.ok()) return s.error();
  return result;
}

Result<Workspace> findWorkspace(MetaDatabase& meta, std::string_view idOrName) {
  auto listed = listWorkspaces(meta);
  if (!listed.ok()) return listed.error();
  std::optional<Workspace> byName;
  int named = 0;
  for (Workspace& workspace : *listed) {
    if (workspace.id == idOrName) return std::move(workspace);
    if (workspace.name == idOrName) {
      ++named;
      byName = std::move(workspace);
    }
  }
  if (named == 1) return std::move(*byName);
  if (named > 1) {
    return invalidArgument("Several workspaces are named \"" + sanitizeUtf8(idOrName) +
                           "\"; give the workspace's id.");
  }
  return notFound("There is no workspace \"" + sanitizeUtf8(idOrName) + "\".");
}

}  // namespace quillon
