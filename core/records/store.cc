/*
 * Keeps a workspace's records, and the shared list of workspaces and preferences, in SQLite files
 * as JSON text under an id. Database::open prepares a file and its schema in one transaction. The
 * typed calls of WorkspaceStore turn records into RecordWrite values and stored rows back into
 * records, while SqliteWorkspaceStore moves both through forEachRow and writeRecords. Search rows,
 * visit lists and the head of an audit chain are written together with the record they come from.
 * The SQLite store works under one recursive mutex and answers closedError() after close(). A row
 * whose JSON, fields or id do not fit is reported as damaged instead of being handed out in part.
 */
#include "core/records/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/common/ids.h"
#include "core/common/utf8.h"
#include "core/records/internal/database.h"
#include "core/records/internal/derived.h"
#include "core/records/internal/stored.h"
#include "core/records/search.h"
#include "core/records/summaries.h"

namespace quillon {
namespace records_internal {

namespace fs = std::filesystem;

// How long a writer waits for another connection's write transaction before giving up.
constexpr int kBusyTimeoutMs = 10000;

// Extended result codes are switched on in Database::open, so the low byte is masked out to get
// the primary code. For example SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, which is
// SQLITE_IOERR.
std::string describe(int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_READONLY:
      return "the file is read-only";
    case SQLITE_NOTADB:
      return "the file is not a Quillon record store";
    case SQLITE_CORRUPT:
      return "the file is damaged";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the store is held by another program for too long";
    case SQLITE_CANTOPEN:
      return "the file cannot be opened";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "access to the file is not allowed";
    case SQLITE_IOERR:
      return "the disk reported an error";
    default:
      return "the storage engine reported an error";
  }
}

// Uses the same masking as describe(), but sorts by what a caller can act on: a lock held
// elsewhere is kUnavailable, a refused access is kPermissionDenied. A full disk, a damaged file
// and a file of another format have no case here and come out as kIo.
ErrorCode codeFor(int rc) {
  switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ErrorCode::kPermissionDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorCode::kUnavailable;
    case SQLITE_MISUSE:
    case SQLITE_INTERNAL:
      return ErrorCode::kInternal;
    default:
      return ErrorCode::kIo;
  }
}

namespace {

// The parameter is a pointer so that "no parameter" (null, nothing bound) stays distinct from an
// empty string, which is bound as ?1. Callers that need the rows prepare their own Query, because
// the ones read here are dropped.
Status runBound(Database& db, const std::string& sql, std::string_view doing,
                const std::string_view* parameter) {
  QUILLON_TRY(statement, db.prepare(sql, doing));
  Query query(db, statement, doing);
  if (parameter != nullptr) query.bind(1, *parameter);
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
  }
}

}  // namespace

Status Database::run(const std::string& sql, std::string_view doing) {
  return runBound(*this, sql, doing, nullptr);
}

Status Database::run(const std::string& sql, std::string_view doing, std::string_view parameter) {
  return runBound(*this, sql, doing, &parameter);
}

Error openError(const fs::path& file, const std::string& reason) {
  return Error{ErrorCode::kIo, "Could not open the record store " + file.string() + ": " + reason};
}

// The steps build on each other: the folder, then the file, then the connection and its settings,
// and last one write transaction around the version check, the schema, setUp and the version
// stamp. A new per-connection setting belongs before that transaction. setUp may be empty, as it
// is for the meta database.
Result<std::unique_ptr<Database>> Database::open(const fs::path& file, std::string label,
                                                 const std::vector<std::string>& schema,
                                                 const std::function<Status(Database&)>& setUp) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return openError(file, "its folder cannot be created (" + ec.message() + ")");

  // Records are clinical data: the file is made readable by its owner only. SQLite gives the
  // -wal and -shm files the same permissions as the database file.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // errno is copied at once because building the message strings may call library functions that
    // change it. A symbolic link in the last place of the path is refused by O_NOFOLLOW with
    // ELOOP, which is not among the three codes below and so gets the general message.
    const int err = errno;
    if (err == EACCES || err == EROFS || err == EPERM) {
      return Error{ErrorCode::kPermissionDenied, "Could not open the record store " +
                                                     file.string() + ": the file is read-only (" +
                                                     std::strerror(err) + ")"};
    }
    return openError(file, std::strerror(err));
  }
  ::close(fd);

  // SQLITE_OPEN_CREATE is left out because the file exists by now, made by ::open above if need
  // be. SQLite takes an empty file for a new database.
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  // SQLite normally hands back a handle even when opening fails, so the Database takes it over
  // before rc is looked at, and error() is then called on that object.
  std::unique_ptr<Database> db(new Database(raw, std::move(label)));
  if (rc != SQLITE_OK) return db->error("Could not open", rc);
  // Without this only primary codes would be returned. Code that compares a result code directly
  // must mask it first, as describe() and codeFor() do.
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // A damaged or hostile file must not be able to run code or write outside its own pages.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // With triggers off, one added to the schema would not fire on this connection. Rows that depend
  // on a record are therefore kept up in C++, by writeRow, del and appendToChain.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);

  {
    // The first read of the file: a file that is not an SQLite database fails here.
    QUILLON_TRY(statement, db->prepare("PRAGMA journal_mode=WAL", "Could not open"));
    Query query(*db, statement, "Could not open");
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row || query.text(0) != "wal") {
      return db->error("Could not open", SQLITE_READONLY);
    }
  }
  // synchronous is per connection: without FULL a returned write could be lost on power loss.
  if (Status s = db->run("PRAGMA synchronous=FULL", "Could not open"); !s.ok()) return s.error();
  // A practice of ten years is hundreds of megabytes; with SQLite's default 2 MB cache a search
  // or a list reload reads the same pages from the file again each time.
  if (Status s = db->run("PRAGMA cache_size=-65536", "Could not open"); !s.ok()) return s.error();
  // SQLite may fall back to a read-only connection when the system forbids writing, even though
  // SQLITE_OPEN_READWRITE was asked for. Asking here turns that into an error at opening instead
  // of at the first save.
  if (sqlite3_db_readonly(raw, "main") == 1) return db->error("Could not open", SQLITE_READONLY);

  // The version is read with the write transaction already open, so another program opening the
  // same new file cannot set it up between the check and the schema statements. The early returns
  // below leave before commit().
  WriteTransaction transaction(*db);
  if (Status s = transaction.begin(); !s.ok()) return s.error();
  // SQLite reports 0 for a file whose user_version was never set, so 0 stands for a file not yet
  // set up.
  int64_t version = 0;
  {
    QUILLON_TRY(statement, db->prepare("PRAGMA user_version", "Could not open"));
    Query query(*db, statement, "Could not open");
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (*row) version = query.integer(0);
  }
  if (version > kRecordSchemaVersion) {
    return Error{ErrorCode::kUnavailable,
                 "Could not open the record store " + db->label() +
                     ": it was written by a newer version of Quillon (schema version " +
                     std::to_string(version) + ")"};
  }
  // These statements run at each opening, not just for a new file, so a statement added to a
  // schema list has to do no harm when repeated. That is why the lists use IF NOT EXISTS.
  for (const auto& sql : schema) {
    if (Status s = db->run(sql, "Could not set up"); !s.ok()) return s.error();
  }
  if (setUp) {
    if (Status s = setUp(*db); !s.ok()) return s.error();
  }
  if (version == 0) {
    if (Status s = db->run("PRAGMA user_version=" + std::to_string(kRecordSchemaVersion),
                           "Could not set up");
        !s.ok()) {
      return s.error();
    }
  }
  if (Status s = transaction.commit(); !s.ok()) return s.error();
  return db;
}

