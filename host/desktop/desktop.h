// The desktop window: one GTK window "Quillon" holding a WebKitGTK view that loads the
// embedded content from the private scheme quillon://app/, where the same origin also answers
// POST /rpc through the request bridge (no token: only this window's page can reach the
// scheme). The window layer is kept behind these two calls so that another platform's web
// view can take its place.
#pragma once

#include <filesystem>
#include <string>

namespace quillon {

struct DesktopOptions {
  std::filesystem::path dataDir;  // empty: the per-user data folder
  // When set, the window runs a self-check and then closes: once the page has loaded it calls
  // /rpc from the page, saves a snapshot of the view as snapshot.png in this folder with a
  // report.json beside it, and ends. Used by the smoke test under Xvfb.
  std::filesystem::path smokeTestDir;
};

// True when a display is set (DISPLAY or WAYLAND_DISPLAY) and GTK could start on it.
bool desktopDisplayAvailable(int& argc, char**& argv);

// Runs the window until it is closed; returns the process exit code. Requires that
// desktopDisplayAvailable() returned true.
int runDesktop(const DesktopOptions& options);

}  // namespace quillon
