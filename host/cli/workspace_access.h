// Opening a workspace's record store from the command line: the commands that read or write
// records share one way of finding the data folder and the workspace and of reporting failure.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon::cli {

// Reports `error`: bad input from the caller is a usage error (2); a record that is not there
// or a store that fails is an operation failure (1).
void failWith(const Error& error);

// The data folder: --data-dir, or the per-user one. On failure the error is reported and
// nothing is returned.
std::optional<std::filesystem::path> dataDirOrFail();

struct OpenedWorkspaceStore {
  Workspace workspace;
  std::unique_ptr<WorkspaceStore> store;
};

// The workspace named `workspace` (its id, or its name when unique) in `dataDir` (empty: the
// default data folder) with its open store. Unless --actor was given, the workspace's
// clinician, once named, becomes the actor of what the command records. On failure the error
// is reported and nothing is returned.
std::optional<OpenedWorkspaceStore> openWorkspaceEntryOrFail(const std::string& dataDir,
                                                             const std::string& workspace);

// The same, the store alone.
std::unique_ptr<WorkspaceStore> openWorkspaceOrFail(const std::string& dataDir,
                                                    const std::string& workspace);

}  // namespace quillon::cli
