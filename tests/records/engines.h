// The store's tests run on both engines: an SQLite file in a fresh folder, and a fresh database
// of the throwaway PostgreSQL cluster the test command starts (scripts/pg_cluster.sh, whose
// state folder QUILLON_TEST_PG names). A suite is written once, as TEST_P on a fixture derived
// from EngineTest, and instantiated for both with QUILLON_ON_BOTH_ENGINES.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "core/common/ids.h"
#include "core/records/postgres_store.h"
#include "core/records/store.h"
#include "tests/records/store_fixture.h"
#include "tests/records/temp_dir.h"

namespace quillon::testing {

enum class Engine { kSqlite, kPostgres };

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

// The connection string of the test cluster's server (its socket), or empty when the tests
// run without one.
inline std::string testClusterConninfo() {
  const char* state = std::getenv("QUILLON_TEST_PG");
  if (state == nullptr || *state == '\0') return {};
  std::ifstream file(std::string(state) + "/conninfo");
  std::string line;
  std::getline(file, line);
  return line;
}

// Runs one statement on the test cluster as its superuser; false when it failed.
inline bool runOnCluster(const std::string& conninfo, const std::string& sql,
                         std::string* error = nullptr) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(conn, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
  }
  if (!ok && error != nullptr) *error = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

// The first column of the first row a query gives on the test database, or empty.
inline std::string firstValueOnCluster(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  std::string value;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
      value.assign(PQgetvalue(result, 0, 0), static_cast<size_t>(PQgetlength(result, 0, 0)));
    }
    PQclear(result);
  }
  PQfinish(conn);
  return value;
}

// Where one test keeps its records: a fresh folder for SQLite; for PostgreSQL a fresh schema
// of the test database, dropped at the end.
class EnginePlace {
 public:
  explicit EnginePlace(Engine engine) : engine_(engine) {
    if (engine_ == Engine::kSqlite) return;
    const std::string server = testClusterConninfo();
    if (server.empty()) {
      skipReason_ = "no PostgreSQL test cluster (QUILLON_TEST_PG is unset; ctest starts one)";
      return;
    }
    // Every test gets a schema of its own in one database: a schema is made and dropped in a
    // moment, where a database of its own costs a second each way.
    schema_ = "t_" + newId("").substr(0, 16);
    for (char& c : schema_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string error;
    if (!runOnCluster(server + " dbname=quillon_test", "SELECT 1")) {
      // The first test of the run makes the database; another may have made it meanwhile.
      runOnCluster(server + " dbname=postgres", "CREATE DATABASE quillon_test");
      runOnCluster(server + " dbname=quillon_test", "CREATE EXTENSION IF NOT EXISTS pg_trgm");
    }
    if (!runOnCluster(server + " dbname=quillon_test", "CREATE SCHEMA " + schema_, &error)) {
      ADD_FAILURE() << "Could not make a test schema: " << error;
      schema_.clear();
      return;
    }
    conninfo_ = server + " dbname=quillon_test options='-c search_path=" + schema_ + ",public'";
  }
  ~EnginePlace() {
    if (!schema_.empty()) {
      runOnCluster(testClusterConninfo() + " dbname=quillon_test",
                   "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    }
  }
  EnginePlace(const EnginePlace&) = delete;
  EnginePlace& operator=(const EnginePlace&) = delete;

  Engine engine() const { return engine_; }
  const std::string& skipReason() const { return skipReason_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::string& conninfo() const { return conninfo_; }

  Result<std::unique_ptr<WorkspaceStore>> open(std::string_view workspaceId,
                                               const OpenOptions& options = {}) const {
    if (engine_ == Engine::kSqlite) return WorkspaceStore::open(dir_.path(), workspaceId, options);
    return openSharedStore(conninfo_, workspaceId, options);
  }

 private:
  Engine engine_;
  TempDir dir_;
  std::string schema_;
  std::string conninfo_;
  std::string skipReason_;
};

class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    place_ = std::make_unique<EnginePlace>(GetParam());
    if (!place_->skipReason().empty()) GTEST_SKIP() << place_->skipReason();
  }

  // The store of `workspaceId` (kWorkspace unless given), opened afresh.
  std::unique_ptr<WorkspaceStore> openStore(std::string_view workspaceId = kWorkspace) {
    auto store = place_->open(workspaceId);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
    return store.ok() ? std::move(store).value() : nullptr;
  }

  Engine engine() const { return GetParam(); }
  EnginePlace& place() { return *place_; }

 private:
  std::unique_ptr<EnginePlace> place_;
};

#define QUILLON_ON_BOTH_ENGINES(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                    \
                           ::testing::Values(::quillon::testing::Engine::kSqlite,             \
                                             ::quillon::testing::Engine::kPostgres),          \
                           ::quillon::testing::engineName)

}  // namespace quillon::testing
