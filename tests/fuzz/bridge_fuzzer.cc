// A request body as the local server hands it to the bridge, as JSON and with attached parts:
// parsed, cut, checked against the contract, dispatched, on a record store in a temporary folder that lives for the run.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/rpc/bridge.h"

namespace {

quillon::Bridge& bridge() {
  static std::unique_ptr<quillon::Bridge> instance = [] {
    namespace fs = std::filesystem;
    static const fs::path root =
        fs::temp_directory_path() / ("quillon-fuzz-" + std::to_string(getpid()));
    fs::create_directories(root / "home" / "Documents");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
    quillon::BridgeOptions options;
    options.dataDir = root / "data";
    options.fileScope.home = root / "home";
    options.fileScope.documents = root / "home" / "Documents";
    options.fileScope.dataDir = options.dataDir;
    options.fileScope.webViewDataDir = options.dataDir / "webview";
    options.deliverables.documentsDir = (root / "home" / "Documents").string();
    options.reveal.opener = "true";
    return std::make_unique<quillon::Bridge>(std::move(options));
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // Each body as JSON and as a request with attached parts after its first line.
  for (const std::string_view type : {std::string_view("application/json"), quillon::kAttachedPartsType}) {
    const quillon::RpcReply reply = bridge().handle(body, type);
    if (reply.status < 200 || reply.status > 599 || reply.body.empty()) __builtin_trap();
  }
  return 0;
}
