// What `quillon` does when started without a subcommand.
#pragma once

namespace quillon::cli {

// Opens the desktop window when a display is available (DISPLAY or WAYLAND_DISPLAY set and
// GTK starts); otherwise says so and starts `quillon serve` on a free port. Returns the exit
// code.
int startWithoutSubcommand(int argc, char** argv);

}  // namespace quillon::cli
