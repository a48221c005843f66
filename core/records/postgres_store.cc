/*
 * Keeps one workspace's records in a PostgreSQL database through libpq, so that several computers
 * can share them. openSharedStore checks the connection string, connects, and has setUp create the
 * tables and match the workspace's mark before the store is handed out. Store methods take one
 * recursive lock and send their SQL through a single connection; writes go through a transaction
 * that joins an outer one when there is one. Writing a patient or visit also rebuilds its search
 * rows and visit summary in that transaction, and writing an audit entry moves its chain's head.
 * Searches and visit lists read those derived tables rather than the records' JSON.
 */
#include "core/records/postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/ids.h"
#include "core/common/utf8.h"
#include "core/measures/measure.h"
#include "core/records/internal/stored.h"
#include "core/records/search.h"
#include "core/records/summaries.h"

namespace quillon {
namespace {

using records_internal::kHeadsKept;
using records_internal::kHeadsRemoved;
using records_internal::storedChoice;

// The key of the database's write lock (pg_advisory_xact_lock): one workspace per database, so
// one key for all of it.
constexpr int64_t kWriteLockKey = 0x5175696c6c6f6e;  // "Quillon"

// What a search part or an id may hold in a text column: PostgreSQL's text has no NUL.
std::string withoutNul(std::string_view text) {
  // The NUL becomes a space instead of being dropped, so the length stays the same. Ids must pass
  // through here on reads as well as writes: one stored with a space in place of the NUL would not
  // be found by its raw form.
  std::string out(text);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

// A leading slash is libpq's way of naming the directory of a Unix socket. The answer decides in
// checkSharedConnection whether the connection has to use TLS.
bool isLocalHost(std::string_view host) {
  return host.empty() || host.front() == '/' || host == "localhost" || host == "127.0.0.1" ||
         host == "::1" || host.starts_with("127.");
}

// A list and not a map, so that the connection string can be written out again in the same order
// and a keyword can be added at its end.
struct ConninfoOptions {
  std::vector<std::pair<std::string, std::string>> set;  // keyword, value; in libpq's order
};

Result<ConninfoOptions> parseConninfo(std::string_view conninfo) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(std::string(conninfo).c_str(), &message);
  if (options == nullptr) {
    // libpq leaves the message null when it ran out of memory, so there is a text to fall back on.
    // A message it does give belongs to the caller and is freed once copied.
    std::string why = message != nullptr ? message : "it cannot be read";
    if (message != nullptr) PQfreemem(message);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return invalidArgument("The shared database's connection is not understood: " + why);
  }
  ConninfoOptions parsed;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    // The array lists the keywords libpq knows, not just those given; one absent from the string
    // has a null value. Skipping those keeps "not given" apart from "given as empty".
    if (option->val != nullptr) parsed.set.emplace_back(option->keyword, option->val);
  }
  // The values were copied into strings above, so nothing in `parsed` points into the array freed
  // here.
  PQconninfoFree(options);
  return parsed;
}

// An option given as empty comes back as an empty string, not as nullopt. checkSharedConnection
// relies on this to refuse even `password=''`, while other callers use value_or("") where the two
// cases may count as one.
std::optional<std::string> optionOf(const ConninfoOptions& options, std::string_view keyword) {
  for (const auto& [key, value] : options.set) {
    if (key == keyword) return value;
  }
  return std::nullopt;
}

// A value in the quoting of libpq's connection strings.
std::string conninfoValue(std::string_view value) {
  // The quotes are put around every value, so that empty values and values with spaces survive
  // being parsed again. For example, it's becomes 'it\'s'.
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// The first line of a libpq message, without its "ERROR:  " prefix.
std::string firstLine(const char* message) {
  // A null message gives an empty string, which failure() takes as the sign to ask the connection
  // for its message instead. For example, "ERROR:  disk full" followed by a DETAIL line gives
  // "disk full". The prefixes are matched in English, which is why ensure() sets lc_messages.
  std::string text = message != nullptr ? message : "";
  if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  for (const char* prefix : {"ERROR:  ", "FATAL:  "}) {
    if (text.starts_with(prefix)) text.erase(0, std::strlen(prefix));
  }
  return sanitizeUtf8(text);
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// One parameter of a statement: text, bytes, or NULL.
struct Param {
  // No value means SQL NULL, which is different from an empty string.
  std::optional<std::string> value;
  // Set for bytea values alone: it makes libpq send the bytes by length, where a text value ends
  // at its first NUL.
  bool binary = false;

  Param() = default;
  Param(std::string text) : value(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  Param(std::string_view text) : value(std::string(text)) {}  // NOLINT
  Param(const char* text) : value(std::string(text)) {}       // NOLINT
  // Numbers travel as decimal text, and the server converts them to the type the statement needs,
  // so no byte order has to be agreed on.
  Param(int64_t number) : value(std::to_string(number)) {}    // NOLINT
  static Param bytes(std::string_view data) {
    Param p{std::string(data)};
    p.binary = true;
    return p;
  }
  static Param null() { return Param(); }
};

// One connection to the shared database. Not thread-safe: the store's lock is held around
// every use.
class Connection {
 public:
  // Does not connect. The first ensure(), called directly or through exec(), does that.
  Connection(std::string conninfo, std::string label)
      : conninfo_(std::move(conninfo)), label_(std::move(label)) {}
  ~Connection() {
    if (conn_ != nullptr) PQfinish(conn_);
  }

  const std::string& label() const { return label_; }
  // True from BEGIN until the transaction's COMMIT or ROLLBACK was sent, even when the
  // connection was lost in between.
  bool inTransaction() const { return transactionOpen_; }
  // Called by PgTransaction, which must clear the flag however its transaction ends; while it
  // stays set, ensure() refuses to connect again.
  void setTransactionOpen(bool open) { transactionOpen_ = open; }
  // Tells the state libpq last saw and sends nothing to the server. A link that has just broken
  // still counts as connected until a statement fails on it.
  bool connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

  // Connects, or connects again after a lost connection. Never inside a transaction: its
  // earlier writes went with the old connection, and the statements after them must not be
  // committed on their own on a new one.
  Status ensure() {
    // Because this is not a probe, the first statement after a break still fails with
    // kUnavailable; it is the next call that finds the bad status and connects again.
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return okStatus();
    if (transactionOpen_) {
      return Error{ErrorCode::kUnavailable,
                   "The shared records " + label_ +
                       " cannot be reached: the connection was lost during the change, so "
                       "nothing of it was saved."};
    }
    // A broken connection still owns its memory and socket, so it must be finished before the
    // pointer is replaced.
    if (conn_ != nullptr) {
      PQfinish(conn_);
      conn_ = nullptr;
    }
    conn_ = PQconnectdb(conninfo_.c_str());
    // PQconnectdb returns an object even when connecting fails, and the reason is read from it;
    // null means there was no memory for one. The message has to be copied before PQfinish frees
    // it.
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = firstLine(conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory");
      if (conn_ != nullptr) {
        PQfinish(conn_);
        conn_ = nullptr;
      }
      return Error{ErrorCode::kUnavailable,
                   "The shared records " + label_ + " cannot be reached (" + why + ")."};
    }
    // The server's notices ("already exists, skipping") are not for the clinician's terminal.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Messages come in English whatever the server's language, and a statement that waits on
    // a lock for minutes is a fault, not a wait.
    ResultPtr set(PQexec(conn_, "SET lc_messages = 'C'; SET lock_timeout = '60s'; "
                                "SET client_encoding = 'UTF8'; SET client_min_messages = warning"),
                  PQclear);
    return okStatus();
  }

  // Runs one statement with its parameters. Rows come as text, or as raw bytes with
  // `binaryResult` (for bytea columns; text columns read the same either way).
  Result<ResultPtr> exec(std::string_view doing, const std::string& sql,
                         const std::vector<Param>& params = {}, bool binaryResult = false) {
    // Connects on demand, so callers need no connect step of their own. Inside a transaction whose
    // connection was lost, this is where each later statement is turned away.
    if (Status s = ensure(); !s.ok()) return s.error();
    // These arrays hold pointers into `params`, so the parameters must stay alive and unchanged
    // until PQexecParams returns.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param& p : params) {
      // For a text parameter libpq ignores the length and reads up to the NUL that std::string
      // puts at its end. Text with a NUL inside would be cut there, hence withoutNul. Binary
      // parameters do use the length. A null pointer sends SQL NULL.
      values.push_back(p.value ? p.value->data() : nullptr);
      lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
      formats.push_back(p.binary ? 1 : 0);
    }
    // PQexecParams takes a single SQL command per call, so statements cannot be joined with
    // semicolons here; sharedSchema() is a list for that reason. The null type array leaves the
    // parameter types to the server.
    ResultPtr result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                  values.data(), lengths.data(), formats.data(),
                                  binaryResult ? 1 : 0),
                     PQclear);
    // A null result means libpq could not even make one, for lack of memory or because sending
    // failed. It is handled as a fatal error, and failure() accepts the null.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // A query that finds no rows is PGRES_TUPLES_OK too, so callers tell "nothing found" by
    // PQntuples and not by an error.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    return failure(doing, result.get());
  }

  // Rows that come back are thrown away. That suits the SELECTs sent through here for their
  // effect, such as taking a lock.
  Status run(std::string_view doing, const std::string& sql, const std::vector<Param>& params = {}) {
    if (auto result = exec(doing, sql, params); !result.ok()) return result.error();
    return okStatus();
  }

 private:
  // Sorts a failure by its SQLSTATE. Lost connections are tested first, since what the connection
  // last reported then says nothing about the statement. Must be called before another statement
  // runs, because the connection's message is overwritten by the next one.
  Error failure(std::string_view doing, const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    std::string detail =
        firstLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    // The result may exist and still carry no message; the connection's own text is the second
    // choice.
    if (detail.empty()) detail = firstLine(PQerrorMessage(conn_));
    // A failure without a SQLSTATE comes from libpq itself, not the server: the connection
    // broke ("server closed the connection unexpectedly").
    const bool lost = PQstatus(conn_) != CONNECTION_OK || code.empty() || code.starts_with("08") ||
                      code == "57P01" || code == "57P02" || code == "57P03";
    if (lost) {
      return Error{ErrorCode::kUnavailable, std::string(doing) + " the shared records " + label_ +
                                                ": the database server cannot be reached (" +
                                                detail + "); nothing of this change was saved."};
    }
    // Codes not named below keep kIo and the general wording; the server's own message is still
    // added in brackets, so the cause is not lost.
    ErrorCode error = ErrorCode::kIo;
    std::string why = "the database server reported an error";
    if (code == "42501") {
      error = ErrorCode::kPermissionDenied;
      why = "access is not allowed";
    } else if (code == "53100") {
      why = "the server's disk is full";
    } else if (code == "40001" || code == "40P01" || code == "55P03") {
      // kUnavailable, unlike kIo, tells the caller that the records themselves are not at fault.
      // 55P03 is what the lock_timeout set in ensure() leads to when a lock is not granted in
      // time.
      error = ErrorCode::kUnavailable;
      why = "the records are held by another computer for too long";
    } else if (code == "23505") {
      why = "a record with that id is already stored";
    }
    return Error{error, std::string(doing) + " the shared records " + label_ + ": " + why + " (" +
                            detail + ")"};
  }

  std::string conninfo_;
  std::string label_;
  // Owned. Null before the first ensure() and after a failed attempt to connect.
  PGconn* conn_ = nullptr;
  // Kept here and not asked of libpq, because it must stay true after the connection that carried
  // the transaction is gone.
  bool transactionOpen_ = false;
};

// Copies by length, so bytes with a NUL among them arrive whole. SQL NULL reads as an empty
// string; use nullAt where the two must be told apart.
std::string textAt(const PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column),
                     static_cast<size_t>(PQgetlength(result, row, column)));
}
// Points into the result and is valid only as long as that result lives. Copy it before the
// ResultPtr goes out of scope.
std::string_view viewAt(const PGresult* result, int row, int column) {
  return std::string_view(PQgetvalue(result, row, column),
                          static_cast<size_t>(PQgetlength(result, row, column)));
}
// Reads decimal text, so it must not be used on rows fetched with `binaryResult`, where an integer
// column holds raw bytes. SQL NULL reads as 0.
int64_t integerAt(const PGresult* result, int row, int column) {
  return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}
