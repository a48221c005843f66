/*
 * Makes, joins, shares and looks up workspaces by keeping two things in step: a record store per
 * workspace, and the list of workspaces with its "current" preference in the meta database of the
 * data folder. A function that makes or joins one checks any arguments, takes the process-wide
 * lock, reads the list, opens the store, saves the list entry and last sets "current". That order
 * matters: an entry must not name a store that was not made, nor "current" an entry that was not
 * saved. Errors come back as Result values from the first step that fails.
 */
#include "core/workflow/workspaces.h"

#include <map>
#include <mutex>
#include <span>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/ids.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/records/postgres_store.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

// Finding-or-creating is a read followed by writes; within one process nothing may come between.
std::mutex& creationMutex() {
  // Built on the first call, which C++ makes safe between threads, and shared by all callers in
  // the process. It is not recursive, so a function that holds it must not call another one here
  // that locks it; listAndOpen leaves the locking to its callers for that reason.
  static std::mutex mutex;
  return mutex;
}

// Last step for a new practice: makes its store, lists it and makes it current. The caller must
// hold creationMutex and have settled that no existing workspace should be used instead, since
// nothing is looked up here. `fresh` needs its final id, for the store, the entry and the
// preference all use it.
Result<OpenedWorkspace> listAndOpen(const std::filesystem::path& dataDir, const Workspace& fresh) {
  QUILLON_TRY(meta, openMetaDatabase(dataDir));
  // The records are made before the workspace is listed: a listed workspace without its file
  // is a loss to report, never a file to make.
  {
    auto store = WorkspaceStore::open(dataDir, fresh.id);
    if (!store.ok()) return store.error();
    (*store)->close();
  }
  // A failure here leaves the store unlisted, and a later attempt draws a new id rather than
  // finding it again.
  if (Status s = saveWorkspace(*meta, fresh); !s.ok()) return s.error();
  // Set after the entry is saved, so that "current" does not name an unlisted workspace. If this
  // fails the workspace stays listed although an error is returned; a repeated sign-in then finds
  // it by its account id.
  if (Status s = setPref(*meta, "current", fresh.id); !s.ok()) return s.error();
  return OpenedWorkspace{fresh, true};
}

// The longest name kept, as the bridge's contract allows it.
constexpr size_t kMaxNameBytes = 300;

// Repairs the UTF-8 before the pattern runs, then cuts white space at both ends and keeps it
// inside: "  Harbour  Physio " gives "Harbour  Physio". A name of white space alone comes out
// empty, which the callers take as no name given.
std::string trimmedName(std::string_view name) {
  static const Regex kEdges(R"(^\s+|\s+$)");
  return kEdges.replace(sanitizeUtf8(name), "");
}

// Names as a person tells them apart: case and runs of white space do not matter.
bool sameName(std::string_view a, std::string_view b) {
  // Both sides go through the same steps, so " Harbour   PHYSIO" and "harbour physio" both become
  // "harbour physio" and match. The result serves the comparison alone; the name is stored as it
  // was typed, trimmed.
  static const Regex kSpace(R"(\s+)");
  return asciiLower(kSpace.replace(trimmedName(a), " ")) ==
         asciiLower(kSpace.replace(trimmedName(b), " "));
}

}  // namespace