// Serialised record text as stored: JavaScript number forms, bad UTF-8 replaced.
std::string storedText(const Json& json) {
  // The repair is made on the finished text, so it reaches keys and values at any depth in one
  // pass, and the record passed in stays as it was.
  std::string text = toJson(json);
  if (!isValidUtf8(text)) text = sanitizeUtf8(text);
  return text;
}

// Gives the id the same repair that storedText gives the JSON. The id column and the id inside the
// JSON have to stay equal, since decodeRow and checkRecordRow report a row as damaged when they
// differ.
std::string storedId(const std::string& id) { return isValidUtf8(id) ? id : sanitizeUtf8(id); }

}  // namespace records_internal

using records_internal::Database;
using records_internal::kHeadsKept;
using records_internal::kHeadsRemoved;
using records_internal::storedId;
using records_internal::storedText;
using records_internal::Query;
using records_internal::WriteTransaction;

namespace {

namespace fs = std::filesystem;

// The table name is joined into the SQL because SQLite cannot bind identifiers. Callers pass
// literals; text from outside must not come in here.
std::string keyTable(std::string_view table) {
  return "CREATE TABLE IF NOT EXISTS " + std::string(table) +
         " (id TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL)";
}

// Built on the first call and shared afterwards. The order counts: the index on audit follows the
// table it needs. The tables audit_heads and store_marks must stay out of this list, because
// ensureChainHeads draws conclusions from audit_heads being absent, and creating it here would
// hide that.
const std::vector<std::string>& workspaceSchema() {
  static const std::vector<std::string> schema = {
      keyTable("patients"),
      keyTable("visits"),
      keyTable("templates"),
      // The note id and sequence number are copies of fields of the JSON, kept in columns so
      // that an append or a listing reads one note's entries only, however large the
      // workspace's audit store grows.
      "CREATE TABLE IF NOT EXISTS audit (id TEXT PRIMARY KEY NOT NULL, note_id TEXT NOT NULL, "
      "seq INTEGER NOT NULL, json TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS audit_by_note ON audit (note_id, seq)",
      "CREATE TABLE IF NOT EXISTS files (id TEXT PRIMARY KEY NOT NULL, json TEXT NOT NULL, "
      "blob BLOB NOT NULL)",
  };
  return schema;
}

const std::vector<std::string>& metaSchema() {
  static const std::vector<std::string> schema = {keyTable("workspaces"), keyTable("prefs")};
  return schema;
}

Error damagedRecord(std::string_view label, std::string_view table, const std::string& id) {
  return Error{ErrorCode::kIo, "Could not read the record store " + std::string(label) +
                                   ": the record \"" +
                                   id + "\" of " + std::string(table) + " is damaged"};
}

// A row that parses but holds a field of the wrong type is damaged too: handing it out without
// that field would let the next put erase it. The message names the field.
Error damagedRecord(std::string_view label, std::string_view table, const std::string& id,
                    const Error& fault) {
  Error error = damagedRecord(label, table, id);
  error.message += " (" + fault.message + ")";
  return error;
}

// Checks the outer shape only: the text must parse within kStoredJsonLimits and be an object, so a
// row holding [1] is refused although it is valid JSON. Whether the fields have the right types is
// settled afterwards by fromStored or the caller's own reader.
Result<Json> readRecordJson(std::string_view label, std::string_view table, const std::string& id,
                            std::string_view text) {
  auto json = parseJson(text, kStoredJsonLimits);
  if (!json.ok() || !json->is_object()) return damagedRecord(label, table, id);
  return std::move(json).value();
}

Json toStored(const Patient& r) { return patientToJson(r); }
Json toStored(const Visit& r) { return visitToJson(r); }
Json toStored(const TemplateEntry& r) { return templateEntryToJson(r); }
Json toStored(const AuditEntry& r) { return auditEntryToJson(r); }
Json toStored(const StoredFile& r) { return storedFileToJson(r); }

// Writing can be overloaded on the argument, but the readers differ only in their return type, so
// each needs a specialisation. The general template has no body, so using a record type without a
// specialisation breaks the build.
template <typename Record>
Result<Record> fromStored(const Json& json);
template <>
Result<Patient> fromStored<Patient>(const Json& json) {
  return readPatient(json);
}
template <>
Result<Visit> fromStored<Visit>(const Json& json) {
  return readVisit(json);
}
template <>
Result<TemplateEntry> fromStored<TemplateEntry>(const Json& json) {
  return readTemplateEntry(json);
}
template <>
Result<AuditEntry> fromStored<AuditEntry>(const Json& json) {
  return readAuditEntry(json);
}
template <>
Result<StoredFile> fromStored<StoredFile>(const Json& json) {
  return readStoredFile(json);
}

// The column positions are a contract with forEachRow: id is 0, json is 1 and, for files alone,
// blob is 2. Ordering by id makes repeated reads give the same sequence whatever order the rows
// were written in.
std::string selectAllSql(Store store) {
  const std::string table(storeName(store));
  return store == Store::kFiles ? "SELECT id, json, blob FROM files ORDER BY id"
                                : "SELECT id, json FROM " + table + " ORDER BY id";
}

std::string selectOneSql(Store store) {
  const std::string table(storeName(store));
  return store == Store::kFiles ? "SELECT id, json, blob FROM files WHERE id = ?1"
                                : "SELECT id, json FROM " + table + " WHERE id = ?1";
}

// The ?N numbers must match the order in which writeRow binds them. INSERT OR REPLACE removes the
// old row and inserts a new one, so a column left out here would lose its earlier value, not keep
// it.
std::string upsertSql(Store store) {
  switch (store) {
    case Store::kAudit:
      return "INSERT OR REPLACE INTO audit (id, note_id, seq, json) VALUES (?1, ?2, ?3, ?4)";
    case Store::kFiles:
      return "INSERT OR REPLACE INTO files (id, json, blob) VALUES (?1, ?2, ?3)";
    default:
      return "INSERT OR REPLACE INTO " + std::string(storeName(store)) +
             " (id, json) VALUES (?1, ?2)";
  }
}

Status advanceChainHead(Database& db, std::string_view noteId, int64_t seq,
                        std::string_view hash);

// Records count = seq + 1 and the entry's hash as the end of the note's chain, and never lowers
// the count. With a stored count of 5, an entry with seq 2 gives 3 and changes nothing, seq 4
// gives 5 and replaces the hash, and seq 5 moves the head to 6. An update skipped by the WHERE
// still counts as success. Entries arrive here from writeRow, appendToChain and ensureChainHeads.
Status advanceChainHead(Database& db, std::string_view noteId, int64_t seq,
                        std::string_view hash) {
  static constexpr std::string_view kDoing = "Could not add to the record of actions in";
  QUILLON_TRY(statement,
              db.prepare("INSERT INTO audit_heads (note_id, count, last_hash) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (note_id) DO UPDATE SET count = excluded.count, "
                         "last_hash = excluded.last_hash WHERE excluded.count >= audit_heads.count",
                         kDoing));
  Query query(db, statement, kDoing);
  query.bind(1, isValidUtf8(noteId) ? std::string(noteId) : sanitizeUtf8(noteId));
  query.bind(2, seq + 1);
  query.bind(3, hash);
  auto done = query.step();
  if (!done.ok()) return done.error();
  return okStatus();
}

// OR IGNORE keeps the first value: setting a mark again leaves the time it was first set.
// ensureChainHeads relies on this, as it sets kHeadsKept at each opening.
Status setMark(Database& db, std::string_view name) {
  static constexpr std::string_view kDoing = "Could not set up";
  auto statement =
      db.prepare("INSERT OR IGNORE INTO store_marks (name, value) VALUES (?1, ?2)", kDoing);
  if (!statement.ok()) return statement.error();
  Query query(db, *statement, kDoing);
  query.bind(1, name);
  query.bind(2, nowTimestamp());
  if (auto done = query.step(); !done.ok()) return done.error();
  return okStatus();
}

// Tells three outcomes apart: an error when the read fails, an empty optional when the mark was
// never set, and otherwise the time setMark stored.
Result<std::optional<std::string>> readMark(Database& db, std::string_view name,
                                            std::string_view doing) {
  QUILLON_TRY(statement, db.prepare("SELECT value FROM store_marks WHERE name = ?1", doing));
  Query query(db, statement, doing);
  query.bind(1, name);
  auto row = query.step();
  if (!row.ok()) return row.error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(query.text(0));
}

// The chain heads, kept beside the audit store. A file written before they were kept gets the
// table on open, each head taken from the last entry its chain has now: what was removed
// before that cannot be seen, what is removed after it can. A file whose heads were kept and
// are gone was edited behind the program's back: the heads are taken again the same way, and
// the loss is marked for good, since whatever was removed from a chain's end with them can
// no longer be seen.
Status ensureChainHeads(Database& db) {
  // Three cases follow. If audit_heads exists, the kept mark is made sure of and nothing else
  // happens. If it is missing and the mark is too, the heads are built for the first time. If it
  // is missing but the mark is there, the loss is recorded before the heads are built again.
  static constexpr std::string_view kDoing = "Could not set up";
  if (Status s = db.run("CREATE TABLE IF NOT EXISTS store_marks (name TEXT PRIMARY KEY NOT NULL, "
                        "value TEXT NOT NULL) WITHOUT ROWID",
                        kDoing);
      !s.ok()) {
    return s;
  }
  {
    // The table is looked up by name first because CREATE TABLE IF NOT EXISTS would succeed either
    // way and not tell whether the heads had been there.
    QUILLON_TRY(
        statement,
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit_heads'",
                   kDoing));
    Query query(db, statement, kDoing);
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (*row) return setMark(db, kHeadsKept);
  }
  QUILLON_TRY(kept, readMark(db, kHeadsKept, kDoing));
  if (kept) {
    // Must come before the rebuild sets kHeadsKept and returns, as the next opening finds the
    // table present and cannot tell that it was ever gone. A second loss leaves the time of the
    // first in place.
    if (Status s = setMark(db, kHeadsRemoved); !s.ok()) return s;
  }
  if (Status s = db.run("CREATE TABLE audit_heads (note_id TEXT PRIMARY KEY NOT NULL, "
                        "count INTEGER NOT NULL, last_hash TEXT NOT NULL) WITHOUT ROWID",
                        kDoing);
      !s.ok()) {
    return s;
  }
  struct Last {
    std::string noteId;
    int64_t seq;
    std::string hash;
  };
  // The heads are gathered first and written once the reading statement is finished, so no write
  // runs while the walk over audit is open.
  std::vector<Last> heads;
  {
    // Two entries of a note may share the highest seq, and then both rows come back, ordered by
    // id. advanceChainHead accepts an equal count, so the greater readable id ends up as the head,
    // in line with the ORDER BY seq DESC, id DESC that appendToChain uses to find the last entry.
    auto statement = db.prepare(
        "SELECT a.note_id, a.seq, a.json FROM audit a WHERE a.seq = "
        "(SELECT MAX(b.seq) FROM audit b WHERE b.note_id = a.note_id) ORDER BY a.note_id, a.id",
        kDoing);
    if (!statement.ok()) return statement.error();
    Query query(db, *statement, kDoing);
    while (true) {
      auto row = query.step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      // A damaged last entry gives no head: the check reports the damaged entry itself.
      auto json = parseJson(query.text(2), kStoredJsonLimits);
      if (!json.ok() || !json->is_object()) continue;
      const auto hash = json->find("hash");
      if (hash == json->end() || !hash->is_string()) continue;
      heads.push_back({query.text(0), query.integer(1), hash->get<std::string>()});
    }
  }
  for (const Last& head : heads) {
    if (Status s = advanceChainHead(db, head.noteId, head.seq, head.hash); !s.ok()) return s;
  }
  return setMark(db, kHeadsKept);
}