bool nullAt(const PGresult* result, int row, int column) {
  return PQgetisnull(result, row, column) != 0;
}

// A write transaction that rolls back unless committed, holding the database's write lock
// from its first statement. Begun while an outer one is open, it joins that one.
class PgTransaction {
 public:
  explicit PgTransaction(Connection& db) : db_(db) {}
  ~PgTransaction() {
    // Nothing to undo after a successful begin-and-commit, or when this object joined an outer
    // transaction: the outer one decides about the writes made here.
    if (!open_) return;
    // Cleared even when the connection is gone. Otherwise ensure() would go on refusing to connect
    // and the store could not be used again.
    db_.setTransactionOpen(false);
    // On a lost connection there is nothing to undo: the server dropped the transaction.
    if (db_.connected()) (void)db_.run("Could not undo a write to", "ROLLBACK");
  }
  Status begin() {
    // `open_` stays false for a joined transaction, which turns its commit() and its destructor
    // into no-ops.
    if (db_.inTransaction()) return okStatus();
    if (Status s = db_.run("Could not start a write to", "BEGIN"); !s.ok()) return s;
    // Set before the lock is asked for, so that a failure to get the lock still ends in a ROLLBACK
    // by the destructor.
    open_ = true;
    db_.setTransactionOpen(true);
    // The lock belongs to the transaction: the server releases it at COMMIT or ROLLBACK, also when
    // the connection drops, so there is no unlock to forget. Another computer's begin() waits here
    // meanwhile; plain reads do not take it.
    return db_.run("Could not start a write to", "SELECT pg_advisory_xact_lock($1::bigint)",
                   {Param(kWriteLockKey)});
  }
  Status commit() {
    // Success here for a joined transaction does not mean the data is saved yet. That is known
    // once the outer commit returns.
    if (!open_) return okStatus();
    auto result = db_.exec("Could not save to", "COMMIT");
    // Cleared before the result is looked at: after a COMMIT was sent, whatever it answered, the
    // destructor must not send a ROLLBACK.
    open_ = false;
    db_.setTransactionOpen(false);
    if (!result.ok()) return result.error();
    // A transaction in which a statement failed answers COMMIT with ROLLBACK: nothing of it
    // was saved, however the failure was handled.
    if (std::string_view(PQcmdStatus(result->get())) != "COMMIT") {
      return Error{ErrorCode::kIo, "Could not save to the shared records " + db_.label() +
                                       ": the server undid the change, so nothing of it was "
                                       "saved."};
    }
    return okStatus();
  }

