// quillon-workspace-gen: creates a practice workspace filled with made-up patients and dictated
// visits, for trying the screens and measuring them at the size of a long-running practice.
//
//   quillon-workspace-gen --data-dir /tmp/q --name "Big practice" --patients 5000 --visits 50000
//
// The new workspace becomes the one the program opens at start. Progress goes to standard
// error; the new workspace's id is printed on standard output.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/records/store.h"
#include "core/workflow/workspaces.h"
#include "tools/workspace-gen/generator.h"

int main(int argc, char** argv) {
  using namespace quillon;
  CLI::App app{"Fill a new practice workspace with made-up patients and dictated visits."};
  std::string dataDir;
  std::string name = "Generated practice";
  tools::GenerateOptions options;
  app.add_option("--data-dir", dataDir, "The data folder (default: the per-user data folder)");
  app.add_option("--name", name, "The new workspace's name");
  app.add_option("--patients", options.patients, "How many patients")->capture_default_str();
  app.add_option("--visits", options.visits, "How many visits in all")->capture_default_str();
  app.add_option("--seed", options.seed, "Seed of the made-up content")->capture_default_str();
  app.add_option("--years", options.years, "Years of history up to today")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  std::filesystem::path dir = dataDir;
  if (dir.empty()) {
    auto found = defaultDataDir();
    if (!found.ok()) {
      std::fprintf(stderr, "quillon-workspace-gen: %s\n", found.error().message.c_str());
      return 1;
    }
    dir = *found;
  }
  auto workspace = createLocalPracticeWorkspace(dir, name);
  if (!workspace.ok()) {
    std::fprintf(stderr, "quillon-workspace-gen: %s\n", workspace.error().message.c_str());
    return 1;
  }
  auto store = WorkspaceStore::open(dir, workspace->workspace.id);
  if (!store.ok()) {
    std::fprintf(stderr, "quillon-workspace-gen: %s\n", store.error().message.c_str());
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  options.progress = [&](size_t done, size_t total) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "\r%zu of %zu visits (%.0f s)", done, total, seconds);
    if (done == total) std::fprintf(stderr, "\n");
  };
  auto summary = tools::generateWorkspace(**store, options);
  if (!summary.ok()) {
    std::fprintf(stderr, "\nquillon-workspace-gen: %s\n", summary.error().message.c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu patients, %zu visits (%zu open) in %s\n", summary->patients,
               summary->visits, summary->openVisits, (*store)->path().c_str());
  std::printf("%s\n", workspace->workspace.id.c_str());
  return 0;
}