// Looks for the workspace by its kind, not its name, so one listed under another name would still
// be found. The lock is held from the lookup to the last write.
Result<OpenedWorkspace> openSyntheticWorkspace(const std::filesystem::path& dataDir) {
  const std::lock_guard lock(creationMutex());
  QUILLON_TRY(meta, openMetaDatabase(dataDir));
  auto listed = listWorkspaces(*meta);
  if (!listed.ok()) return listed.error();

  OpenedWorkspace result;
  bool found = false;
  for (const Workspace& workspace : *listed) {
    if (workspace.kind == WorkspaceKind::kSample) {
      result.workspace = workspace;
      found = true;
      // The first one listed is taken, and `result.created` keeps its default of false.
      break;
    }
  }
  if (!found) {
    Workspace workspace;
    workspace.id = newId("w_");
    workspace.name = "Synthetic records";
    workspace.kind = WorkspaceKind::kSample;
    workspace.createdAt = nowTimestamp();
    {
      auto store = WorkspaceStore::open(dataDir, workspace.id);
      if (!store.ok()) return store.error();
      // The outcome is held until the store is closed and looked at after that, so the store is
      // closed in the same way whether or not the patient could be made. On failure the function
      // returns before anything is listed.
      auto patient = createPatient(**store, "Corwin Ashcombe", std::string("1975-05-09"));
      (*store)->close();
      if (!patient.ok()) return patient.error();
    }
    if (Status s = saveWorkspace(*meta, workspace); !s.ok()) return s.error();
    result.workspace = std::move(workspace);
    result.created = true;
  }
  // Reached both for a found workspace and for a new one. The id is read from `result`, because
  // the local `workspace` has been moved from by now.
  if (Status s = setPref(*meta, "current", result.workspace.id); !s.ok()) return s.error();
  return result;
}

Result<OpenedWorkspace> openAccountWorkspace(const std::filesystem::path& dataDir,
                                             std::string_view accountId, std::string_view email) {
  // The account id is the one thing that ties a practice to its account. The e-mail is stored when
  // the practice is made but not compared when it is looked up.
  if (accountId.empty()) return invalidArgument("A practice workspace needs the account's id.");
  const std::lock_guard lock(creationMutex());
  QUILLON_TRY(meta, openMetaDatabase(dataDir));
  std::vector<DamagedWorkspace> damaged;
  // Rows that cannot be read are gathered in `damaged` so that the search below can still run over
  // the readable ones.
  auto listed = listWorkspaces(*meta, &damaged);
  if (!listed.ok()) return listed.error();
  for (Workspace& workspace : *listed) {
    if (workspace.kind == WorkspaceKind::kPractice && workspace.accountId == accountId) {
      // A match wins even when other rows are damaged. The given `email` is not written to the
      // entry, and the preference is set before `workspace` is moved out on the next line.
      if (Status s = setPref(*meta, "current", workspace.id); !s.ok()) return s.error();
      return OpenedWorkspace{std::move(workspace), false};
    }
  }
  // A damaged record may be this account's practice: a second, empty one made in its place
  // would look like the practice's records were lost, and be written to instead.
  if (!damaged.empty()) {
    return Error{ErrorCode::kIo, damaged.front().message +
                                     "; it may be this account's practice workspace, so no new "
                                     "one was made."};
  }
  Workspace workspace;
  workspace.id = newId("w_");
  workspace.name = "My practice";
  workspace.kind = WorkspaceKind::kPractice;
  workspace.accountId = std::string(accountId);
  workspace.email = std::string(email);
  workspace.createdAt = nowTimestamp();
  // The lock taken above is still held here, as listAndOpen needs.
  return listAndOpen(dataDir, workspace);
}

Result<OpenedWorkspace> createLocalPracticeWorkspace(const std::filesystem::path& dataDir,
                                                     std::string_view name,
                                                     const LocalPracticeOptions& options) {
  const std::string trimmed = trimmedName(name);
  if (trimmed.empty()) return invalidArgument("Give the practice a name.");
  const std::string clinician = trimmedName(options.clinician);
  // The limit counts the bytes left after trimming, not letters: 300 bytes pass, while 200 letters
  // of two bytes each make 400 and are refused.
  if (clinician.size() > kMaxNameBytes) return invalidArgument("That name is too long.");
  const std::lock_guard lock(creationMutex());
  // Allowing a duplicate skips the reading of the list altogether; the new workspace is then told
  // from its namesake by its id.
  if (!options.allowDuplicateName) {
    QUILLON_TRY(meta, openMetaDatabase(dataDir));
    std::vector<DamagedWorkspace> damaged;
    auto listed = listWorkspaces(*meta, &damaged);
    if (!listed.ok()) return listed.error();
    for (const Workspace& workspace : *listed) {
      // Compared with listed workspaces of both kinds, so "synthetic  RECORDS" is refused once the
      // sample workspace "Synthetic records" is there.
      if (sameName(workspace.name, trimmed)) {
        // The message must go on starting with kWorkspaceNameTaken, the text by which this refusal
        // can be told from other invalid arguments.
        return invalidArgument(std::string(kWorkspaceNameTaken) + "\"" + workspace.name +
                               "\" already exists (" + workspace.id + ").");
      }
    }
  }
  // No account id is set, and openAccountWorkspace refuses an empty one, so a sign-in does not
  // pick this practice up.
  Workspace workspace;
  workspace.id = newId("w_");
  workspace.name = trimmed;
  workspace.kind = WorkspaceKind::kPractice;
  workspace.email = std::string();
  workspace.createdAt = nowTimestamp();
  if (!clinician.empty()) workspace.clinician = clinician;
  return listAndOpen(dataDir, workspace);
}

