// The record store: one SQLite database file per database of the product, one table per store,
// each row the record's `id` and its JSON (recordings keep their bytes in a BLOB column). A
// workspace's records may instead live in a PostgreSQL database that several computers share
// (postgres_store.h), with the same tables and the same JSON.
//
//   <data dir>/quillon-meta.sqlite           stores `workspaces`, `prefs`
//   <data dir>/quillon-ws-<workspace id>.sqlite   stores `patients`, `visits`, `templates`,
//                                                  `audit`, `files`
//
// Durability: every connection runs in WAL mode with synchronous=FULL, so a write that has
// returned is on disk and survives a crash of the process or of the machine. Each write is
// one transaction: it is there completely or not at all.
//
// Failures are values: opening a file that is not a record store, a read-only file, a full
// disk or a damaged record all come back as an Error with a message fit to show; nothing is
// retried and nothing is left half-written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/records/records.h"

namespace quillon {

namespace records_internal {
class Database;
}  // namespace records_internal

// The schema version written into both kinds of database. Opening a database of a newer
// version fails rather than guessing at its layout.
inline constexpr int kRecordSchemaVersion = 1;

// The per-user data folder: $XDG_DATA_HOME/org.velmorahq.quillon, or
// ~/.local/share/org.velmorahq.quillon when XDG_DATA_HOME is unset or not absolute. Fails only
// when no home folder can be found.
Result<std::filesystem::path> defaultDataDir();

// The data folder as one run of the program uses it throughout: `dataDir`, or the per-user one
// when empty, made absolute and created when missing (readable by its owner only), then
// written with every symbolic link resolved and without ".", ".." or a trailing separator.
// Every spelling of one folder ("D", "D/", "D/.", a link to D) gives the same path, so what is
// compared against it later cannot be missed by spelling. Fails when the folder cannot be made
// or is not a folder.
Result<std::filesystem::path> prepareDataDir(const std::filesystem::path& dataDir);

// True when `id` is a workspace id as newId("w_") makes it: "w_" and 16 characters of 0–9 and
// a–z. Only such ids name database files, so no id can reach outside the data folder.
bool isValidWorkspaceId(std::string_view id);

// The stores of a workspace database. The table names come from this list only.
enum class Store { kPatients, kVisits, kTemplates, kAudit, kFiles };
inline constexpr EnumTexts<Store, 5> kStoreTexts{{
    {Store::kPatients, "patients"},
    {Store::kVisits, "visits"},
    {Store::kTemplates, "templates"},
    {Store::kAudit, "audit"},
    {Store::kFiles, "files"},
}};

// "patients", "visits", "templates", "audit", "files".
std::string_view storeName(Store store);
// The store of that name; a name outside the list is refused (kInvalidArgument).
Result<Store> storeByName(std::string_view name);

// The store each record type lives in.
template <typename Record>
struct StoreOf;
template <>
struct StoreOf<Patient> {
  static constexpr Store value = Store::kPatients;
};
template <>
struct StoreOf<Visit> {
  static constexpr Store value = Store::kVisits;
};
template <>
struct StoreOf<TemplateEntry> {
  static constexpr Store value = Store::kTemplates;
};
template <>
struct StoreOf<AuditEntry> {
  static constexpr Store value = Store::kAudit;
};
template <>
struct StoreOf<StoredFile> {
  static constexpr Store value = Store::kFiles;
};

// A stored row that could not be read as its record (not JSON, another id inside, a field of
// the wrong type): the store, the row's id and the reason, fit to show.
struct DamagedRecord {
  Store store = Store::kPatients;
  std::string id;
  std::string message;
};

// [{"store": storeName, "id", "message"}…], as the screens and the export name what they left
// out.
Json damagedRecordsToJson(const std::vector<DamagedRecord>& damaged);

// What the store recorded about the end of a note's chain with its latest append: how many
// entries the chain holds and the hash of the last one. A chain whose last entries were
// removed still verifies entry by entry; its head says it was longer.
struct ChainHead {
  int64_t count = 0;
  std::string lastHash;

