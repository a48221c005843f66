// The executable's side of the desktop window: the GTK and WebKit libraries are loaded only
// here, on the first call, from the module installed beside the program.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "host/desktop/desktop.h"
#include "host/desktop/module.h"

namespace quillon {
namespace {

struct LoadedModule {
  const QuillonDesktopModule* module = nullptr;
  std::string why;  // when module is null
};

LoadedModule loadModule() {
  LoadedModule loaded;
  // Only the copy beside this very program is trusted: never a search path, never the
  // working directory, where anyone could leave a library to be run with the user's records.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    loaded.why = "the program's own folder is unknown (/proc/self/exe: " + error.message() + ")";
    return loaded;
  }
  const std::filesystem::path file = program.parent_path() / kDesktopModuleFile;
  if (!std::filesystem::exists(file, error)) {
    loaded.why = "its module " + file.string() + " is missing";
    return loaded;
  }
  // RTLD_NOW: a module that does not fit this program fails here with the missing name, not
  // halfway through opening the window.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    loaded.why =
        "its module could not be loaded (" + std::string(reason ? reason : file.string()) + ")";
    return loaded;
  }
  // The module stays loaded for the life of the process: GTK cannot be unloaded.
  auto entry = reinterpret_cast<QuillonDesktopEntry>(dlsym(handle, kDesktopEntrySymbol));
  const QuillonDesktopModule* module = entry ? entry() : nullptr;
  if (!module) {
    loaded.why = "its module " + file.string() + " has no entry point";
    return loaded;
  }
  if (module->abi != kQuillonDesktopAbi || module->optionsSize != sizeof(DesktopOptions) ||
      !module->displayAvailable || !module->run) {
    loaded.why = "its module " + file.string() + " belongs to another build of Quillon";
    return loaded;
  }
  loaded.module = module;
  return loaded;
}

const LoadedModule& desktopModule() {
  static const LoadedModule loaded = loadModule();
  return loaded;
}

void reportUnavailable(const LoadedModule& loaded) {
  std::cerr << "quillon: the desktop window cannot be opened: " << loaded.why << '\n';
}

}  // namespace

bool desktopDisplayAvailable(int& argc, char**& argv) {
  // Without a display there is nothing to load the window libraries for.
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  const LoadedModule& loaded = desktopModule();
  if (!loaded.module) {
    reportUnavailable(loaded);
    return false;
  }
  return loaded.module->displayAvailable(&argc, &argv);
}

int runDesktop(const DesktopOptions& options) {
  const LoadedModule& loaded = desktopModule();
  if (!loaded.module) {
    reportUnavailable(loaded);
    return 1;
  }
  return loaded.module->run(&options);
}

}  // namespace quillon
