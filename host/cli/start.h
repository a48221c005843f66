// What `quillon` does when started without a subcommand.
#pragma once

namespace quillon::cli {

#include <string>

// Opens the desktop window on the data folder `dataDir` (empty: the per-user one) when a
// display is available (DISPLAY or WAYLAND_DISPLAY set and GTK starts); otherwise says so and
// starts `quillon serve` on a free port over the same folder. `program` is argv[0]. Returns the
// exit code.
int startWithoutSubcommand(char* program, const std::string& dataDir);

}  // namespace quillon::cli