// Runs as the setUp step of Database::open, inside its transaction and after workspaceSchema().
// ensureChainHeads needs that order because it reads the audit table.
Status setUpWorkspace(Database& db) {
  if (Status s = records_internal::ensureDerivedTables(db); !s.ok()) return s;
  return ensureChainHeads(db);
}

// Reads a stored row's JSON as a record of the store, or says why it is damaged.
template <typename Record>
Status checkRecordRow(std::string_view label, const std::string& id, const Json& json) {
  // The record is read only to see whether it can be, and is then dropped. The id must match too:
  // a row stored under "a" whose JSON says "b" counts as damaged.
  constexpr Store store = StoreOf<Record>::value;
  auto read = fromStored<Record>(json);
  if (!read.ok()) return damagedRecord(label, storeName(store), id, read.error());
  if (read->id != id) return damagedRecord(label, storeName(store), id);
  return okStatus();
}

// Turns a store known at run time into the record type the template needs. The JSON is checked
// alone, so for files the blob plays no part. A value without a case passes as readable, which
// means a new store needs its case here to be checked at all.
Status checkRecordRow(std::string_view label, Store store, const std::string& id,
                      const Json& json) {
  switch (store) {
    case Store::kPatients:
      return checkRecordRow<Patient>(label, id, json);
    case Store::kVisits:
      return checkRecordRow<Visit>(label, id, json);
    case Store::kTemplates:
      return checkRecordRow<TemplateEntry>(label, id, json);
    case Store::kAudit:
      return checkRecordRow<AuditEntry>(label, id, json);
    case Store::kFiles:
      return checkRecordRow<StoredFile>(label, id, json);
  }
  return okStatus();
}

}  // namespace

