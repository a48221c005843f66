// Workspaces as the application root makes them: the synthetic-records workspace with its one
// made-up patient, and finding a workspace named on a command line.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// The actor written into audit entries made in the synthetic-records workspace.
inline constexpr std::string_view kSyntheticActor = "Synthetic records workspace";

struct SyntheticWorkspace {
  Workspace workspace;
  bool created = false;  // false when it already existed and was reopened unchanged
};

// Opens the synthetic-records workspace of `dataDir`, creating it on first use: the workspace
// "Synthetic records" (kind "sample") with the one patient Corwin Ashcombe, born 1975-05-09.
// An existing one is never refilled. Makes it the workspace opened at start-up (preference
// "current"). The patient is stored before the workspace is listed, so a failure part-way
// never leaves a listed synthetic workspace without its patient.
Result<SyntheticWorkspace> openSyntheticWorkspace(const std::filesystem::path& dataDir);

// The workspace whose id is `idOrName`, or else the only one with that name; kNotFound
// otherwise, kInvalidArgument when the name is shared by several.
Result<Workspace> findWorkspace(MetaDatabase& meta, std::string_view idOrName);

}  // namespace quillon
