// Running `quillon serve` as a process: bind, print the address, answer until SIGINT or
// SIGTERM, then finish the requests in flight and close the stores (no write is cut in half).
#pragma once

#include <filesystem>

namespace quillon {

struct RunServeOptions {
  int port = 0;                    // 0: a free port
  std::filesystem::path dataDir;  // empty: the per-user data folder
  bool open = false;               // open the address in the default browser
};

// Returns the process exit code: 0 after a clean stop, 1 when the server could not start.
int runServe(const RunServeOptions& options);

}  // namespace quillon