 private:
  Connection& db_;
  bool open_ = false;
};

// The column layout of the SQLite file, with byte-order ("C") collation so that every list
// comes in the order the SQLite engine gives it.
const std::vector<std::string>& sharedSchema() {
  // setUp runs this list on every open, so each statement must do nothing when its object already
  // exists. For the same reason, a column added to a CREATE TABLE here does not reach a database
  // whose table is already there; that takes a statement of its own.
  static const std::vector<std::string> schema = {
      "CREATE EXTENSION IF NOT EXISTS pg_trgm",
      "CREATE TABLE IF NOT EXISTS store_marks (name TEXT COLLATE \"C\" PRIMARY KEY, "
      "value TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS patients (id TEXT COLLATE \"C\" PRIMARY KEY, json TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS visits (id TEXT COLLATE \"C\" PRIMARY KEY, json TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS templates (id TEXT COLLATE \"C\" PRIMARY KEY, "
      "json TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS audit (id TEXT COLLATE \"C\" PRIMARY KEY, "
      "note_id TEXT COLLATE \"C\" NOT NULL, seq BIGINT NOT NULL, json TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS audit_by_note ON audit (note_id, seq)",
      "CREATE TABLE IF NOT EXISTS files (id TEXT COLLATE \"C\" PRIMARY KEY, json TEXT NOT NULL, "
      "blob BYTEA NOT NULL)",
      "CREATE TABLE IF NOT EXISTS audit_heads (note_id TEXT COLLATE \"C\" PRIMARY KEY, "
      "count BIGINT NOT NULL, last_hash TEXT NOT NULL)",
      "CREATE TABLE IF NOT EXISTS search_parts (part BIGSERIAL PRIMARY KEY, "
      "owner TEXT COLLATE \"C\" NOT NULL, kind INTEGER NOT NULL, text TEXT COLLATE \"C\" NOT NULL)",
      "CREATE INDEX IF NOT EXISTS search_parts_by_owner ON search_parts (owner)",
      "CREATE INDEX IF NOT EXISTS search_parts_text ON search_parts USING gin (text gin_trgm_ops)",
      // The patients' names alone, for a common word's search, which reads the visits apart.
      "CREATE INDEX IF NOT EXISTS search_parts_patients ON search_parts (owner) WHERE kind = 0",
      "CREATE TABLE IF NOT EXISTS visit_summaries (id TEXT COLLATE \"C\" PRIMARY KEY, "
      "patient_id TEXT COLLATE \"C\" NOT NULL, date TEXT COLLATE \"C\" NOT NULL, "
      "visit_number BIGINT NOT NULL, status TEXT NOT NULL, source TEXT NOT NULL, file TEXT, "
      "value_count BIGINT NOT NULL, updated_at TEXT NOT NULL, finalized_at TEXT)",
      "CREATE INDEX IF NOT EXISTS visit_summaries_newest ON visit_summaries "
      "(date DESC, visit_number DESC, id)",
      "CREATE INDEX IF NOT EXISTS visit_summaries_by_patient ON visit_summaries (patient_id, id)",
  };
  return schema;
}

// Names the row of store_marks that holds the workspace's id. Changing the text would make
// existing databases look as if they held no workspace.
constexpr std::string_view kWorkspaceMark = "workspace";
// Names the row that holds the schema version as decimal text, written when the workspace is first
// created.
constexpr std::string_view kSchemaMark = "schema version";
// Reads columns 0 to 9 by position, in the order of kSummaryColumns, from a result in text form.
// Columns after these are left to the caller.
void readSummary(const PGresult* result, int row, VisitSummary& summary) {
  summary.id.assign(viewAt(result, row, 0));
  summary.patientId.assign(viewAt(result, row, 1));
  summary.date.assign(viewAt(result, row, 2));
  summary.visitNumber = integerAt(result, row, 3);
  summary.status = storedChoice(kVisitStatusTexts, viewAt(result, row, 4), VisitStatus::kUnset);
  summary.source = storedChoice(kVisitSourceTexts, viewAt(result, row, 5), VisitSource::kUnset);
  // The caller may pass the same summary for row after row, so a NULL has to clear the field;
  // otherwise the file of the visit before would show up on this one.
  if (nullAt(result, row, 6)) {
    summary.file.reset();
  } else {
    summary.file = textAt(result, row, 6);
  }
  summary.valueCount = integerAt(result, row, 7);
  summary.updatedAt.assign(viewAt(result, row, 8));
  if (nullAt(result, row, 9)) {
    summary.finalizedAt.reset();
  } else {
    summary.finalizedAt = textAt(result, row, 9);
  }
}

// The order is fixed by the column numbers in readSummary, and the query must name the table `s`.
// measuresOfPatient adds its own column after these, as number 10.
constexpr const char* kSummaryColumns =
    "s.id, s.patient_id, s.date, s.visit_number, s.status, s.source, s.file, s.value_count, "
    "s.updated_at, s.finalized_at";