  bool operator==(const ChainHead&) const = default;
};

// How WorkspaceStore::open treats a database file that is not there.
struct OpenOptions {
  // Create the file and its stores when missing. A workspace that is already listed must be
  // opened with false: a missing or empty file there means its records are lost, and an empty
  // store silently put in their place would hide that.
  bool createIfMissing = true;
};

struct SearchOptions;
struct SearchResults;
struct VisitSummary;
struct VisitMeasures;

// One stored row as an engine hands it out: the record's id, its JSON text and, for files, its
// bytes. The views are valid during the call they are passed to only.
struct StoredRow {
  std::string_view id;
  std::string_view json;
  std::string_view blob;
};

// One record as an engine writes it: the stored id and JSON text (the same bytes on every
// engine), the copies of fields that get columns of their own, and the record itself for the
// rows derived from patients and visits (the search index and the visit list).
struct RecordWrite {
  Store store = Store::kPatients;
  std::string id;
  std::string json;
  std::string_view blob;    // files
  std::string noteId;       // audit
  int64_t seq = 0;          // audit
  std::string hash;         // audit
  const Patient* patient = nullptr;
  const Visit* visit = nullptr;
};

// Which rows WorkspaceStore::forEachRow reads.
enum class RowSelect {
  kAll,    // every row of the store in ascending id
  kOne,    // the row whose id is the key
  kChain,  // the audit entries of the note whose id is the key, ascending seq, ties by id
};

// The handle on one workspace's records. Two engines keep them: an SQLite file on this
// computer (open(), the default) and a PostgreSQL database shared by the computers of a
// practice (openShared(), postgres_store.h). Everything above the store speaks to this
// interface only; what both engines store is the same bytes of the same JSON.
//
// Thread-safe: every call holds the handle's lock, so one handle may be shared by several
// threads. Several handles (or processes, or computers on a shared database) on the same
// workspace are safe too; writers wait for each other.
class WorkspaceStore {
 public:
  // Opens the SQLite file of `workspaceId` in `dataDir`, creating the folder, the file and its
  // five stores when missing, and building the search index and visit list from the records
  // when the file has none (a file from before they existed keeps everything it holds). Fails with
  // kInvalidArgument for an id that is not a workspace id, and with a storage error when the file
  // cannot be opened, is not a record store, is read-only or is of a newer schema version.
  //
  // With createIfMissing false, a file that is missing or empty (0 bytes) is not created and the
  // call fails with kNotFound: "The records of workspace <id> are missing (<file>)."
  //
  // A file from before chain heads were kept gets them on open, each computed from its chain
  // as it stands; one whose heads were kept and are gone gets them the same way and is marked
  // (chainHeadsRemovedAt).
  static Result<std::unique_ptr<WorkspaceStore>> open(const std::filesystem::path& dataDir,
                                                      std::string_view workspaceId,
                                                      const OpenOptions& options = {});

  virtual ~WorkspaceStore();
  WorkspaceStore(const WorkspaceStore&) = delete;
  WorkspaceStore& operator=(const WorkspaceStore&) = delete;

  const std::string& wsId() const { return wsId_; }
  // The SQLite file; empty for a shared database.
  const std::filesystem::path& path() const { return path_; }
  // How messages name the store: "quillon-ws-<id>", with the server for a shared database.
  virtual std::string label() const = 0;

  // Every record of the store in ascending `id` (byte order of the UTF-8 text, which is text
  // order for the ASCII ids the product makes); empty for an empty store. A row that does not
  // hold a readable record fails the call (see `get`). Files come with their bytes.
  template <typename Record>
  Result<std::vector<Record>> all();

  // The record with that id, or nothing when there is none (not an error). A row that is not
  // a readable record fails with kIo naming the record: not JSON, another id inside, or a
  // field of the wrong type (named by its path, "visit.sections[0].body must be text"), since
  // a record handed out without that field would lose it at the next put. Missing fields
  // read as their defaults and unknown ones are ignored (records.h).
  template <typename Record>
  Result<std::optional<Record>> get(std::string_view id);

