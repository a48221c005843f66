// The desktop window lives in its own shared module (libquillon-desktop.so beside the quillon
// executable) so that the command line and `quillon serve` never pay for loading the GTK and
// WebKit libraries. The module exports one C entry point returning this table; the core and
// the request bridge it calls are the executable's own, exported to the module at load time.
#pragma once

#include <cstddef>

#include "host/desktop/desktop.h"

extern "C" {

// Raised whenever the table, DesktopOptions or the BridgeOptions it builds change shape, so that a
// module left over from another build is refused instead of being called with the wrong layout.
inline constexpr int kQuillonDesktopAbi = 2;

struct QuillonDesktopModule {
  int abi;
  std::size_t optionsSize;  // sizeof(quillon::DesktopOptions) as the module was built
  bool (*displayAvailable)(int* argc, char*** argv);
  int (*run)(const quillon::DesktopOptions* options);
};

using QuillonDesktopEntry = const QuillonDesktopModule* (*)();

}  // extern "C"

namespace quillon {

inline constexpr const char* kDesktopModuleFile = "libquillon-desktop.so";
inline constexpr const char* kDesktopEntrySymbol = "quillon_desktop_module";

}  // namespace quillon
