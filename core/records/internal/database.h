// The SQLite layer under the record store, shared by the store and the readers that need SQL
// of their own (search, visit summaries). Not API: everything here runs under the owning
// handle's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/result.h"

namespace quillon {

struct SearchOptions;
struct SearchResults;
struct VisitSummary;
struct VisitMeasures;

namespace records_internal {

// A message fit to show for an SQLite result code, and the error code it maps to.
std::string describe(int rc);
ErrorCode codeFor(int rc);

// One open SQLite file with its cached prepared statements. Not thread-safe: the owning handle
// holds its lock around every use.
class Database {
 public:
  // Opens (creating when missing) the file and applies `schema`, then `setUp` when given,
  // inside one write transaction.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file,
                                                std::string label,
                                                const std::vector<std::string>& schema,
                                                const std::function<Status(Database&)>& setUp = {});

  ~Database() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }

  const std::string& label() const { return label_; }
  sqlite3* handle() const { return db_; }

  Error error(std::string_view doing, int rc) const {
    // A write refused for lack of space can surface as an I/O error; the system's errno tells.
    if ((rc & 0xff) == SQLITE_IOERR && db_ != nullptr) {
      const int err = sqlite3_system_errno(db_);
      if (err == ENOSPC || err == EFBIG || err == EDQUOT) rc = SQLITE_FULL;
    }
    std::string message(doing);
    message += " the record store ";
    message += label_;
    message += ": ";
    message += describe(rc);
    const char* detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if (detail != nullptr && *detail != '\0') {
      message += " (";
      message += detail;
      message += ")";
    }
    return Error{codeFor(rc), std::move(message)};
  }

  // A cached prepared statement for one of the fixed SQL texts of this file. Statements are
  // reset by Query when it goes out of scope.
  Result<sqlite3_stmt*> prepare(const std::string& sql, std::string_view doing) {
    if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) return error(doing, rc);
    statements_.emplace(sql, statement);
    return statement;
  }

  // Runs a fixed statement that returns no rows, with `parameter` bound to ?1 when given.
  Status run(const std::string& sql, std::string_view doing);
  Status run(const std::string& sql, std::string_view doing, std::string_view parameter);

  // True while a transaction is open on this connection.
  bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  Database(sqlite3* db, std::string label) : db_(db), label_(std::move(label)) {}

  sqlite3* db_;
  std::string label_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// One execution of a prepared statement; resets it and drops its bindings when done.
class Query {
 public:
  Query(Database& db, sqlite3_stmt* statement, std::string_view doing)
      : db_(db), statement_(statement), doing_(doing) {}
  ~Query() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  void bind(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void bind(int index, int64_t number) { sqlite3_bind_int64(statement_, index, number); }
  void bindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }

  // True when a row is ready, false when the statement is done.
  Result<bool> step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return db_.error(doing_, rc);
  }

  std::string text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(data, static_cast<size_t>(size));
  }
  // The column's text, valid until the next step.
  std::string_view textView(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<size_t>(size));
  }
  std::string blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(data, static_cast<size_t>(size));
  }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  Database& db_;
  sqlite3_stmt* statement_;
  std::string_view doing_;
};

// A write transaction that rolls back unless committed. BEGIN IMMEDIATE takes the write lock
// at once, so a read made inside it cannot be overtaken by another writer. Begun while an
// outer transaction is open (WorkspaceStore::inTransaction), it joins that one: committing and
// rolling back are left to the outer transaction.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db) : db_(db) {}
  ~WriteTransaction() {
    if (open_) (void)db_.run("ROLLBACK", "Could not undo a write to");
  }
  Status begin() {
    if (db_.inTransaction()) return okStatus();
    Status status = db_.run("BEGIN IMMEDIATE", "Could not start a write to");
    open_ = status.ok();
    return status;
  }
  Status commit() {
    if (!open_) return okStatus();
    Status status = db_.run("COMMIT", "Could not save to");
    if (status.ok()) open_ = false;
    return status;
  }

 private:
  Database& db_;
  bool open_ = false;
};

// The SQLite engine's answers to the search and visit-list questions (search.h, summaries.h),
// defined beside the rest of those modules. The caller holds the store's lock.
Status searchSqlite(Database& db, const std::string& folded, const SearchOptions& options,
                    SearchResults& results);
Status forEachVisitSummarySqlite(Database& db,
                                 const std::function<void(const VisitSummary&)>& visit);
Result<int64_t> countVisitSummariesSqlite(Database& db);
Result<std::vector<std::string>> visitIdsOfPatientSqlite(Database& db, std::string_view patientId);
Status measuresOfPatientSqlite(Database& db, std::string_view patientId,
                               std::vector<VisitMeasures>& visits);

}  // namespace records_internal
}  // namespace quillon