  // Like all(), but a row that is not a readable record is left out and described in
  // `damaged` (appended to) instead of failing the call, so that one damaged record does not
  // hide the others. Storage failures still fail the call.
  template <typename Record>
  Result<std::vector<Record>> allReadable(std::vector<DamagedRecord>& damaged);

  // Writes the record, replacing a record with the same `id` whole. Returns once committed.
  // A patient or visit takes its rows of the search index and the visit list (search.h,
  // summaries.h) with it in the same transaction; del removes them the same way.
  // A record with an empty `id` is refused. Text that is not valid UTF-8 is stored with
  // U+FFFD in place of the bad bytes.
  template <typename Record>
  Status put(const Record& record);

  // Writes several records of one store as one transaction: all of them or none.
  template <typename Record>
  Status putAll(std::span<const Record> records);

  // Removes the record with that id; removing a missing id is not an error.
  virtual Status del(Store store, std::string_view id) = 0;

  // The records of a store as stored JSON, in ascending `id` (for the export file and the
  // bridge). Files come without their bytes.
  Result<std::vector<Json>> allJson(Store store);

  // Like allJson(), but each row is also read as its record, and a row that is not a readable
  // record is left out and described in `damaged` (appended to) instead of failing the call.
  Result<std::vector<Json>> allJsonReadable(Store store, std::vector<DamagedRecord>& damaged);

  // Appends to a note's audit chain as one write transaction: reads the note's entry with the
  // highest `seq` (nothing when the note has none), passes it to `seal` and inserts the entry
  // `seal` returns. Concurrent appends to one chain, from this handle, other handles or other
  // processes, therefore take turns and never both build on the same previous entry. The
  // insert never replaces a stored entry: an id that is already taken fails the call. Used by
  // appendAuditEntry (audit.h).
  virtual Result<AuditEntry> appendToChain(
      std::string_view noteId,
      const std::function<Result<AuditEntry>(const std::optional<AuditEntry>&)>& seal) = 0;

  // The entries of one note in ascending `seq` (ties by `id`), read through the note index.
  // A damaged entry fails the call, or, when `damaged` is given, is left out and described
  // there.
  Result<std::vector<AuditEntry>> chainOf(std::string_view noteId,
                                          std::vector<DamagedRecord>* damaged = nullptr);

  // The head recorded for the note's chain, or nothing when no entry of that note was ever
  // stored. Every write of an audit entry (appendToChain, put, putAll) moves the head forward
  // in the same transaction when the entry is further along than it; del leaves it.
  virtual Result<std::optional<ChainHead>> chainHeadOf(std::string_view noteId) = 0;

  // Every recorded chain head by note id.
  virtual Result<std::map<std::string, ChainHead>> allChainHeads() = 0;

  // When the chain heads were found removed after the store had kept them (the file was
  // edited behind the program's back): the timestamp of the open that found it. Nothing when
  // they never were. The heads are then taken again from the chains as they stood, so later
  // removals are seen, but what was removed from a chain's end with them cannot be: the mark
  // stays for good. A file written before heads were kept gets them without this mark.
  virtual Result<std::optional<std::string>> chainHeadsRemovedAt() = 0;

  // Runs `body` as one write transaction on this handle: the put, putAll, del and
  // appendToChain calls it makes through this handle are committed together, or none of them
  // when `body` fails or the commit does. Other threads using the handle wait until it is
  // done, and other handles and processes see all of its writes or none. A call made inside
  // `body` joins the outer transaction. `body` must pass on every failure it meets: a write
  // that failed and was ignored is simply missing from what is committed.
  virtual Status inTransaction(const std::function<Status()>& body) = 0;

  // Checks the whole store for damage the engine can see (SQLite's integrity check; a shared
  // database answers for itself).
  virtual Status checkIntegrity() = 0;

  // Closes the store. Later calls fail with kUnavailable. Closing twice is harmless; a close
  // made inside inTransaction takes effect once the transaction has ended.
  virtual void close() = 0;

