// quillon serve, and the start without a subcommand.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "host/cli/command.h"
#include "host/cli/start.h"
#include "host/serve/run.h"
#ifdef QUILLON_HAVE_DESKTOP
#include "host/desktop/desktop.h"
#endif

namespace quillon::cli {
namespace {

const CommandRegistration kServe("serve", [](CLI::App& app) {
  auto options = std::make_shared<RunServeOptions>();
  CLI::App* cmd = app.add_subcommand(
      "serve",
      "Serve Quillon to a browser on this computer only (127.0.0.1) until stopped with Ctrl+C. "
      "Prints the address to open, which carries a fresh access token.");
  cmd->add_option("--port", options->port, "Port to listen on (default: a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_flag("--open", options->open, "Open the address in the default browser");
  cmd->callback([options] {
    options->dataDir = globalOptions().dataDir;
    setExitCode(runServe(*options));
  });
});

#ifdef QUILLON_HAVE_DESKTOP
// The window with its options spelled out, for tests: `quillon window --data-dir D
// --smoke-test DIR`. Hidden from the help: people start the window with plain `quillon`.
const CommandRegistration kWindow("window", [](CLI::App& app) {
  auto options = std::make_shared<DesktopOptions>();
  auto smokeDir = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("window", "Open the desktop window");
  cmd->group("");
  cmd->add_option("--smoke-test", *smokeDir, "Check the window, write a report there and close");
  cmd->callback([options, smokeDir] {
    options->dataDir = globalOptions().dataDir;
    options->smokeTestDir = *smokeDir;
    int argc = 0;
    char** argv = nullptr;
    if (!desktopDisplayAvailable(argc, argv)) {
      fail(kExitFailure, "error while running the Velmora shell: no display could be opened");
      return;
    }
    setExitCode(runDesktop(*options));
  });
});
#endif

}  // namespace

int startWithoutSubcommand(char* program, const std::string& dataDir) {
  // Only the program's name goes to GTK: the rest of the line was Quillon's own options.
  int argc = 1;
  char* args[] = {program, nullptr};
  char** argv = args;
#ifdef QUILLON_HAVE_DESKTOP
  if (desktopDisplayAvailable(argc, argv)) {
    DesktopOptions options;
    options.dataDir = dataDir;
    return runDesktop(options);
  }
  // Either no display, or the window module could not be loaded (its error line came first).
  std::cout << "No desktop window could be opened: starting Quillon for a browser (quillon serve) "
               "instead."
            << std::endl;
#else
  (void)argc;
  (void)argv;
  std::cout << "This build has no desktop window: starting Quillon for a browser (quillon serve)."
            << std::endl;
#endif
  RunServeOptions options;
  options.dataDir = dataDir;
  return runServe(options);
}

}  // namespace quillon::cli