Result<Workspace> setClinicianName(const std::filesystem::path& dataDir,
                                   std::string_view workspaceId, std::string_view name) {
  const std::string clinician = trimmedName(name);
  if (clinician.empty()) return invalidArgument("Give the clinician's name.");
  if (clinician.size() > kMaxNameBytes) return invalidArgument("That name is too long.");
  // Held from reading the entry to saving it. The whole entry is written back, so a change made by
  // another thread in between would be lost.
  const std::lock_guard lock(creationMutex());
  QUILLON_TRY(meta, openMetaDatabase(dataDir));
  auto listed = listWorkspaces(*meta);
  if (!listed.ok()) return listed.error();
  for (Workspace& workspace : *listed) {
    if (workspace.id != workspaceId) continue;
    if (workspace.kind == WorkspaceKind::kSample) {
      return invalidArgument(
          "The synthetic-records workspace has no clinician: its records are made up.");
    }
    // Changes the copy read from the list; the stored entry changes with the save that follows,
    // and the caller gets the workspace back after that save has succeeded.
    workspace.clinician = clinician;
    if (Status s = saveWorkspace(*meta, workspace); !s.ok()) return s.error();
    return std::move(workspace);
  }
  return notFound("There is no workspace \"" + sanitizeUtf8(workspaceId) + "\".");
}

Result<std::unique_ptr<WorkspaceStore>> openListedWorkspace(const std::filesystem::path& dataDir,
                                                            const Workspace& workspace) {
  // The `postgres` field decides where the records are: with a connection they are opened in the
  // shared database, without one in the data folder. Both ways forbid creating, so both can report
  // kNotFound.
  auto store = workspace.postgres
                   ? openSharedStore(*workspace.postgres, workspace.id,
                                     OpenOptions{.createIfMissing = false})
                   : WorkspaceStore::open(dataDir, workspace.id,
                                          OpenOptions{.createIfMissing = false});
  if (!store.ok() && store.error().code == ErrorCode::kNotFound) {
    std::string message = store.error().message;
    // The store knows the workspace by its id alone, so the name is put in here: "workspace w_7"
    // becomes "workspace "Harbour Physio" (w_7)". If the message does not hold those words it is
    // passed on as it is, and errors of other kinds are not touched.
    const std::string said = "workspace " + workspace.id;
    if (const size_t at = message.find(said); at != std::string::npos) {
      message.replace(at, said.size(),
                      "workspace \"" + sanitizeUtf8(workspace.name) + "\" (" + workspace.id + ")");
    }
    return Error{ErrorCode::kNotFound, std::move(message)};
  }
  return store;
}

Result<OpenedWorkspace> connectSharedWorkspace(const std::filesystem::path& dataDir,
                                               std::string_view name, std::string_view conninfo) {
  static const Regex kEdges(R"(^\s+|\s+$)");
  const std::string trimmed = kEdges.replace(sanitizeUtf8(name), "");
  if (trimmed.empty()) return invalidArgument("Give the practice a name.");
  // From here on `checked` is used in place of `conninfo`, since it is the form that may be kept
  // in the list, without a password.
  QUILLON_TRY(checked, checkSharedConnection(conninfo));
  const std::lock_guard lock(creationMutex());
  auto meta = openMetaDatabase(dataDir);
  if (!meta.ok()) return meta.error();
  auto holder = sharedWorkspaceId(checked);
  if (!holder.ok()) return holder.error();
  Workspace workspace;
  // A workspace already in the database keeps its id, so each computer that joins lists it under
  // the same one. A new id is used when the database holds none.
  workspace.id = holder->value_or(newId("w_"));
  workspace.name = trimmed;
  workspace.kind = WorkspaceKind::kPractice;
  workspace.email = std::string();
  workspace.createdAt = nowTimestamp();
  workspace.postgres = checked;
  auto listed = listWorkspaces(**meta);
  if (!listed.ok()) return listed.error();
  bool known = false;
  for (const Workspace& existing : *listed) {
    if (existing.id == workspace.id) {
      known = true;
      // Joining again keeps the time of the first listing, while the name becomes the one given
      // now.
      workspace.createdAt = existing.createdAt;
    }
  }
  // An empty database is set up for the new workspace; one that holds a workspace is opened
  // as it is, which also checks that it can be read.
  {
    // `holder` is asked again here: with a workspace present, creating is forbidden; without one,
    // it is allowed. An error returns before the list is touched.
    auto store = openSharedStore(checked, workspace.id,
                                 OpenOptions{.createIfMissing = !holder->has_value()});
    if (!store.ok()) return store.error();
    (*store)->close();
  }
  if (Status s = saveWorkspace(**meta, workspace); !s.ok()) return s.error();
  if (Status s = setPref(**meta, "current", workspace.id); !s.ok()) return s.error();
  // `created` means new to this computer's list. It is true as well for a database that another
  // computer set up earlier.
  return OpenedWorkspace{workspace, !known};
}

namespace {

// Copies every record of one store from `from` into `to` (inside to's open transaction).
template <typename Record>
Result<size_t> copyStore(WorkspaceStore& from, WorkspaceStore& to) {
  // Reads the records into memory, hands them over in one call and returns how many there were.
  // The caller names the record type, as in copyStore<Patient>, for it cannot be deduced from the
  // arguments.
  QUILLON_TRY(records, from.all<Record>());
  if (Status s = to.putAll(std::span<const Record>(records)); !s.ok()) return s.error();
  return records.size();
}

}  // namespace

Result<ShareReport> shareWorkspace(const std::filesystem::path& dataDir, const Workspace& workspace,
                                   std::string_view conninfo,
                                   const std::function<void(std::string_view)>& progress) {
  const auto say = [&](std::string_view what) {
    // `progress` is empty by default, and calling an empty std::function throws.
    if (progress) progress(what);
  };
  if (workspace.postgres) {
    return invalidArgument("The workspace \"" + sanitizeUtf8(workspace.name) +
                           "\" is already kept in a shared database.");
  }
  QUILLON_TRY(checked, checkSharedConnection(conninfo));
  auto holder = sharedWorkspaceId(checked);
  if (!holder.ok()) return holder.error();
  if (*holder) {
    return invalidArgument("The shared database " + describeSharedConnection(checked) +
                           " already holds a workspace; sharing needs an empty one.");
  }
  // Opened without creating, so a missing local file ends the sharing with an error instead of
  // copying an empty store.
  auto local = openListedWorkspace(dataDir, workspace);
  if (!local.ok()) return local.error();
  auto shared = openSharedStore(checked, workspace.id);
  if (!shared.ok()) return shared.error();

  ShareReport report;
  // An error returned from this function makes the transaction fail as a whole. The counts in
  // `report` are filled in at its end, once all checks have passed.
  const Status copied = (*shared)->inTransaction([&]() -> Status {
    // Every chain is checked before anything of it is copied: a broken one is a fault to
    // look into on this computer, not one to spread to the practice's shared records.
    say("checking the record of actions");
    auto entries = (*local)->all<AuditEntry>();
    if (!entries.ok()) return entries.error();
    std::map<std::string, std::vector<AuditEntry>> chains;
    // Entries of different notes may lie mixed, and a chain is checked note by note. Entries a1,
    // b1, a2 give the chains a: a1, a2 and b: b1, each in the order read.
    for (const AuditEntry& entry : *entries) chains[entry.noteId].push_back(entry);
    for (const auto& [note, chain] : chains) {
      const ChainCheck check = verifyChain(chain);
      if (!check.ok) {
        return Error{ErrorCode::kIo, "The record of actions of note " + note +
                                         " is broken (entry " + std::to_string(check.brokenAt) +
                                         ": " + check.reason +
                                         "), so nothing was copied. Look into it with quillon "
                                         "check before sharing."};
      }
    }
    say("copying patients");
    auto patients = copyStore<Patient>(**local, **shared);
    if (!patients.ok()) return patients.error();
    say("copying visits");
    auto visits = copyStore<Visit>(**local, **shared);
    if (!visits.ok()) return visits.error();
    say("copying templates and files");
    if (auto n = copyStore<TemplateEntry>(**local, **shared); !n.ok()) return n.error();
    if (auto n = copyStore<StoredFile>(**local, **shared); !n.ok()) return n.error();
    say("copying the record of actions");
    // Writes the entries already in memory rather than reading them again through copyStore, so
    // what is copied is exactly what was checked.
    if (Status s = (*shared)->putAll(std::span<const AuditEntry>(*entries)); !s.ok()) return s;
    // What arrived is read back and checked against what was sent.
    for (const auto& [note, chain] : chains) {
      auto stored = (*shared)->chainOf(note);
      if (!stored.ok()) return stored.error();
      // The sizes are compared too, because verifyChain sees just the entries it is given and is
      // not told how many were sent.
      if (stored->size() != chain.size() || !verifyChain(*stored).ok) {
        return Error{ErrorCode::kIo, "The record of actions of note " + note +
                                         " did not arrive whole in the shared database."};
      }
    }
    report.patients = *patients;
    report.visits = *visits;
    report.chains = chains.size();
    report.entries = entries->size();
    return okStatus();
  });
  (*local)->close();
  (*shared)->close();
  // Looked at after both stores are closed, so that they are closed on failure as well.
  if (!copied.ok()) return copied.error();

  report.workspace = workspace;
  report.workspace.postgres = checked;
  auto meta = openMetaDatabase(dataDir);
  if (!meta.ok()) return meta.error();
  // Until this save the list still points at the local file, so an error before it leaves the
  // workspace opening as before. The id is unchanged, so a "current" preference that names it
  // still holds.
  if (Status s = saveWorkspace(**meta, report.workspace); !s.ok()) return s.error();
  return report;
}

Result<Workspace> findWorkspace(MetaDatabase& meta, std::string_view idOrName) {
  std::vector<DamagedWorkspace> damaged;
  QUILLON_TRY(listed, listWorkspaces(meta, &damaged));
  std::optional<Workspace> byName;
  int named = 0;
  for (Workspace& workspace : listed) {
    // An id returns at once, so it wins over a workspace that bears the same text as its name,
    // wherever the two stand in the list.
    if (workspace.id == idOrName) return std::move(workspace);
    // Names must match to the letter here, unlike in sameName.
    if (workspace.name == idOrName) {
      ++named;
      byName = std::move(workspace);
    }
  }
  // `byName` holds the last match, so it may be used when there was exactly one. Two accounts on
  // one computer both get "My practice", which gives `named` 2 and a request for the id.
  if (named == 1) return std::move(*byName);
  if (named > 1) {
    return invalidArgument("Several workspaces are named \"" + sanitizeUtf8(idOrName) +
                           "\"; give the workspace's id.");
  }
  // Reached when no readable workspace matched; a damaged row with this id is then reported as
  // damaged, not as absent.
  for (const DamagedWorkspace& row : damaged) {
    if (row.id == idOrName) return Error{ErrorCode::kIo, row.message};
  }
  std::string message = "There is no workspace \"" + sanitizeUtf8(idOrName) + "\".";
  // Its name may be in a record that cannot be read.
  for (const DamagedWorkspace& row : damaged) message += " " + row.message + ".";
  return notFound(std::move(message));
}

}  // namespace quillon
