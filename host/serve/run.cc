#include "host/serve/run.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <thread>

#include "core/intake/extract.h"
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

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(g_stopPipe[1], &byte, 1);
}

}  // namespace

int runServe(const RunServeOptions& options) {
  // One spelling of the data folder for the whole run: the file scope's refusals of the
  // record files compare paths against it.
  auto prepared = prepareDataDir(options.dataDir);
  if (!prepared.ok()) {
    std::cerr << "quillon: " << prepared.error().message << '\n';
    return 1;
  }
  const std::filesystem::path dataDir = *prepared;

  BridgeOptions bridgeOptions;
  bridgeOptions.dataDir = dataDir;
  bridgeOptions.fileScope = userFileScopeFolders(dataDir);
  Bridge bridge(std::move(bridgeOptions));
  LocalServer server(bridge, ServeOptions{.port = options.port});
  if (auto bound = server.bind(); !bound.ok()) {
    std::cerr << "quillon: " << bound.error().message << '\n';
    return 1;
  }

  // The handler only writes to a pipe; a thread reading it does the stopping, which may use
  // any call. A handler (not a blocked mask) is used because libraries may have started
  // threads of their own before we could block anything in them.
  if (pipe(g_stopPipe) != 0) {
    std::cerr << "quillon: cannot set up the stop signal\n";
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::thread waiter([&server] {
    char byte = 0;
    while (read(g_stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // A PDF being read may take its whole budget; a stop does not wait for it.
    stopDocumentReads();
    server.stop();
  });

  std::cout << "Quillon is running at " << server.address() << std::endl;
  if (options.open) openInBrowser(server.address());
  server.run();  // returns once stopped and every running request has been answered
  onStopSignal(0);  // wakes the waiter when the server ended by itself
  waiter.join();
  bridge.closeStores();
  std::cerr << "Quillon stopped.\n";
  return 0;
}

}  // namespace quillon
