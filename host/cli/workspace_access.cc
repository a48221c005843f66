/*
 * Turns a data folder and a workspace name into an open record store for a command. The folder is
 * settled first, then the meta database in it is opened, the workspace looked up and its store
 * opened; the first step that fails ends the sequence. Each failure is reported through failWith
 * before nothing is returned, so a caller that gets nothing has only to return.
 */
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

std::optional<OpenedWorkspaceStore> openWorkspaceEntryOrFail(const std::string& dataDir,
                                                             const std::string& workspace) {
  std::filesystem::path dir = dataDir;
  if (dir.empty()) {
    auto found = defaultDataDir();
    if (!found.ok()) {
      failWith(found.error());
      return std::nullopt;
    }
    dir = *found;
  }
  auto meta = openMetaDatabase(dir);
  if (!meta.ok()) {
    failWith(meta.error());
    return std::nullopt;
  }
  auto entry = findWorkspace(**meta, workspace);
  if (!entry.ok()) {
    failWith(entry.error());
    return std::nullopt;
  }
  auto store = openListedWorkspace(dir, *entry);
  if (!store.ok()) {
    failWith(store.error());
    return std::nullopt;
  }
  GlobalOptions& global = globalOptions();
  // Done after the last exit on failure, so a workspace that cannot be opened leaves the actor as
  // it was, and before the entry is moved from below.
  if (!global.actorGiven && entry->kind == WorkspaceKind::kPractice && entry->clinician) {
    global.actor = *entry->clinician;
  }
  return OpenedWorkspaceStore{std::move(entry).value(), std::move(store).value()};
}

std::unique_ptr<WorkspaceStore> openWorkspaceOrFail(const std::string& dataDir,
                                                    const std::string& workspace) {
  auto opened = openWorkspaceEntryOrFail(dataDir, workspace);
  if (!opened) return nullptr;
  return std::move(opened->store);
}

}  // namespace quillon::cli
