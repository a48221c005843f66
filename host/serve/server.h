// `quillon serve`: the web content and the request bridge over HTTP on 127.0.0.1.
//
// Static content needs no token; every POST /rpc must carry the start's token in the header
// X-Quillon-Token. Any request whose Host is not 127.0.0.1:PORT or localhost:PORT is refused
// (a page on another site cannot reach us by renaming itself in DNS), and so is an /rpc call
// whose Origin is not this server's own. Bodies over the payload limit get 413, chunked ones
// included.
//
// Any page in the user's browser can reach 127.0.0.1, token or not, so the server keeps to
// budgets an unauthenticated caller cannot stretch: a request (head and body) must arrive
// within `requestReadTimeout`; a connection refused before its body was read is closed after
// the answer, its body discarded, never read as the next request; and beyond
// `maxConnections` open connections the oldest one that is not being answered is closed, so
// slow or idle connections cannot keep a real request waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "host/rpc/bridge.h"

namespace quillon {

struct ServeOptions {
  int port = 0;  // 0: a free port chosen by the system
  size_t maxBodyBytes = kMaxRequestBytes;
  // Room for twice the largest body: the import screen sends a few batches of notes at once.
  size_t maxBodyBytesInFlight = 2 * kMaxRequestBytes;
  std::chrono::milliseconds bodyWait{10'000};
  size_t maxHeadBytes = size_t{64} << 10;
  std::string token;  // empty: a fresh random token
  // Below the worker pool's maximum, so a new connection always finds a worker to shed an old
  // one.
  size_t maxConnections = 192;
  int requestReadTimeoutSeconds = 20;
};

// 32 lower-case hexadecimal characters from 16 secure random bytes.
std::string newToken();

class LocalServer {
 public:
  LocalServer(Bridge& bridge, ServeOptions options);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1 on the requested port (or a free one) and returns the port.
  Result<int> bind();
  // Answers requests until stop() is called; the requests already running are finished first.
  void run();
  // Safe from any thread, also before run() has started.
  void stop();

  const std::string& token() const { return options_.token; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT/#k=TOKEN".
  std::string address() const;

 private:
  struct Impl;
  Bridge& bridge_;
  ServeOptions options_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon
