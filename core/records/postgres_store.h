// The shared engine of the record store: a workspace's records in a PostgreSQL database that
// the computers of a practice share. The tables, and the JSON in them, are those of the SQLite
// file (store.h); the search index is a pg_trgm GIN index over the same folded text.
//
// One database holds one workspace. Write transactions take the database's write lock (a
// transaction-scoped advisory lock) the way an SQLite write takes the file's, so a read made
// inside one (the next visit number, the revision an edit was based on) cannot be overtaken
// by another computer's write; an append to a note's chain also locks the chain's head row.
//
// A lost connection fails the call with kUnavailable ("The shared records cannot be reached")
// and nothing is reported as written that the server did not commit; the next call connects
// again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon {

// A connection string checked for use by Quillon ("host=… dbname=… user=…", the libpq form).
// Refused: a password in it (it comes from a pgpass file or PGPASSWORD, so it is never kept
// in Quillon's files nor shown), and a host that is not this computer without TLS (sslmode
// "require" is added when it is not given; "disable", "allow" and "prefer" are refused for
// such a host). Returns the connection string as it will be used and kept.
Result<std::string> checkSharedConnection(std::string_view conninfo);

// The server and database a connection string names, for messages: "dbname on host".
std::string describeSharedConnection(std::string_view conninfo);

// Opens workspace `workspaceId` in the shared database `conninfo` (checked as above). With
// createIfMissing, an empty database gets the tables and is given to the workspace; a database
// that holds another workspace, or none when createIfMissing is false, is refused.
Result<std::unique_ptr<WorkspaceStore>> openSharedStore(std::string_view conninfo,
                                                        std::string_view workspaceId,
                                                        const OpenOptions& options = {});

// The workspace a shared database holds, or nothing when it holds none yet.
Result<std::optional<std::string>> sharedWorkspaceId(std::string_view conninfo);

}  // namespace quillon
