// Workspaces as the application root makes them: the synthetic-records workspace with its one
// made-up patient, the practice workspace of a signed-in account, a practice workspace kept on
// this computer only, and finding a workspace named on a command line.
//
// Creation is serialised within the process, so two quick clicks or two sign-ins arriving at
// once find the workspace the first one made instead of making a second.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// The actor written into audit entries made in the synthetic-records workspace.
inline constexpr std::string_view kSyntheticActor = "Synthetic records workspace";

struct OpenedWorkspace {
  Workspace workspace;
  bool created = false;  // false when it already existed and was reopened unchanged
};

// Opens the synthetic-records workspace of `dataDir`, creating it on first use: the workspace
// "Synthetic records" (kind "sample") with the one patient Corwin Ashcombe, born 1975-05-09.
// An existing one is never refilled. Makes it the workspace opened at start-up (preference
// "current"). The patient is stored before the workspace is listed, so a failure part-way
// never leaves a listed synthetic workspace without its patient.
Result<OpenedWorkspace> openSyntheticWorkspace(const std::filesystem::path& dataDir);

// Opens the practice workspace bound to `accountId`, creating "My practice" (kind "practice",
// with the account id and `email`) on the account's first sign-in. One workspace per account:
// a later sign-in reopens it unchanged. Makes it the workspace opened at start-up.
// kInvalidArgument for an empty account id; kIo when the account has no readable workspace
// but a workspace record cannot be read (it may be the account's: none is made in its place).
Result<OpenedWorkspace> openAccountWorkspace(const std::filesystem::path& dataDir,
                                             std::string_view accountId, std::string_view email);

struct LocalPracticeOptions {
  // The clinician who writes the workspace's notes (trimmed); empty: not given yet.
  std::string clinician;
  // Make it even when a workspace of that name is listed: two workspaces of one name cannot be
  // told apart on a command line or in the list, so a second one is refused unless asked for.
  bool allowDuplicateName = false;
};

// Creates a practice workspace that no account is bound to, named `name` (trimmed, not empty)
// with an empty e-mail, and makes it the workspace opened at start-up. A name already listed
// (read without regard to case or runs of white space) is refused with kInvalidArgument
// unless `options.allowDuplicateName`.
Result<OpenedWorkspace> createLocalPracticeWorkspace(const std::filesystem::path& dataDir,
                                                     std::string_view name,
                                                     const LocalPracticeOptions& options = {});

// The text that says a workspace of that name already exists; the command line adds how to
// make a second one anyway.
inline constexpr std::string_view kWorkspaceNameTaken = "A workspace named ";

// Sets the name of the clinician of the practice workspace `workspaceId` (trimmed, not empty,
// at most 300 characters) and returns the workspace. kNotFound for an unknown id,
// kInvalidArgument for the synthetic-records workspace, whose actor is fixed.
Result<Workspace> setClinicianName(const std::filesystem::path& dataDir,
                                   std::string_view workspaceId, std::string_view name);

// Opens the record store of a listed workspace without ever creating it: a missing or empty
// file fails with kNotFound, "The records of workspace "<name>" (<id>) are missing (<file>).",
// for the records were there once and an empty store in their place would hide the loss.
Result<std::unique_ptr<WorkspaceStore>> openListedWorkspace(const std::filesystem::path& dataDir,
                                                            const Workspace& workspace);

// Joins the practice's shared records: lists the workspace that the PostgreSQL database
// `conninfo` holds under `name` (trimmed, not empty), or, for a database that holds none yet,
// a new practice workspace set up there, and makes it the workspace opened at start-up. The
// connection is checked as checkSharedConnection (postgres_store.h) says and kept without a
// password. Joining a database this computer already lists updates its entry.
Result<OpenedWorkspace> connectSharedWorkspace(const std::filesystem::path& dataDir,
                                               std::string_view name, std::string_view conninfo);

// How a workspace was copied into a shared database.
struct ShareReport {
  Workspace workspace;  // as now listed: on the shared database
  size_t patients = 0;
  size_t visits = 0;
  size_t chains = 0;    // notes whose record of actions was checked and copied
  size_t entries = 0;   // audit entries copied
};

// Copies the local workspace `workspace` into the empty shared database `conninfo`, as one
// transaction there, checking every note's chain first: a broken chain stops the copy with
// nothing written. The workspace is then listed on the shared database under the same id; its
// file on this computer is left as it was. `progress` hears what is being copied.
Result<ShareReport> shareWorkspace(const std::filesystem::path& dataDir, const Workspace& workspace,
                                   std::string_view conninfo,
                                   const std::function<void(std::string_view)>& progress = {});

// The workspace whose id is `idOrName`, or else the only one with that name; kNotFound
// otherwise (naming any workspace record that cannot be read, which may hold the name),
// kInvalidArgument when the name is shared by several, kIo with the reason when the record of
// that id is damaged.
Result<Workspace> findWorkspace(MetaDatabase& meta, std::string_view idOrName);

}  // namespace quillon
