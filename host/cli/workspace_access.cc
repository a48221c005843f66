#include "host/cli/workspace_access.h"

#include <filesystem>
#include <utility>

#include "core/workflow/workspaces.h"
#include "host/cli/command.h"

namespace quillon::cli {

void failWith(const Error& error) {
  fail(error.code == ErrorCode::kInvalidArgument ? kExitUsage : kExitFailure, error.message);
}

std::optional<std::filesystem::path> dataDirOrFail() {
  if (!globalOptions().dataDir.empty()) return std::filesystem::path(globalOptions().dataDir);
  auto found = defaultDataDir();
  if (!found.ok()) {
    failWith(found.error());
    return std::nullopt;
  }
  return *found;
}

std::unique_ptr<WorkspaceStore> openWorkspaceOrFail(const std::string& dataDir,
                                                    const std::string& workspace) {
  std::filesystem::path dir = dataDir;
  if (dir.empty()) {
    auto found = defaultDataDir();
    if (!found.ok()) {
      failWith(found.error());
      return nullptr;
    }
    dir = *found;
  }
  auto meta = openMetaDatabase(dir);
  if (!meta.ok()) {
    failWith(meta.error());
    return nullptr;
  }
  auto entry = findWorkspace(**meta, workspace);
  if (!entry.ok()) {
    failWith(entry.error());
    return nullptr;
  }
  auto store = openListedWorkspace(dir, *entry);
  if (!store.ok()) {
    failWith(store.error());
    return nullptr;
  }
  return std::move(store).value();
}

}  // namespace quillon::cli