// Tries XDG_DATA_HOME, then HOME, then the user's entry in the password database. A variable set
// to an empty string counts as unset. The path is only put together here; prepareDataDir makes the
// folder.
Result<fs::path> defaultDataDir() {
  static constexpr const char* kAppId = "org.velmorahq.quillon";
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    const fs::path base(xdg);
    // The XDG rules say a relative value is invalid and must be ignored.
    if (base.is_absolute()) return base / kAppId;
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with found still null when the user has no entry, so both are tested.
    // pw_dir points into buffer, which ends with this block, so the text is copied into home. An
    // entry too large for the buffer makes the call fail, and then no home is known.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) {
    return Error{ErrorCode::kNotFound, "No home folder is known, so there is no data folder."};
  }
  return fs::path(home) / ".local" / "share" / kAppId;
}

// An empty argument means the default folder. The answer is an absolute path to an existing folder
// with symbolic links resolved, so later changes of the working directory do not affect it.
Result<fs::path> prepareDataDir(const fs::path& dataDir) {
  fs::path dir = dataDir;
  if (dir.empty()) {
    QUILLON_TRY(found, defaultDataDir());
    dir = found;
  }
  std::error_code ec;
  dir = fs::absolute(dir, ec);
  if (ec)
    return ioError("The data folder " + dataDir.string() + " cannot be found: " + ec.message());
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) {
      return ioError("The data folder " + dir.string() + " cannot be made: " + ec.message());
    }
    // Applies just to a folder made by this call. One that was already there keeps the permissions
    // its owner gave it.
    fs::permissions(dir, fs::perms::owner_all, ec);
  }
  // canonical() fails for a path that does not exist, so it has to follow the creation above. The
  // second is_directory test looks at what the links led to.
  fs::path canonical = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(canonical, ec)) {
    return ioError("The data folder " + dir.string() + " is not a folder.");
  }
  return canonical;
}

// Accepts "w_" followed by exactly 16 digits or lower-case ASCII letters: 2 + 16 = 18 bytes.
// WorkspaceStore::open puts the id into a file name, so letting through a slash or a dot here
// would let an id point outside the data folder. The length is tested first, which keeps both
// substr calls in range.
bool isValidWorkspaceId(std::string_view id) {
  if (id.size() != 18 || id.substr(0, 2) != "w_") return false;
  for (char c : id.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

Json damagedRecordsToJson(const std::vector<DamagedRecord>& damaged) {
  Json out = Json::array();
  for (const DamagedRecord& row : damaged) {
    out.push_back(Json{{"store", std::string(storeName(row.store))}, {"id", row.id}, {"message", row.message}});
  }
  return out;
}

// The text doubles as the table name in the SQL put together here, so changing an entry of
// kStoreTexts would also need the stored tables renamed.
std::string_view storeName(Store store) {
  const std::string_view name = enumText(kStoreTexts, store);
  return name.empty() ? enumText(kStoreTexts, Store::kPatients) : name;
}

Result<Store> storeByName(std::string_view name) {
  if (const std::optional<Store> store = enumFromText(kStoreTexts, name)) return *store;
  return invalidArgument("unknown store: " + std::string(name));
}

// ---------------------------------------------------------------------------------------------
// WorkspaceStore: what both engines share

WorkspaceStore::WorkspaceStore(std::string wsId, fs::path path)
    : wsId_(std::move(wsId)), path_(std::move(path)) {}

WorkspaceStore::~WorkspaceStore() = default;

Error WorkspaceStore::closedError() {
  return Error{ErrorCode::kUnavailable, "The record store was closed."};
}

// A row passes three gates: it parses as an object, its fields read as the record type, and the id
// inside equals the id column. Failing any of them gives an error naming the record. What the
// record keeps is copied, because the row's views last only as long as the current step of the
// query.
template <typename Record>
Result<Record> WorkspaceStore::decodeRow(const StoredRow& row) const {
  constexpr Store store = StoreOf<Record>::value;
  const std::string id(row.id);
  QUILLON_TRY(json, readRecordJson(label(), storeName(store), id, row.json));
  auto read = fromStored<Record>(json);
  if (!read.ok()) return damagedRecord(label(), storeName(store), id, read.error());
  Record record = std::move(read).value();
  if (record.id != id) return damagedRecord(label(), storeName(store), id);
  // The file's bytes are stored in their own column and not in the JSON, so they are added after
  // the JSON has been read. The constexpr test means that other record types need no blob member.
  if constexpr (std::is_same_v<Record, StoredFile>) record.blob = std::string(row.blob);
  return record;
}

template <typename Record>
Result<std::vector<Record>> WorkspaceStore::all() {
  return readAll<Record>(nullptr);
}

template <typename Record>
Result<std::vector<Record>> WorkspaceStore::allReadable(std::vector<DamagedRecord>& damaged) {
  return readAll<Record>(&damaged);
}

// A null list makes the read strict: the first damaged row fails the whole call. With a list, that
// row is noted there and the walk goes on. A failure of the storage itself ends the call in both
// modes. The list is added to, not cleared.
template <typename Record>
Result<std::vector<Record>> WorkspaceStore::readAll(std::vector<DamagedRecord>* damaged) {
  std::vector<Record> records;
  const Status walked =
      forEachRow(StoreOf<Record>::value, RowSelect::kAll, {}, [&](const StoredRow& row) -> Status {
        auto record = decodeRow<Record>(row);
        if (!record.ok()) {
          if (damaged == nullptr) return record.error();
          damaged->push_back({StoreOf<Record>::value, std::string(row.id), record.error().message});
          return okStatus();
        }
        records.push_back(std::move(record).value());
        return okStatus();
      });
  if (!walked.ok()) return walked.error();
  return records;
}

// An id that is not stored gives an empty optional, while a stored row that cannot be read gives
// an error, so callers can tell "missing" from "damaged". The id is the primary key, so the
// callback runs at most once.
template <typename Record>
Result<std::optional<Record>> WorkspaceStore::get(std::string_view id) {
  std::optional<Record> found;
  const Status walked =
      forEachRow(StoreOf<Record>::value, RowSelect::kOne, id, [&](const StoredRow& row) -> Status {
        QUILLON_TRY(record, decodeRow<Record>(row));
        found = std::move(record);
        return okStatus();
      });
  if (!walked.ok()) return walked.error();
  return found;
}

namespace {

// The record as the engines write it.
template <typename Record>
Result<RecordWrite> toWrite(const Record& record) {
  constexpr Store store = StoreOf<Record>::value;
  if (record.id.empty()) {
    return invalidArgument("A record without an id cannot be stored in " +
                           std::string(storeName(store)) + ".");
  }
  RecordWrite write;
  write.store = store;
  write.id = storedId(record.id);
  write.json = storedText(toStored(record));
  if constexpr (std::is_same_v<Record, AuditEntry>) {
    write.noteId = storedId(record.noteId);
    write.seq = record.seq;
    write.hash = record.hash;
  } else if constexpr (std::is_same_v<Record, StoredFile>) {
    write.blob = record.blob;
  } else if constexpr (std::is_same_v<Record, Patient>) {
    // This points at the caller's record and does not copy it, so the record must outlive the
    // write. put and putAll meet that because writeRecords finishes before they return. A set
    // pointer is also what makes writeRow update the derived rows.
    write.patient = &record;
  } else if constexpr (std::is_same_v<Record, Visit>) {
    write.visit = &record;
  }
  return write;
}

}  // namespace

template <typename Record>
Status WorkspaceStore::put(const Record& record) {
  QUILLON_TRY(write, toWrite(record));
  return writeRecords(std::span<const RecordWrite>(&write, 1));
}

// The whole batch is converted before anything is written, so one record without an id refuses the
// batch while the store is still unchanged. The batch then goes to writeRecords in a single call.
template <typename Record>
Status WorkspaceStore::putAll(std::span<const Record> records) {
  std::vector<RecordWrite> writes;
  writes.reserve(records.size());
  for (const auto& record : records) {
    QUILLON_TRY(write, toWrite(record));
    writes.push_back(std::move(write));
  }
  return writeRecords(writes);
}

Result<std::vector<Json>> WorkspaceStore::allJson(Store store) {
  return readAllJson(store, nullptr);
}

Result<std::vector<Json>> WorkspaceStore::allJsonReadable(Store store,
                                                         std::vector<DamagedRecord>& damaged) {
  return readAllJson(store, &damaged);
}

// The two modes check to different depths. Without a list, a row is handed out once its JSON
// parses as an object. With one, the row must also read as its record type under the right id, or
// it is listed as damaged. The answer is the stored JSON itself, so for files it comes without the
// blob.
Result<std::vector<Json>> WorkspaceStore::readAllJson(Store store,
                                                     std::vector<DamagedRecord>* damaged) {
  std::vector<Json> records;
  const Status walked =
      forEachRow(store, RowSelect::kAll, {}, [&](const StoredRow& row) -> Status {
        const std::string id(row.id);
        auto json = readRecordJson(label(), storeName(store), id, row.json);
        if (damaged == nullptr) {
          if (!json.ok()) return json.error();
        } else if (Status readable = json.ok() ? checkRecordRow(label(), store, id, *json)
                                               : Status(json.error());
                   !readable.ok()) {
          damaged->push_back({store, id, readable.error().message});
          return okStatus();
        }
        records.push_back(std::move(json).value());
        return okStatus();
      });
  if (!walked.ok()) return walked.error();
  return records;
}

// Entries come in seq order, equal ones by id. With a damaged list, an unreadable entry is left
// out of the result, so the seq numbers may jump; a caller checking the chain has to look at both.
Result<std::vector<AuditEntry>> WorkspaceStore::chainOf(std::string_view noteId,
                                                        std::vector<DamagedRecord>* damaged) {
  std::vector<AuditEntry> entries;
  const Status walked =
      forEachRow(Store::kAudit, RowSelect::kChain, noteId, [&](const StoredRow& row) -> Status {
        auto record = decodeRow<AuditEntry>(row);
        if (!record.ok()) {
          if (damaged == nullptr) return record.error();
          damaged->push_back({Store::kAudit, std::string(row.id), record.error().message});
          return okStatus();
        }
        entries.push_back(std::move(record).value());
        return okStatus();
      });
  if (!walked.ok()) return walked.error();
  return entries;
}

// The template bodies live in this source file, so the types other files use must be instantiated
// here. A new record type needs a line below as well as its toStored overload and its fromStored
// specialisation.
#define QUILLON_STORE_INSTANCES(Record)                                                         \
  template Result<Record> WorkspaceStore::decodeRow<Record>(const StoredRow&) const;            \
  template Result<std::vector<Record>> WorkspaceStore::all<Record>();                           \
  template Result<std::vector<Record>> WorkspaceStore::allReadable<Record>(                     \
      std::vector<DamagedRecord>&);                                                             \
  template Result<std::optional<Record>> WorkspaceStore::get<Record>(std::string_view);         \
  template Status WorkspaceStore::put<Record>(const Record&);                                   \
  template Status WorkspaceStore::putAll<Record>(std::span<const Record>);
QUILLON_STORE_INSTANCES(Patient)
QUILLON_STORE_INSTANCES(Visit)
QUILLON_STORE_INSTANCES(TemplateEntry)
QUILLON_STORE_INSTANCES(AuditEntry)
QUILLON_STORE_INSTANCES(StoredFile)
#undef QUILLON_STORE_INSTANCES

// ---------------------------------------------------------------------------------------------
// The SQLite engine

namespace {

// One workspace in one SQLite file of this computer.
class SqliteWorkspaceStore final : public WorkspaceStore {
 public:
  SqliteWorkspaceStore(std::string wsId, fs::path path, std::unique_ptr<Database> db)
      : WorkspaceStore(std::move(wsId), std::move(path)), db_(std::move(db)) {
    // The label is copied so that label() still answers after close() has let go of the database.
    // It is not changed after construction, so label() reads it without the mutex.
    label_ = db_->label();
  }

  std::string label() const override { return label_; }
  Status del(Store store, std::string_view id) override;
  Result<AuditEntry> appendToChain(
      std::string_view noteId,
      const std::function<Result<AuditEntry>(const std::optional<AuditEntry>&)>& seal) override;
  Result<std::optional<ChainHead>> chainHeadOf(std::string_view noteId) override;
  Result<std::map<std::string, ChainHead>> allChainHeads() override;
  Result<std::optional<std::string>> chainHeadsRemovedAt() override;
  Status inTransaction(const std::function<Status()>& body) override;
  Status checkIntegrity() override;
  void close() override;

  Status searchFolded(const std::string& folded, const SearchOptions& options,
                      SearchResults& results) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return records_internal::searchSqlite(*db_, folded, options, results);
  }
  // The callback runs with the mutex held for the length of the walk, so slow work in it keeps
  // other threads out of the store.
  Status forEachVisitSummary(const std::function<void(const VisitSummary&)>& visit) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return records_internal::forEachVisitSummarySqlite(*db_, visit);
  }
  Result<int64_t> countVisitSummaries() override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return records_internal::countVisitSummariesSqlite(*db_);
  }
  Result<std::vector<std::string>> visitIdsOfPatient(std::string_view patientId) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return records_internal::visitIdsOfPatientSqlite(*db_, patientId);
  }
  Status measuresOfPatient(std::string_view patientId,
                           std::vector<VisitMeasures>& visits) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return records_internal::measuresOfPatientSqlite(*db_, patientId, visits);
  }

 protected:
  Status forEachRow(Store store, RowSelect select, std::string_view key,
                    const std::function<Status(const StoredRow&)>& each) override;
  Status writeRecords(std::span<const RecordWrite> records) override;

 private:
  // Recursive so that the calls made inside inTransaction's body can take it again.
  std::recursive_mutex mutex_;
  // Null once the store is closed. Methods that use it take the mutex first and then test it; a
  // new one must do the same, since close() may run on another thread between two calls.
  std::unique_ptr<Database> db_;
  std::string label_;
  int transactionDepth_ = 0;     // inTransaction calls running on the lock's owner
  bool closeRequested_ = false;  // close() was called inside a transaction
};