  // What search.h and summaries.h ask of the engine; call those, not these. `folded` is the
  // query folded for search (foldForSearch) and at least kMinSearchQueryLength long.
  virtual Status searchFolded(const std::string& folded, const SearchOptions& options,
                              SearchResults& results) = 0;
  virtual Status forEachVisitSummary(const std::function<void(const VisitSummary&)>& visit) = 0;
  virtual Result<int64_t> countVisitSummaries() = 0;
  virtual Result<std::vector<std::string>> visitIdsOfPatient(std::string_view patientId) = 0;
  virtual Status measuresOfPatient(std::string_view patientId,
                                   std::vector<VisitMeasures>& visits) = 0;

 protected:
  WorkspaceStore(std::string wsId, std::filesystem::path path);

  // Calls `each` with the selected rows of `store` (see RowSelect), under the handle's lock;
  // `each` must not call the store. A failure of `each` ends the walk and is returned.
  virtual Status forEachRow(Store store, RowSelect select, std::string_view key,
                            const std::function<Status(const StoredRow&)>& each) = 0;

  // Writes the records in one transaction (joining one that inTransaction holds open): each
  // replaces the row with its id, patients and visits replace their derived rows, audit
  // entries move their chain's head forward when further along.
  virtual Status writeRecords(std::span<const RecordWrite> records) = 0;

  // A stored row read as its record, or the error that names it damaged.
  template <typename Record>
  Result<Record> decodeRow(const StoredRow& row) const;

  // The error of a call made after close().
  static Error closedError();

 private:
  template <typename Record>
  Result<std::vector<Record>> readAll(std::vector<DamagedRecord>* damaged);
  Result<std::vector<Json>> readAllJson(Store store, std::vector<DamagedRecord>* damaged);

  std::string wsId_;
  std::filesystem::path path_;
};

// A row of the meta database's `workspaces` that cannot be read as a Workspace: its id and
// the reason, fit to show.
struct DamagedWorkspace {
  std::string id;
  std::string message;

  bool operator==(const DamagedWorkspace&) const = default;
};

// The meta database of one data folder. Thread-safe like WorkspaceStore.
class MetaDatabase {
 public:
  ~MetaDatabase();
  MetaDatabase(const MetaDatabase&) = delete;
  MetaDatabase& operator=(const MetaDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<std::shared_ptr<MetaDatabase>> openMetaDatabase(const std::filesystem::path&);
  friend Result<std::vector<Workspace>> listWorkspaces(MetaDatabase&,
                                                       std::vector<DamagedWorkspace>*);
  friend Status saveWorkspace(MetaDatabase&, const Workspace&);
  friend Result<std::optional<Json>> getPref(MetaDatabase&, std::string_view);
  friend Status setPref(MetaDatabase&, std::string_view, const Json&);

  MetaDatabase(std::filesystem::path path, std::unique_ptr<records_internal::Database> db);

  std::mutex mutex_;
  std::filesystem::path path_;
  std::unique_ptr<records_internal::Database> db_;
};

// Opens the meta database of `dataDir` on the first call and returns the same open database on
// every later call for that folder (within one process; a forked child opens its own).
Result<std::shared_ptr<MetaDatabase>> openMetaDatabase(const std::filesystem::path& dataDir);

// Every readable Workspace record in ascending `id`. A row that is not a readable record (see
// WorkspaceStore::get) is left out, so one damaged row never hides the other workspaces, and
// is described in `damaged` (appended to) when it is given. Storage failures fail the call.
Result<std::vector<Workspace>> listWorkspaces(MetaDatabase& meta,
                                              std::vector<DamagedWorkspace>* damaged = nullptr);

// Inserts or replaces one Workspace record. Refuses an id that is not a workspace id.
Status saveWorkspace(MetaDatabase& meta, const Workspace& workspace);

// The stored value of preference `key`, or nothing when it was never set. A damaged row fails
// the call as in `get`.
Result<std::optional<Json>> getPref(MetaDatabase& meta, std::string_view key);

// Stores the PrefEntry {id: key, v: value}.
Status setPref(MetaDatabase& meta, std::string_view key, const Json& value);

}  // namespace quillon
