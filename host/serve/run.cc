#include "host/serve/run.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "core/records/store.h"
#include "host/rpc/bridge.h"
#include "host/serve/server.h"

extern char** environ;

namespace quillon {
namespace {

void openInBrowser(const std::string& url) {
  // Only our own http address is ever passed here; no shell is involved.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv),
                   environ) != 0) {
    std::cerr << "quillon: could not open a browser; open the address above yourself\n";
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

int runServe(const RunServeOptions& options) {
  std::filesystem::path dataDir = options.dataDir;
  if (dataDir.empty()) {
    auto found = defaultDataDir();
    if (!found.ok()) {
      std::cerr << "quillon: " << found.error().message << '\n';
      return 1;
    }
    dataDir = *found;
  }
  dataDir = std::filesystem::absolute(dataDir);

  // Signals are taken by one waiting thread rather than a handler, so stopping can use any
  // call it needs. The mask is set before any other thread exists, so all of them inherit it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // wakes the waiter when the server ends by itself
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  BridgeOptions bridgeOptions;
  bridgeOptions.dataDir = dataDir;
  bridgeOptions.fileScope = userFileScopeFolders(dataDir);
  Bridge bridge(std::move(bridgeOptions));
  LocalServer server(bridge, ServeOptions{.port = options.port});
  if (auto bound = server.bind(); !bound.ok()) {
    std::cerr << "quillon: " << bound.error().message << '\n';
    return 1;
  }

  std::thread waiter([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });

  std::cout << "Quillon is running at " << server.address() << std::endl;
  if (options.open) openInBrowser(server.address());
  server.run();  // returns once stopped and every running request has been answered
  pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  bridge.closeStores();
  std::cerr << "Quillon stopped.\n";
  return 0;
}

}  // namespace quillon
