// A practice of ten years for the benchmarks that need one: 50,000 dictated visits of 5,000
// patients, generated once per run into a temporary folder (QUILLON_BENCH_VISITS and
// QUILLON_BENCH_PATIENTS make it smaller for a quick look). Generating it takes minutes, so
// QUILLON_BENCH_PRACTICE may name a folder to keep it in: the first run fills the folder, later
// runs open what it holds and leave it there (delete the folder to generate again, for instance
// after changing the sizes).
//
// QUILLON_BENCH_POSTGRES names a shared database ("host=… dbname=…", postgres_store.h): the
// practice is copied into it once (when it holds no visits yet) and the benchmarks then run on
// the shared engine instead of the file.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/ids.h"
#include "core/records/summaries.h"
#include "core/records/postgres_store.h"
#include "core/records/store.h"
#include "tools/workspace-gen/generator.h"

namespace quillon::bench {

inline size_t fromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoul(value) : fallback;
}

// The file name a workspace's database has in its folder (WorkspaceStore::open).
constexpr std::string_view kWorkspaceFilePrefix = "quillon-ws-";
constexpr std::string_view kWorkspaceFileSuffix = ".sqlite";
// Written once the practice is complete, so that a run cut short is not reused as a practice.
constexpr const char* kCompleteMarker = "generated";

// The id of the workspace kept in `folder`, or empty when it holds no complete practice.
inline std::string keptWorkspaceId(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / kCompleteMarker, ec)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kWorkspaceFilePrefix) && name.ends_with(kWorkspaceFileSuffix)) {
      return name.substr(kWorkspaceFilePrefix.size(),
                         name.size() - kWorkspaceFilePrefix.size() - kWorkspaceFileSuffix.size());
    }
  }
  return {};
}

// The generated practice, made on first use and removed when the program ends, unless it is
// kept in QUILLON_BENCH_PRACTICE.
struct Practice {
  std::filesystem::path folder;
  bool kept = false;
  std::string workspaceId;
  std::unique_ptr<WorkspaceStore> store;
  std::string error;

  Practice() {
    if (const char* keep = std::getenv("QUILLON_BENCH_PRACTICE"); keep != nullptr && *keep) {
      folder = keep;
      kept = true;
      if (const std::string id = keptWorkspaceId(folder); !id.empty()) {
        workspaceId = id;
        auto opened = WorkspaceStore::open(folder, id);
        if (!opened.ok()) {
          error = opened.error().message;
          return;
        }
        store = std::move(opened).value();
        std::fprintf(stderr, "using the practice kept in %s\n", folder.c_str());
        moveToSharedEngine();
        return;
      }
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        error = "cannot create " + folder.string();
        return;
      }
    } else {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "quillon-search-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        error = "no temporary folder";
        return;
      }
      folder = pattern;
    }
    workspaceId = newId("w_");
    auto opened = WorkspaceStore::open(folder, workspaceId);
    if (!opened.ok()) {
      error = opened.error().message;
      return;
    }
    store = std::move(opened).value();
    tools::GenerateOptions options;
    options.patients = fromEnvironment("QUILLON_BENCH_PATIENTS", 5000);
    options.visits = fromEnvironment("QUILLON_BENCH_VISITS", 50000);
    options.batchSize = 500;
    const auto started = std::chrono::steady_clock::now();
    options.progress = [&](size_t done, size_t total) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "\rgenerating the practice: %zu of %zu visits (%.0f s)", done, total,
                   seconds);
      if (done == total) std::fprintf(stderr, "\n");
    };
    auto made = tools::generateWorkspace(*store, options);
    if (!made.ok()) {
      error = made.error().message;
      return;
    }
    if (kept) {
      if (std::FILE* marker = std::fopen((folder / kCompleteMarker).c_str(), "w")) {
        std::fclose(marker);
      }
    }
    moveToSharedEngine();
  }

  template <typename Record>
  Status copyAll(WorkspaceStore& to) {
    auto records = store->all<Record>();
    if (!records.ok()) return records.error();
    return to.putAll(std::span<const Record>(*records));
  }

  void moveToSharedEngine() {
    const char* conninfo = std::getenv("QUILLON_BENCH_POSTGRES");
    if (conninfo == nullptr || *conninfo == '\0') return;
    auto shared = openSharedStore(conninfo, workspaceId);
    if (!shared.ok()) {
      error = shared.error().message;
      return;
    }
    auto count = countVisitSummaries(**shared);
    if (count.ok() && *count == 0) {
      std::fprintf(stderr, "copying the practice into the shared database\n");
      const Status copied = (*shared)->inTransaction([&]() -> Status {
        if (Status s = copyAll<Patient>(**shared); !s.ok()) return s;
        if (Status s = copyAll<Visit>(**shared); !s.ok()) return s;
        if (Status s = copyAll<TemplateEntry>(**shared); !s.ok()) return s;
        return copyAll<AuditEntry>(**shared);
      });
      if (!copied.ok()) {
        error = copied.error().message;
        return;
      }
    }
    std::fprintf(stderr, "running on the shared engine\n");
    store = std::move(shared).value();
  }
  ~Practice() {
    store.reset();
    if (kept) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

inline Practice& practice() {
  static Practice* shared = new Practice();
  return *shared;
}

}  // namespace quillon::bench