// Binds and runs one upsert (inside whatever transaction is open).
Status writeRow(Database& db, const RecordWrite& record) {
  static constexpr std::string_view kDoing = "Could not save to";
  // The Query lives in its own block so that the upsert is finished with before the derived rows
  // are written through the same connection.
  QUILLON_TRY(statement, db.prepare(upsertSql(record.store), kDoing));
  {
    Query query(db, statement, kDoing);
    query.bind(1, record.id);
    if (record.store == Store::kAudit) {
      query.bind(2, record.noteId);
      query.bind(3, record.seq);
      query.bind(4, record.json);
    } else if (record.store == Store::kFiles) {
      query.bind(2, record.json);
      query.bindBlob(3, record.blob);
    } else {
      query.bind(2, record.json);
    }
    auto done = query.step();
    if (!done.ok()) return done.error();
  }
  // A patient, a visit or an audit entry takes further writes after its own row. For these the
  // caller must have a transaction open, or a failure here would leave the record saved without
  // its derived rows or chain head.
  if (record.patient != nullptr) return records_internal::deriveFrom(db, *record.patient);
  if (record.visit != nullptr) return records_internal::deriveFrom(db, *record.visit);
  if (record.store == Store::kAudit) {
    return advanceChainHead(db, record.noteId, record.seq, record.hash);
  }
  return okStatus();
}

// Runs the callback for each row with the mutex held and the statement open, and stops at the
// first error it returns, passing that error on. The key is ignored for kAll; it is the record id
// for kOne and the note id for kChain, which reads audit whatever store was named.
Status SqliteWorkspaceStore::forEachRow(Store store, RowSelect select, std::string_view key,
                                        const std::function<Status(const StoredRow&)>& each) {
  static constexpr std::string_view kDoing = "Could not read";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  std::string sql;
  switch (select) {
    case RowSelect::kAll:
      sql = selectAllSql(store);
      break;
    case RowSelect::kOne:
      sql = selectOneSql(store);
      break;
    case RowSelect::kChain:
      sql = "SELECT id, json FROM audit WHERE note_id = ?1 ORDER BY seq, id";
      break;
  }
  QUILLON_TRY(statement, db_->prepare(sql, kDoing));
  Query query(*db_, statement, kDoing);
  if (select != RowSelect::kAll) query.bind(1, key);
  // Only the two files statements have a third column. The chain statement selects id and json, so
  // asking it for column 2 would be out of range.
  const bool withBlob = store == Store::kFiles && select != RowSelect::kChain;
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
    // Kept in a named local so that the bytes live until the callback returns. The id and JSON are
    // passed as views of the current row, so a callback that wants to keep them must copy them.
    const std::string blob = withBlob ? query.blob(2) : std::string();
    if (Status s = each(StoredRow{query.textView(0), query.textView(1), blob}); !s.ok()) return s;
  }
}

Status SqliteWorkspaceStore::writeRecords(std::span<const RecordWrite> records) {
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  // Patients, visits and audit entries are excluded because writeRow adds further rows for them. A
  // single template therefore goes straight through, while a single patient takes the transaction
  // below.
  if (records.size() == 1 && records[0].store != Store::kPatients &&
      records[0].store != Store::kVisits && records[0].store != Store::kAudit) {
    // A single statement outside a transaction is its own transaction: committed whole or not.
    return writeRow(*db_, records[0]);
  }
  // The records and the rows derived from them (search index, visit list, chain heads) are one
  // write.
  WriteTransaction transaction(*db_);
  if (Status s = transaction.begin(); !s.ok()) return s;
  for (const auto& record : records) {
    if (Status s = writeRow(*db_, record); !s.ok()) return s;
  }
  return transaction.commit();
}

// An id that is not stored deletes nothing and still succeeds. For patients and visits the derived
// rows go in the same transaction, so search cannot find a record that is gone. Removing an audit
// entry leaves audit_heads alone: if seq 0 to 4 were stored, the head still says 5 after the last
// one is deleted, which is how the removal can be noticed.
Status SqliteWorkspaceStore::del(Store store, std::string_view id) {
  static constexpr std::string_view kDoing = "Could not remove a record from";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  WriteTransaction transaction(*db_);
  if (Status s = transaction.begin(); !s.ok()) return s;
  if (Status s =
          db_->run("DELETE FROM " + std::string(storeName(store)) + " WHERE id = ?1", kDoing, id);
      !s.ok()) {
    return s;
  }
  if (store == Store::kPatients || store == Store::kVisits) {
    if (Status s = records_internal::dropDerived(*db_, id); !s.ok()) return s;
  }
  return transaction.commit();
}

// An empty optional means the note has no head recorded. The id is looked up exactly as given.
Result<std::optional<ChainHead>> SqliteWorkspaceStore::chainHeadOf(std::string_view noteId) {
  static constexpr std::string_view kDoing = "Could not read";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  auto statement =
      db_->prepare("SELECT count, last_hash FROM audit_heads WHERE note_id = ?1", kDoing);
  if (!statement.ok()) return statement.error();
  Query query(*db_, *statement, kDoing);
  query.bind(1, noteId);
  QUILLON_TRY(row, query.step());
  if (!row) return std::optional<ChainHead>();
  return std::optional<ChainHead>(ChainHead{query.integer(0), query.text(1)});
}