// A LIKE pattern that matches `text` anywhere, with LIKE's own characters taken literally.
std::string containsPattern(std::string_view text) {
  // Backslash is LIKE's escape character unless a query says otherwise. For example, 5%_a becomes
  // %5\%\_a%. An empty text gives %%, which matches every part.
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

// Public methods lock the mutex and then check `db_`, which is null once the store is closed. The
// private helpers do neither and count on their caller for both, and the ones that write also
// count on it for an open transaction.
class PostgresWorkspaceStore final : public WorkspaceStore {
 public:
  PostgresWorkspaceStore(std::string wsId, std::unique_ptr<Connection> db)
      : WorkspaceStore(std::move(wsId), {}), db_(std::move(db)) {
    // Copied, so that label() still answers after close() has destroyed the connection.
    label_ = db_->label();
  }

  std::string label() const override { return label_; }

  // The record and what was derived from it go in one transaction, so a search cannot find a
  // deleted record. Removing an id that is not stored succeeds. Removing an audit entry leaves its
  // chain's head as it was.
  Status del(Store store, std::string_view id) override {
    static constexpr std::string_view kDoing = "Could not remove a record from";
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    PgTransaction transaction(*db_);
    if (Status s = transaction.begin(); !s.ok()) return s;
    const std::string key = withoutNul(id);
    // A table name cannot be a statement parameter, so it is joined into the SQL from the store's
    // fixed name; the id goes in as a parameter.
    if (Status s = db_->run(kDoing, "DELETE FROM " + std::string(storeName(store)) +
                                        " WHERE id = $1",
                            {Param(key)});
        !s.ok()) {
      return s;
    }
    if (store == Store::kPatients || store == Store::kVisits) {
      if (Status s = dropDerived(key); !s.ok()) return s;
    }
    return transaction.commit();
  }

  // `seal` is given the chain's last entry, or nullopt for a new chain, and returns the entry to
  // store. It runs with the store's lock and the database's write lock held, so other writers wait
  // for it. If it fails, the transaction is undone, including the head row made for a new chain.
  Result<AuditEntry> appendToChain(
      std::string_view noteId,
      const std::function<Result<AuditEntry>(const std::optional<AuditEntry>&)>& seal) override {
    static constexpr std::string_view kDoing = "Could not add to the record of actions in";
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    PgTransaction transaction(*db_);
    if (Status s = transaction.begin(); !s.ok()) return s.error();
    const std::string note = withoutNul(noteId);
    // The head row is locked until the commit: another computer's append to this chain waits
    // here, then reads the entry this one adds. A chain without a head gets one to lock; it is
    // only kept with the entry that follows.
    if (Status s = db_->run(kDoing,
                            "INSERT INTO audit_heads (note_id, count, last_hash) "
                            "VALUES ($1, 0, '') ON CONFLICT (note_id) DO NOTHING",
                            {Param(note)});
        !s.ok()) {
      return s.error();
    }
    // Sent for its row lock; the count it selects is not used.
    if (Status s = db_->run(kDoing, "SELECT count FROM audit_heads WHERE note_id = $1 FOR UPDATE",
                            {Param(note)});
        !s.ok()) {
      return s.error();
    }
    // The inner block frees the rows before `seal` runs. Decoding happens inside it, because the
    // StoredRow only points into those rows.
    std::optional<AuditEntry> previous;
    {
      QUILLON_TRY(rows, db_->exec(kDoing,
                                  "SELECT id, json FROM audit WHERE note_id = $1 "
                                  "ORDER BY seq DESC, id DESC LIMIT 1",
                                  {Param(note)}));
      const PGresult* r = rows.get();
      if (PQntuples(r) > 0) {
        auto record = decodeRow<AuditEntry>(StoredRow{viewAt(r, 0, 0), viewAt(r, 0, 1), {}});
        if (!record.ok()) return record.error();
        previous = std::move(record).value();
      }
    }
    QUILLON_TRY(entry, seal(previous));
    // A plain INSERT, unlike the one in writeRow: an id that is already stored makes the append
    // fail instead of replacing an existing entry.
    if (Status s = db_->run(
            kDoing, "INSERT INTO audit (id, note_id, seq, json) VALUES ($1, $2, $3, $4)",
            {Param(withoutNul(entry.id)), Param(withoutNul(entry.noteId)), Param(entry.seq),
             Param(records_internal::storedText(auditEntryToJson(entry)))});
        !s.ok()) {
      return s.error();
    }
    if (Status s = advanceChainHead(withoutNul(entry.noteId), entry.seq, entry.hash); !s.ok()) {
      return s.error();
    }
    // Inside an outer transaction this does nothing, and the returned entry can still be undone
    // with that transaction.
    if (Status s = transaction.commit(); !s.ok()) return s.error();
    return entry;
  }

  Result<std::optional<ChainHead>> chainHeadOf(std::string_view noteId) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    QUILLON_TRY(rows, db_->exec("Could not read",
                                "SELECT count, last_hash FROM audit_heads WHERE note_id = $1",
                                {Param(withoutNul(noteId))}));
    // A chain without a head is a normal answer, kept apart from a failed read.
    if (PQntuples(rows.get()) == 0) return std::optional<ChainHead>();
    return std::optional<ChainHead>(
        ChainHead{integerAt(rows.get(), 0, 0), textAt(rows.get(), 0, 1)});
  }

  Result<std::map<std::string, ChainHead>> allChainHeads() override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    QUILLON_TRY(rows,
                db_->exec("Could not read", "SELECT note_id, count, last_hash FROM audit_heads"));
    std::map<std::string, ChainHead> heads;
    const PGresult* r = rows.get();
    for (int i = 0; i < PQntuples(r); ++i) {
      heads.emplace(textAt(r, i, 0), ChainHead{integerAt(r, i, 1), textAt(r, i, 2)});
    }
    return heads;
  }

  Result<std::optional<std::string>> chainHeadsRemovedAt() override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    return readMark(kHeadsRemoved);
  }

  // `body` may call the store's other methods on this thread: the mutex is recursive, and their
  // transactions join this one. An error from `body` undoes everything written since the outermost
  // begin. Nested calls work the same way, with the outermost one deciding.
  Status inTransaction(const std::function<Status()>& body) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    Status outcome;
    {
      // The inner block ends the transaction before `db_` may be reset below; its destructor still
      // needs the connection for a ROLLBACK.
      PgTransaction transaction(*db_);
      // Raised before `body` runs, so that a close() made from within it is put off and does not
      // destroy the connection in use.
      ++transactionDepth_;
      outcome = transaction.begin();
      if (outcome.ok()) outcome = body();
      if (outcome.ok()) outcome = transaction.commit();
      --transactionDepth_;
    }
    // Only the outermost call sees a depth of 0 here. A nested one leaves the requested close to
    // it.
    if (transactionDepth_ == 0 && closeRequested_) db_.reset();
    return outcome;
  }

  Status checkIntegrity() override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    // The server keeps its own files whole; what can be checked from here is that it answers
    // and holds the tables of a record store.
    return db_->run("Could not check", "SELECT count(*) FROM store_marks");
  }

  void close() override {
    std::lock_guard lock(mutex_);
    // The mutex is recursive, so a depth above 0 seen here means this very thread is inside
    // inTransaction(). Other threads wait at the lock until the transaction has ended.
    if (transactionDepth_ > 0) {
      closeRequested_ = true;
      return;
    }
    db_.reset();
  }

  // The answer as the file engine gives it, found the same three ways (search.h): a rare
  // query orders its few matches, a common or two-character one walks the visits newest
  // first until it has the screen's few, and only what neither settles orders every match.
  Status searchFolded(const std::string& folded, const SearchOptions& options,
                      SearchResults& results) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    // The text is expected to be folded already, as the stored parts are; LIKE then compares the
    // two as they stand, with no case rule of its own.
    const std::string pattern = containsPattern(withoutNul(folded));
    // A limit of 0 asks for every visit, which the two quicker ways are not made for, so it goes
    // straight to the ordered search.
    if (options.visitLimit > 0) {
      // Three characters or more use the trigram index; shorter ones would read all of it.
      if (codePointCount(folded) >= 3) {
        // When this succeeds it has filled in patients and visits both. When it gives up,
        // `results` is still empty of its doing, so the next way can start afresh.
        QUILLON_TRY(rare, searchRare(pattern, options.visitLimit, results));
        if (rare) return okStatus();
      }
      // Finds visits only, so a success is completed by searchPatients. With a limit of 20, a
      // two-character query that meets 20 matches on the walk ends here and never reaches
      // searchOrdered.
      QUILLON_TRY(newest, searchNewestFirst(pattern, options.visitLimit, results));
      if (newest) return searchPatients(pattern, results);
    }
    return searchOrdered(pattern, options.visitLimit, results);
  }

  // The callback runs with the store's lock held, after the whole list has been fetched into
  // memory. It gets the same object each time, so it must copy what it wants to keep.
  Status forEachVisitSummary(const std::function<void(const VisitSummary&)>& visit) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    QUILLON_TRY(rows, db_->exec("Could not read", std::string("SELECT ") + kSummaryColumns +
                                                      " FROM visit_summaries s ORDER BY s.id"));
    VisitSummary summary;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
      readSummary(rows.get(), i, summary);
      visit(summary);
    }
    return okStatus();
  }

  Result<int64_t> countVisitSummaries() override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    QUILLON_TRY(rows, db_->exec("Could not read", "SELECT count(*) FROM visit_summaries"));
    // count(*) gives one row even for an empty table, so row 0 is there to read.
    return integerAt(rows.get(), 0, 0);
  }

  Result<std::vector<std::string>> visitIdsOfPatient(std::string_view patientId) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    QUILLON_TRY(rows, db_->exec("Could not read",
                                "SELECT id FROM visit_summaries WHERE patient_id = $1 ORDER BY id",
                                {Param(withoutNul(patientId))}));
    std::vector<std::string> ids;
    for (int i = 0; i < PQntuples(rows.get()); ++i) ids.push_back(textAt(rows.get(), i, 0));
    return ids;
  }

  Status measuresOfPatient(std::string_view patientId,
                           std::vector<VisitMeasures>& visits) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    // The json type (not jsonb) hands the measures back as they were written.
    QUILLON_TRY(rows, db_->exec("Could not read",
                                std::string("SELECT ") + kSummaryColumns +
                                    ", (v.json::json -> 'measures')::text "
                                    "FROM visit_summaries s JOIN visits v ON v.id = s.id "
                                    "WHERE s.patient_id = $1 ORDER BY s.id",
                                {Param(withoutNul(patientId))}));
    const PGresult* r = rows.get();
    for (int i = 0; i < PQntuples(r); ++i) {
      // Visits are added to the end of the caller's list, which is not cleared first. After an
      // error the list keeps the visits read so far, the damaged one included.
      VisitMeasures& visit = visits.emplace_back();
      readSummary(r, i, visit.summary);
      // `->` gives SQL NULL only when the key is absent. A measures value of JSON null arrives as
      // the text null, which is not an array and is reported as damage below.
      if (nullAt(r, i, 10)) continue;  // a visit stored without measures
      const auto damaged = [&](std::string_view why) {
        return Error{ErrorCode::kIo, "Could not read the record store " + label_ +
                                         ": the record \"" + visit.summary.id +
                                         "\" of visits is damaged" + std::string(why)};
      };
      auto measures = parseJson(viewAt(r, i, 10), kStoredJsonLimits);
      if (!measures.ok() || !measures->is_array()) return damaged("");
      // One unreadable measure fails the whole call, so that a patient's values are not shown with
      // a gap nobody is told about.
      for (const Json& json : *measures) {
        auto measure = readMeasure(json);
        if (!measure.ok()) return damaged(" (" + measure.error().message + ")");
        visit.measures.push_back(std::move(measure).value());
      }
    }
    return okStatus();
  }

  // Opens the store: the tables when missing, the workspace's mark checked or set.
  Status setUp(const OpenOptions& options) {
    static constexpr std::string_view kDoing = "Could not set up";
    // `db_` is not checked: openSharedStore calls this on a store it has just made and not yet
    // handed out.
    std::lock_guard lock(mutex_);
    PgTransaction transaction(*db_);
    // Taking the write lock first makes two computers that open a new database at the same moment
    // take turns. The second finds the tables and the mark already there.
    if (Status s = transaction.begin(); !s.ok()) return s;
    for (const auto& sql : sharedSchema()) {
      if (Status s = db_->run(kDoing, sql); !s.ok()) {
        // Only the CREATE EXTENSION statement contains this text, so the advice is not attached to
        // failures of the tables or indexes.
        if (sql.find("pg_trgm") != std::string::npos) {
          return Error{s.error().code, s.error().message +
                                           ". The database needs the pg_trgm extension: "
                                           "CREATE EXTENSION pg_trgm; run by its owner."};
        }
        return s;
      }
    }
    QUILLON_TRY(version, readMark(kSchemaMark));
    // An absent mark or an older version passes; only a higher number is refused. The check comes
    // before this code writes its marks.
    if (version && std::atoll(version->c_str()) > kRecordSchemaVersion) {
      return Error{ErrorCode::kUnavailable,
                   "Could not open the shared records " + label_ +
                       ": they were written by a newer version of Quillon (schema version " +
                       *version + ")"};
    }
    auto holder = readMark(kWorkspaceMark);
    if (!holder.ok()) return holder.error();
    if (!*holder) {
      // PostgreSQL undoes CREATE statements with the transaction, so returning here also removes
      // the tables just made, and a database that was only looked for stays as it was.
      if (!options.createIfMissing) {
        return Error{ErrorCode::kNotFound, "The records of workspace " + wsId() +
                                               " are missing (the shared database " + label_ +
                                               " holds no workspace)."};
      }
      // The three marks are saved together or not at all. A mark that is already stored keeps its
      // value. Since they are written only when no workspace is marked, opening an existing one
      // does not change them.
      for (const auto& [name, value] :
           {std::pair<std::string_view, std::string>{kWorkspaceMark, wsId()},
            {kSchemaMark, std::to_string(kRecordSchemaVersion)},
            {kHeadsKept, nowTimestamp()}}) {
        if (Status s = db_->run(kDoing,
                                "INSERT INTO store_marks (name, value) VALUES ($1, $2) "
                                "ON CONFLICT (name) DO NOTHING",
                                {Param(name), Param(value)});
            !s.ok()) {
          return s;
        }
      }
    } else if (**holder != wsId()) {
      return Error{ErrorCode::kInvalidArgument, "The shared database " + label_ +
                                                    " holds another workspace (" + **holder +
                                                    "), not " + wsId() + "."};
    }
    return transaction.commit();
  }

 protected:
  Status forEachRow(Store store, RowSelect select, std::string_view key,
                    const std::function<Status(const StoredRow&)>& each) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    const std::string table(storeName(store));
    // A chain is read from the audit table whatever `store` says, so it must not ask for the blob
    // column that only files have.
    const bool files = store == Store::kFiles && select != RowSelect::kChain;
    const std::string columns = files ? "id, json, blob" : "id, json";
    std::string sql;
    std::vector<Param> params;
    switch (select) {
      case RowSelect::kAll:
        sql = "SELECT " + columns + " FROM " + table + " ORDER BY id";
        break;
      // The id is the primary key, so there is at most one row. When there is none, `each` is not
      // called and the result is still success; the caller has to notice.
      case RowSelect::kOne:
        sql = "SELECT " + columns + " FROM " + table + " WHERE id = $1";
        params.emplace_back(withoutNul(key));
        break;
      case RowSelect::kChain:
        // Oldest first, with the id settling equal seq values. appendToChain reads the last entry
        // by the exact reverse of this order; the two must be changed together.
        sql = "SELECT id, json FROM audit WHERE note_id = $1 ORDER BY seq, id";
        params.emplace_back(withoutNul(key));
        break;
    }
    // Raw bytes, so that a file's blob comes as stored; text columns read the same.
    QUILLON_TRY(rows, db_->exec("Could not read", sql, params, /*binaryResult=*/true));
    const PGresult* r = rows.get();
    for (int i = 0; i < PQntuples(r); ++i) {
      // The row only points into the fetched result, so `each` must copy whatever should outlive
      // the call.
      const StoredRow row{viewAt(r, i, 0), viewAt(r, i, 1),
                          files ? viewAt(r, i, 2) : std::string_view()};
      // The first error from `each` ends the reading and is passed on unchanged.
      if (Status s = each(row); !s.ok()) return s;
    }
    return okStatus();
  }

  // All the records are saved or none is: a failure on the third leaves the first two unsaved as
  // well. An empty list succeeds.
  Status writeRecords(std::span<const RecordWrite> records) override {
    std::lock_guard lock(mutex_);
    if (!db_) return closedError();
    PgTransaction transaction(*db_);
    if (Status s = transaction.begin(); !s.ok()) return s;
    for (const RecordWrite& record : records) {
      if (Status s = writeRow(record); !s.ok()) return s;
    }
    return transaction.commit();
  }

 private:
  // Stores one row, replacing one with the same id, then brings whatever depends on it up to date.
  // Must run inside a transaction, or a failure halfway would leave the derived rows out of step
  // with the record.
  Status writeRow(const RecordWrite& record) {
    static constexpr std::string_view kDoing = "Could not save to";
    const std::string id = withoutNul(record.id);
    Status written;
    switch (record.store) {
      case Store::kAudit:
        written = db_->run(kDoing,
                           "INSERT INTO audit (id, note_id, seq, json) VALUES ($1, $2, $3, $4) "
                           "ON CONFLICT (id) DO UPDATE SET note_id = excluded.note_id, "
                           "seq = excluded.seq, json = excluded.json",
                           {Param(id), Param(withoutNul(record.noteId)), Param(record.seq),
                            Param(record.json)});
        break;
      case Store::kFiles:
        written = db_->run(kDoing,
                           "INSERT INTO files (id, json, blob) VALUES ($1, $2, $3) "
                           "ON CONFLICT (id) DO UPDATE SET json = excluded.json, "
                           "blob = excluded.blob",
                           {Param(id), Param(record.json), Param::bytes(record.blob)});
        break;
      // The remaining stores have tables of just an id and its JSON, so one statement serves them
      // all. A store with further columns needs a case of its own above.
      default:
        written = db_->run(kDoing,
                           "INSERT INTO " + std::string(storeName(record.store)) +
                               " (id, json) VALUES ($1, $2) "
                               "ON CONFLICT (id) DO UPDATE SET json = excluded.json",
                           {Param(id), Param(record.json)});
        break;
    }
    if (!written.ok()) return written;
    // A write that carries neither a patient nor a visit leaves the derived tables untouched, so
    // the caller must set the pointer when it saves one of those.
    if (record.patient != nullptr) {
      if (Status s = dropDerived(id); !s.ok()) return s;
      return addPart(id, 0, record.patient->name);
    }
    if (record.visit != nullptr) return deriveFrom(id, *record.visit);
    if (record.store == Store::kAudit) {
      // Entries written through here may come in any order, and old ones may be written again; the
      // head moves forward only.
      return advanceChainHead(withoutNul(record.noteId), record.seq, record.hash);
    }
    return okStatus();
  }

  static constexpr std::string_view kSearching = "Could not search";
  // As many matching parts as a rare query may have; one more is a common query.
  static constexpr int64_t kRareQueryCap = 2000;
  // How many visits, newest first, a walk looks at before the whole ordered answer is cheaper.
  static constexpr int64_t kNewestFirstBudget = 2500;

  // Counts every match but keeps only the first `visitLimit` ids, or all of them for 0. With a
  // limit of 2 and 5 matches, visitCount is 5 and visitIds holds 2.
  void addVisit(SearchResults& results, std::string id, size_t visitLimit) {
    ++results.visitCount;
    if (visitLimit == 0 || results.visitIds.size() < visitLimit) {
      results.visitIds.push_back(std::move(id));
    }
  }

  // Rows of (owner, kind) in the answer's order; several parts of one record come together
  // and are taken once.
  void addOrdered(const PGresult* r, size_t visitLimit, SearchResults& results) {
    for (int i = 0; i < PQntuples(r); ++i) {
      // Comparing with the row before is enough because both queries that feed this sort by kind
      // first and owner last: rows of one record have equal sort keys, so they stand next to each
      // other. A new ordering must keep that.
      if (i > 0 && viewAt(r, i, 0) == viewAt(r, i - 1, 0) && integerAt(r, i, 1) == integerAt(r, i - 1, 1)) {
        continue;
      }
      // Kind 0 is a patient's name. The limit applies to visits alone, so patients are all
      // returned.
      if (integerAt(r, i, 1) == 0) {
        results.patientIds.push_back(textAt(r, i, 0));
      } else {
        addVisit(results, textAt(r, i, 0), visitLimit);
      }
    }
  }

  // Every match, ordered by the server: the unlimited search, and what the quicker ways
  // below could not settle.
  Status searchOrdered(const std::string& pattern, size_t visitLimit, SearchResults& results) {
    // The LEFT JOIN keeps patients, which have no visit date, and visits without a summary.
    // PostgreSQL puts NULLs first in a descending sort, so NULLS LAST is needed to keep visits
    // without a date behind the dated ones.
    QUILLON_TRY(
        rows,
        db_->exec(
            kSearching,
            "SELECT p.owner, p.kind FROM (SELECT DISTINCT owner, kind FROM search_parts "
            "WHERE text LIKE $1) p LEFT JOIN visit_summaries s ON s.id = p.owner "
            "ORDER BY p.kind, s.date DESC NULLS LAST, s.visit_number DESC NULLS LAST, p.owner",
            {Param(pattern)}));
    addOrdered(rows.get(), visitLimit, results);
    return okStatus();
  }

  // Every match of a rare query, from at most kRareQueryCap + 1 parts of the index. False,
  // with `results` untouched, when there are more: ordering every match of a common word is
  // what made it slow.
  Result<bool> searchRare(const std::string& pattern, size_t visitLimit, SearchResults& results) {
    // The window count runs over the limited inner rows, so it cannot exceed 2001. With 2000
    // matching parts the count is 2000 and the answer is complete; with 50000 the inner query
    // stops at 2001, which is enough to know the query is a common one.
    QUILLON_TRY(
        rows,
        db_->exec(
            kSearching,
            "SELECT m.owner, m.kind, m.parts FROM (SELECT owner, kind, count(*) OVER () AS parts "
            "FROM (SELECT owner, kind FROM search_parts WHERE text LIKE $1 LIMIT $2) c) m "
            "LEFT JOIN visit_summaries s ON s.id = m.owner "
            "ORDER BY m.kind, s.date DESC NULLS LAST, s.visit_number DESC NULLS LAST, m.owner",
            {Param(pattern), Param(kRareQueryCap + 1)}));
    const PGresult* r = rows.get();
    // No rows at all is a settled answer, "nothing matches", and not a reason to try the other
    // ways. The count is the same on every row, so the first one is enough.
    if (PQntuples(r) > 0 && integerAt(r, 0, 2) > kRareQueryCap) return false;
    addOrdered(r, visitLimit, results);
    return true;
  }

  // The newest `visitLimit` matching visits, from the newest kNewestFirstBudget visits. False,
  // with `results` untouched, when they hold fewer (a visit without a summary is not walked,
  // so only the ordered answer can be sure there are no more).
  Result<bool> searchNewestFirst(const std::string& pattern, size_t visitLimit,
                                 SearchResults& results) {
    // The inner order is that of the index visit_summaries_newest, so the server can take the
    // newest visits from it without sorting them all. EXISTS yields a visit once however many of
    // its parts match.
    QUILLON_TRY(
        rows,
        db_->exec(
            kSearching,
            "SELECT s.id FROM (SELECT id, date, visit_number FROM visit_summaries "
            "ORDER BY date DESC, visit_number DESC, id LIMIT $3) s "
            "WHERE EXISTS (SELECT 1 FROM search_parts p WHERE p.owner = s.id AND p.kind = 1 "
            "AND p.text LIKE $1) ORDER BY s.date DESC, s.visit_number DESC, s.id LIMIT $2",
            {Param(pattern), Param(static_cast<int64_t>(visitLimit)), Param(kNewestFirstBudget)}));
    const PGresult* r = rows.get();
    // With a limit of 20, finding 19 is not an answer: the twentieth may lie beyond the visits
    // walked.
    if (static_cast<size_t>(PQntuples(r)) < visitLimit) return false;
    for (int i = 0; i < PQntuples(r); ++i) results.visitIds.push_back(textAt(r, i, 0));
    // On this path the count equals the number of ids returned, not the number of matches in the
    // store, since the walk stops at the limit.
    results.visitCount = results.visitIds.size();
    return true;
  }

  // The matching patients alone, in id order, read from the names without the visits' parts.
  Status searchPatients(const std::string& pattern, SearchResults& results) {
    // The condition kind = 0 must stay written out as it is: it is what lets the server use the
    // partial index search_parts_patients.
    QUILLON_TRY(rows,
                db_->exec(kSearching,
                          "SELECT DISTINCT owner FROM search_parts WHERE kind = 0 AND text LIKE $1 "
                          "ORDER BY owner",
                          {Param(pattern)}));
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
      results.patientIds.push_back(textAt(rows.get(), i, 0));
    }
    return okStatus();
  }

  // Adds a row and never replaces one, so the owner's old parts must be dropped first. Text that
  // is not valid UTF-8 is repaired before folding, because the server refuses such bytes in a text
  // column.
  Status addPart(const std::string& owner, int64_t kind, std::string_view text) {
    const std::string folded =
        withoutNul(foldForSearch(isValidUtf8(text) ? std::string(text) : sanitizeUtf8(text)));
    // An empty section or transcript gets no row, as there is nothing in it to find.
    if (folded.empty()) return okStatus();
    return db_->run("Could not update the search index of",
                    "INSERT INTO search_parts (owner, kind, text) VALUES ($1, $2, $3)",
                    {Param(owner), Param(kind), Param(folded)});
  }

  Status deriveFrom(const std::string& owner, const Visit& visit) {
    // Parts have generated keys, so there is no conflict by which a new row could replace an old
    // one. Without this, text removed from a visit would still be found.
    if (Status s = dropParts(owner); !s.ok()) return s;
    for (const auto& section : visit.sections) {
      if (Status s = addPart(owner, 1, section.body); !s.ok()) return s;
    }
    if (Status s = addPart(owner, 1, visit.transcript); !s.ok()) return s;
    const VisitSummary summary = summarizeVisit(visit);
    // Updates in place where a summary exists, so saving a visit again keeps one row per visit.
    // `owner` is the id as writeRow already cleaned it; it must equal the id in visits, on which
    // measuresOfPatient joins.
    return db_->run(
        "Could not update the visit list of",
        "INSERT INTO visit_summaries (id, patient_id, date, visit_number, status, source, file, "
        "value_count, updated_at, finalized_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
        "ON CONFLICT (id) DO UPDATE SET patient_id = excluded.patient_id, date = excluded.date, "
        "visit_number = excluded.visit_number, status = excluded.status, "
        "source = excluded.source, file = excluded.file, value_count = excluded.value_count, "
        "updated_at = excluded.updated_at, finalized_at = excluded.finalized_at",
        {Param(owner), Param(withoutNul(sanitizeUtf8(summary.patientId))),
         Param(withoutNul(sanitizeUtf8(summary.date))), Param(summary.visitNumber),
         Param(enumText(summary.status)), Param(enumText(summary.source)),
         summary.file ? Param(withoutNul(sanitizeUtf8(*summary.file))) : Param::null(),
         Param(summary.valueCount), Param(withoutNul(sanitizeUtf8(summary.updatedAt))),
         summary.finalizedAt ? Param(withoutNul(sanitizeUtf8(*summary.finalizedAt)))
                             : Param::null()});
  }

  Status dropParts(const std::string& owner) {
    return db_->run("Could not update the search index of",
                    "DELETE FROM search_parts WHERE owner = $1", {Param(owner)});
  }

  // Serves patients and visits alike. A patient normally has no summary row, so the second DELETE
  // then finds nothing, which is not an error.
  Status dropDerived(const std::string& owner) {
    if (Status s = dropParts(owner); !s.ok()) return s;
    return db_->run("Could not update the visit list of",
                    "DELETE FROM visit_summaries WHERE id = $1", {Param(owner)});
  }

  // The count is seq + 1: an entry with seq 4 makes it 5. Writing seq 2 again then offers 3, which
  // is below 5, so the head stays; writing seq 4 again offers 5 and replaces the hash. The row
  // appendToChain makes with count 0 gives way to the first real entry.
  Status advanceChainHead(const std::string& noteId, int64_t seq, const std::string& hash) {
    return db_->run("Could not add to the record of actions in",
                    "INSERT INTO audit_heads (note_id, count, last_hash) VALUES ($1, $2, $3) "
                    "ON CONFLICT (note_id) DO UPDATE SET count = excluded.count, "
                    "last_hash = excluded.last_hash WHERE excluded.count >= audit_heads.count",
                    {Param(noteId), Param(seq + 1), Param(hash)});
  }

  Result<std::optional<std::string>> readMark(std::string_view name) {
    QUILLON_TRY(rows, db_->exec("Could not read", "SELECT value FROM store_marks WHERE name = $1",
                                {Param(name)}));
    // Tells a mark that was never set from one whose value is empty.
    if (PQntuples(rows.get()) == 0) return std::optional<std::string>();
    return std::optional<std::string>(textAt(rows.get(), 0, 0));
  }

  // Recursive, because callbacks such as the body of inTransaction() call public methods again on
  // the same thread.
  std::recursive_mutex mutex_;
  // Null means closed. It is reset only under the mutex and outside inTransaction().
  std::unique_ptr<Connection> db_;
  std::string label_;
  // How many inTransaction() calls are active, one inside the other. Single writes do not count
  // here.
  int transactionDepth_ = 0;
  // Set when close() is called inside inTransaction(); the outermost call then closes on its way
  // out.
  bool closeRequested_ = false;
};

}  // namespace