// Reads the note's last entry, lets seal build the next one from it, then stores the entry and
// moves the head. The mutex keeps out other threads and the transaction other programs, so two
// appends cannot both build on the same previous entry.
Result<AuditEntry> SqliteWorkspaceStore::appendToChain(
    std::string_view noteId,
    const std::function<Result<AuditEntry>(const std::optional<AuditEntry>&)>& seal) {
  static constexpr std::string_view kDoing = "Could not add to the record of actions in";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  // BEGIN IMMEDIATE holds the file's write lock from the read of the last entry to the commit.
  WriteTransaction transaction(*db_);
  if (Status s = transaction.begin(); !s.ok()) return s.error();

  std::optional<AuditEntry> previous;
  {
    QUILLON_TRY(
        statement,
        db_->prepare(
            "SELECT id, json FROM audit WHERE note_id = ?1 ORDER BY seq DESC, id DESC LIMIT 1",
            kDoing));
    Query query(*db_, statement, kDoing);
    query.bind(1, noteId);
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (*row) {
      // A damaged last entry stops the append, because there would be no trustworthy record to
      // build the next one on.
      auto record = decodeRow<AuditEntry>(StoredRow{query.textView(0), query.textView(1), {}});
      if (!record.ok()) return record.error();
      previous = std::move(record).value();
    }
  }

  // previous is empty for the first entry of a note. seal runs with the mutex and the file's write
  // lock held, so it should be quick. An error from it returns before anything has been inserted.
  QUILLON_TRY(entry, seal(previous));
  {
    // A plain INSERT: an entry that is already stored under this id is never replaced.
    auto statement =
        db_->prepare("INSERT INTO audit (id, note_id, seq, json) VALUES (?1, ?2, ?3, ?4)", kDoing);
    if (!statement.ok()) return statement.error();
    Query query(*db_, *statement, kDoing);
    query.bind(1, entry.id);
    query.bind(2, entry.noteId);
    query.bind(3, entry.seq);
    query.bind(4, storedText(auditEntryToJson(entry)));
    auto done = query.step();
    if (!done.ok()) return done.error();
  }
  // Belongs to the same transaction as the insert. Committed apart, a crash between the two would
  // leave a head that disagrees with the chain.
  if (Status s = advanceChainHead(*db_, entry.noteId, entry.seq, entry.hash); !s.ok()) {
    return s.error();
  }
  if (Status s = transaction.commit(); !s.ok()) return s.error();
  return entry;
}

Result<std::map<std::string, ChainHead>> SqliteWorkspaceStore::allChainHeads() {
  static constexpr std::string_view kDoing = "Could not read";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  QUILLON_TRY(statement, db_->prepare("SELECT note_id, count, last_hash FROM audit_heads", kDoing));
  Query query(*db_, statement, kDoing);
  std::map<std::string, ChainHead> heads;
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    // note_id is the table's primary key, so emplace does not meet a key twice and drops no head.
    heads.emplace(query.text(0), ChainHead{query.integer(1), query.text(2)});
  }
  return heads;
}

// Empty as long as no loss of the heads was noticed; otherwise the time at which ensureChainHeads
// first found them gone.
Result<std::optional<std::string>> SqliteWorkspaceStore::chainHeadsRemovedAt() {
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  return readMark(*db_, kHeadsRemoved, "Could not read");
}

// The body runs only if the transaction began, and the commit only if the body succeeded; the
// first error is the one returned. Calls to the store from the body on the same thread pass the
// recursive mutex.
Status SqliteWorkspaceStore::inTransaction(const std::function<Status()>& body) {
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  Status outcome;
  {
    // This block ends the transaction object before db_ may be reset below, since that object
    // refers to *db_.
    WriteTransaction transaction(*db_);
    ++transactionDepth_;
    outcome = transaction.begin();
    if (outcome.ok()) outcome = body();
    if (outcome.ok()) outcome = transaction.commit();
    --transactionDepth_;
  }
  // A close asked for by `body` waits until the transaction has ended.
  if (transactionDepth_ == 0 && closeRequested_) db_.reset();
  return outcome;
}

Status SqliteWorkspaceStore::checkIntegrity() {
  static constexpr std::string_view kDoing = "Could not check";
  std::lock_guard lock(mutex_);
  if (!db_) return closedError();
  QUILLON_TRY(statement, db_->prepare("PRAGMA integrity_check", kDoing));
  Query query(*db_, statement, kDoing);
  auto row = query.step();
  if (!row.ok()) return row.error();
  // A sound file gives the single row "ok"; otherwise the rows describe problems. Only the first
  // row is read, so the message names one problem even when there are more.
  if (!*row || query.text(0) != "ok") {
    return Error{ErrorCode::kIo, "The record store " + db_->label() + " is damaged: " +
                                     (*row ? query.text(0) : std::string("no answer"))};
  }
  return okStatus();
}

// Inside a transaction the request is just noted, so the rest of the body can go on using the
// store. Closing a second time does nothing.
void SqliteWorkspaceStore::close() {
  std::lock_guard lock(mutex_);
  if (transactionDepth_ > 0) {
    closeRequested_ = true;
    return;
  }
  db_.reset();
}

}  // namespace

Result<std::unique_ptr<WorkspaceStore>> WorkspaceStore::open(const fs::path& dataDir,
                                                             std::string_view workspaceId,
                                                             const OpenOptions& options) {
  if (!isValidWorkspaceId(workspaceId)) {
    return invalidArgument("\"" + sanitizeUtf8(workspaceId) + "\" is not a workspace id.");
  }
  const std::string name = "quillon-ws-" + std::string(workspaceId);
  const fs::path file = dataDir / (name + ".sqlite");
  // Database::open creates a file that is not there, so this test is what keeps a lost workspace
  // from coming back as a new, empty one.
  if (!options.createIfMissing) {
    // SQLite takes an empty file for an empty database, so a file truncated to nothing would
    // open as a workspace without records.
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as present here and is left to
    // Database::open, which refuses it. If the size cannot be read, the file is not called missing
    // either, and opening it reports the actual trouble.
    const auto status = fs::symlink_status(file, ec);
    const bool missing = ec || !fs::exists(status) ||
                         (fs::is_regular_file(status) && fs::file_size(file, ec) == 0 && !ec);
    if (missing) {
      return Error{ErrorCode::kNotFound, "The records of workspace " + std::string(workspaceId) +
                                             " are missing (" + file.string() + ")."};
    }
  }
  QUILLON_TRY(db, Database::open(file, name, workspaceSchema(), setUpWorkspace));
  return std::unique_ptr<WorkspaceStore>(
      new SqliteWorkspaceStore(std::string(workspaceId), file, std::move(db)));
}