// Returns the string to use and to keep, which may differ from the one given: it is written out
// anew, with TLS added where needed. Nothing is connected, so a wrong host or name is not noticed
// here.
Result<std::string> checkSharedConnection(std::string_view conninfo) {
  QUILLON_TRY(parsed, parseConninfo(conninfo));
  // Refused even when the value is empty, since optionOf reports an option as soon as it was
  // given.
  if (optionOf(parsed, "password")) {
    return invalidArgument(
        "The connection must not hold the password: put it in a pgpass file (~/.pgpass) or "
        "the PGPASSWORD variable, so that it is never kept in Quillon's files.");
  }
  if (optionOf(parsed, "passfile")) {
    // Quillon keeps the connection string; which password file libpq reads is the user's.
    return invalidArgument(
        "The connection must not name a password file: libpq reads ~/.pgpass or PGPASSFILE.");
  }
  std::string hosts = optionOf(parsed, "host").value_or("");
  if (hosts.empty()) hosts = optionOf(parsed, "hostaddr").value_or("");
  bool local = true;
  size_t start = 0;
  // Walks a comma-separated list. For "localhost,db1" it takes positions 0 to 9, then 10 to 13,
  // and stops at 14. One host elsewhere makes the whole connection count as not local, because
  // sslmode holds for all the hosts. The <= lets an empty list be looked at once.
  while (start <= hosts.size()) {
    const size_t end = std::min(hosts.find(',', start), hosts.size());
    if (!isLocalHost(hosts.substr(start, end - start))) local = false;
    start = end + 1;
  }
  ConninfoOptions out = std::move(parsed);
  if (!local) {
    const std::string mode = optionOf(out, "sslmode").value_or("");
    // With these three modes libpq may end up talking without encryption, so they are refused
    // outright and not quietly raised.
    if (mode == "disable" || mode == "allow" || mode == "prefer") {
      return invalidArgument("The shared database is on another computer, so the connection "
                             "needs TLS: sslmode \"" + mode +
                             "\" is refused (use require, verify-ca or verify-full).");
    }
    // Without this, libpq would fall back on its own default, which does not insist on TLS. Added
    // at the end, where it also takes the place of an sslmode given as empty, as libpq lets the
    // last value of a repeated keyword count.
    if (mode.empty()) out.set.emplace_back("sslmode", "require");
  }
  std::string text;
  for (const auto& [key, value] : out.set) {
    // libpq fills in defaults of its own for some keywords; only what was given is kept.
    if (!text.empty()) text += ' ';
    text += key + "=" + conninfoValue(value);
  }
  return text;
}

// Used in labels and messages, so it names only database, host and port and leaves out the other
// options, such as the user. For example, "dbname=clinic host=db1 port=5433" gives "clinic on
// db1:5433", and a string without a host gives "clinic on this computer".
std::string describeSharedConnection(std::string_view conninfo) {
  auto parsed = parseConninfo(conninfo);
  // Returns a wording instead of an error, so that it can be used while another message is being
  // put together.
  if (!parsed.ok()) return "(unreadable connection)";
  const std::string db = optionOf(*parsed, "dbname").value_or("");
  std::string host = optionOf(*parsed, "host").value_or("");
  if (host.empty()) host = optionOf(*parsed, "hostaddr").value_or("this computer");
  std::string port = optionOf(*parsed, "port").value_or("");
  return (db.empty() ? std::string("the default database") : db) + " on " + host +
         (port.empty() ? "" : ":" + port);
}

Result<std::unique_ptr<WorkspaceStore>> openSharedStore(std::string_view conninfo,
                                                        std::string_view workspaceId,
                                                        const OpenOptions& options) {
  if (!isValidWorkspaceId(workspaceId)) {
    return invalidArgument("\"" + sanitizeUtf8(workspaceId) + "\" is not a workspace id.");
  }
  // From here on the checked string is used, not the caller's, so that the sslmode added by the
  // check takes effect.
  QUILLON_TRY(checked, checkSharedConnection(conninfo));
  const std::string label =
      "quillon-ws-" + std::string(workspaceId) + " (" + describeSharedConnection(checked) + ")";
  auto connection = std::make_unique<Connection>(checked, label);
  // Connecting now reports an unreachable server here, before a store exists, and not at the first
  // read.
  if (Status s = connection->ensure(); !s.ok()) return s.error();
  auto store = std::make_unique<PostgresWorkspaceStore>(std::string(workspaceId),
                                                        std::move(connection));
  // On failure the store is destroyed on return, which closes its connection; the caller gets the
  // error and never a half-opened store.
  if (Status s = store->setUp(options); !s.ok()) return s.error();
  return std::unique_ptr<WorkspaceStore>(std::move(store));
}

// Asks which workspace a database holds without creating or changing anything. It takes no write
// lock, and its connection closes on return.
Result<std::optional<std::string>> sharedWorkspaceId(std::string_view conninfo) {
  QUILLON_TRY(checked, checkSharedConnection(conninfo));
  Connection db(checked, describeSharedConnection(checked));
  // to_regclass gives NULL for a table that does not exist, where selecting from it would be an
  // error. An empty database therefore answers "no workspace" instead of failing.
  auto table = db.exec("Could not read", "SELECT to_regclass('store_marks') IS NOT NULL");
  if (!table.ok()) return table.error();
  // A boolean arrives in text form as "t" or "f".
  if (textAt(table->get(), 0, 0) != "t") return std::optional<std::string>();
  auto rows = db.exec("Could not read", "SELECT value FROM store_marks WHERE name = $1",
                      {Param(kWorkspaceMark)});
  if (!rows.ok()) return rows.error();
  if (PQntuples(rows->get()) == 0) return std::optional<std::string>();
  return std::optional<std::string>(textAt(rows->get(), 0, 0));
}

}  // namespace quillon