// ---------------------------------------------------------------------------------------------
// Meta database

MetaDatabase::MetaDatabase(fs::path path, std::unique_ptr<Database> db)
    : path_(std::move(path)), db_(std::move(db)) {}

MetaDatabase::~MetaDatabase() = default;

// Keeps one connection for each data folder in this process. The map holds a shared_ptr of its
// own, so a connection stays open after callers drop theirs. The map is allocated and not deleted,
// so program exit does not destroy it while other threads may still be using it.
Result<std::shared_ptr<MetaDatabase>> openMetaDatabase(const fs::path& dataDir) {
  static std::mutex mutex;
  static pid_t owner = getpid();
  static auto* open = new std::map<std::string, std::shared_ptr<MetaDatabase>>();
  std::lock_guard lock(mutex);
  if (owner != getpid()) {
    // A forked child must not use, or close, the connections of its parent: closing would run
    // the parent's checkpoint and WAL clean-up from a process that holds none of its locks.
    // They are left open for good and the child opens its own.
    new auto(std::move(*open));  // intentionally leaked
    // A map that has been moved from is valid but its content is unspecified, so it is emptied
    // explicitly before the child fills it.
    open->clear();
    owner = getpid();
  }
  std::error_code ec;
  // Resolving the path makes different spellings of one folder, such as "data" and "./data", share
  // an entry. weakly_canonical also accepts a folder that does not exist yet, which Database::open
  // may be about to make.
  fs::path key = fs::weakly_canonical(dataDir, ec);
  if (ec) key = fs::absolute(dataDir, ec);
  if (const auto it = open->find(key.string()); it != open->end()) return it->second;
  const fs::path file = dataDir / "quillon-meta.sqlite";
  // A failed opening returns before the map is changed, so the next call tries again.
  QUILLON_TRY(db, Database::open(file, "quillon-meta", metaSchema()));
  std::shared_ptr<MetaDatabase> meta(new MetaDatabase(file, std::move(db)));
  open->emplace(key.string(), meta);
  return meta;
}

// A damaged row is left out and the listing goes on, even when no list was passed to report it in.
// One bad workspace therefore does not hide the others.
Result<std::vector<Workspace>> listWorkspaces(MetaDatabase& meta,
                                              std::vector<DamagedWorkspace>* damaged) {
  static constexpr std::string_view kDoing = "Could not read";
  std::lock_guard lock(meta.mutex_);
  Database& db = *meta.db_;
  QUILLON_TRY(statement, db.prepare("SELECT id, json FROM workspaces ORDER BY id", kDoing));
  Query query(db, statement, kDoing);
  std::vector<Workspace> workspaces;
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    const std::string id = query.text(0);
    auto json = readRecordJson(db.label(), "workspaces", id, query.text(1));
    // A row can fail in three ways: the JSON does not parse as an object, a field does not read,
    // or the id inside differs from the column. The first already carries its message from
    // readRecordJson; the other two are given one in the branches below.
    Result<Workspace> workspace =
        json.ok() ? readWorkspace(*json) : Result<Workspace>(json.error());
    if (json.ok() && !workspace.ok()) {
      workspace = damagedRecord(db.label(), "workspaces", id, workspace.error());
    } else if (workspace.ok() && workspace->id != id) {
      workspace = damagedRecord(db.label(), "workspaces", id);
    }
    if (!workspace.ok()) {
      if (damaged != nullptr) damaged->push_back({id, workspace.error().message});
      continue;
    }
    workspaces.push_back(std::move(workspace).value());
  }
  return workspaces;
}

// Applies the same id rule as WorkspaceStore::open, so a workspace that could not be opened later
// does not enter the list. Saving replaces the whole stored record of that id.
Status saveWorkspace(MetaDatabase& meta, const Workspace& workspace) {
  static constexpr std::string_view kDoing = "Could not save to";
  if (!isValidWorkspaceId(workspace.id)) {
    return invalidArgument("\"" + sanitizeUtf8(workspace.id) + "\" is not a workspace id.");
  }
  std::lock_guard lock(meta.mutex_);
  Database& db = *meta.db_;
  auto statement =
      db.prepare("INSERT OR REPLACE INTO workspaces (id, json) VALUES (?1, ?2)", kDoing);
  if (!statement.ok()) return statement.error();
  Query query(db, *statement, kDoing);
  query.bind(1, workspace.id);
  query.bind(2, storedText(workspaceToJson(workspace)));
  if (auto done = query.step(); !done.ok()) return done.error();
  return okStatus();
}

// An empty optional means that no preference is stored under the key, so the caller can use its
// default. A row that cannot be read is an error, which keeps damage from looking like an unset
// preference.
Result<std::optional<Json>> getPref(MetaDatabase& meta, std::string_view key) {
  static constexpr std::string_view kDoing = "Could not read";
  std::lock_guard lock(meta.mutex_);
  Database& db = *meta.db_;
  QUILLON_TRY(statement, db.prepare("SELECT id, json FROM prefs WHERE id = ?1", kDoing));
  Query query(db, statement, kDoing);
  query.bind(1, key);
  auto row = query.step();
  if (!row.ok()) return row.error();
  if (!*row) return std::optional<Json>();
  const std::string id = query.text(0);
  auto json = readRecordJson(db.label(), "prefs", id, query.text(1));
  if (!json.ok()) return json.error();
  auto entry = readPrefEntry(*json);
  if (!entry.ok()) return damagedRecord(db.label(), "prefs", id, entry.error());
  return std::optional<Json>(std::move(entry->v));
}

Status setPref(MetaDatabase& meta, std::string_view key, const Json& value) {
  static constexpr std::string_view kDoing = "Could not save to";
  if (key.empty()) return invalidArgument("A preference needs a key.");
  std::lock_guard lock(meta.mutex_);
  Database& db = *meta.db_;
  QUILLON_TRY(statement,
              db.prepare("INSERT OR REPLACE INTO prefs (id, json) VALUES (?1, ?2)", kDoing));
  Query query(db, statement, kDoing);
  // One repaired id is used for both the column and the entry's JSON, so the two agree. The value
  // is wrapped in a PrefEntry because readRecordJson accepts only objects, while a preference may
  // be a bare number or string.
  const std::string id = storedId(std::string(key));
  query.bind(1, id);
  query.bind(2, storedText(prefEntryToJson(PrefEntry{id, value})));
  auto done = query.step();
  if (!done.ok()) return done.error();
  return okStatus();
}

}  // namespace quillon
