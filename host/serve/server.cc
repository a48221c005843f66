#include "host/serve/server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "host/content/content.h"
#include "host/serve/worker_pool.h"

namespace quillon {

std::string newToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without secure random bytes a token would be guessable; there is no safe way on.
    std::abort();
  }
  static const char* kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

struct LocalServer::Impl {
  httplib::Server server;
  // The library's stop() does nothing until its accept loop has begun, so a stop that comes
  // in between (a signal right after start) would be lost. Each side raises its own flag and
  // then looks at the other's: whichever comes second sees the first.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> runEntered{false};
  std::atomic<bool> runReturned{false};
};

namespace {

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The library's own choice, SO_REUSEPORT, would let another program of the same user bind our
// port beside us and take a share of the connections, tokens included.
void reuseAddressOnly(int fd) {
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void refuse(httplib::Response& res, int status, std::string_view code, std::string_view message) {
  Json body = {{"error", {{"code", code}, {"message", message}}}};
  res.status = status;
  res.set_content(toJson(body), "application/json");
}

// "br" among the codings of an Accept-Encoding value, unless refused with a weight of 0.
bool acceptsBrotli(std::string_view accept) {
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  while (!accept.empty()) {
    const size_t comma = accept.find(',');
    std::string_view item = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    const size_t semicolon = item.find(';');
    if (trim(item.substr(0, semicolon)) != "br") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view weight = trim(item.substr(semicolon + 1));
    if (!weight.starts_with("q=")) return true;
    weight = trim(weight.substr(2));
    return weight.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

}  // namespace

LocalServer::LocalServer(Bridge& bridge, ServeOptions options)
    : bridge_(bridge), options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  if (options_.token.empty()) options_.token = newToken();
  auto& server = impl_->server;
  // Each open connection holds a worker until it closes, idle keep-alive time included, so the
  // pool grows with the connections instead of making new ones wait behind idle ones.
  server.new_task_queue = [] { return new WorkerPool(); };
  // A page reuses its few connections for a burst of calls; an idle one is let go soon, since
  // it holds a thread while it waits.
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(2);
  // Answers are written in pieces; without this, delayed acknowledgements add ~40 ms to
  // every loopback round trip.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(options_.maxBodyBytes);

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string port = std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      refuse(res, 403, "permission-denied", "this server answers only 127.0.0.1:" + port);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path != "/rpc") return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        refuse(res, 403, "permission-denied", "requests from other sites are refused");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (!sameText(req.get_header_value("X-Quillon-Token"), options_.token)) {
      refuse(res, 403, "permission-denied", "a missing or wrong token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/rpc", [this](const httplib::Request& req, httplib::Response& res) {
    RpcReply reply = bridge_.handle(req.body);
    res.status = reply.status;
    // Sent as it is: compressing on loopback costs far more time than it saves (see below).
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    res.set_content_provider(body->size(), "application/json",
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, length);
                             });
  });

  server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const auto key = contentKey(req.path);
    const ContentEntry* entry = key ? findContent(*key) : nullptr;
    if (!entry) {
      res.status = 404;
      res.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    const std::string_view type = contentTypeFor(entry->path);
    if (type.starts_with("text/html")) {
      res.set_header("Content-Security-Policy", contentSecurityPolicy());
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Vary", "Accept-Encoding");
    // httplib compresses any `set_content` body of a text type on the fly, at Brotli's highest
    // quality: about half a second for the main script, on every request. A content provider
    // of known length is sent as it is, so the stored Brotli stream goes out unchanged to a
    // browser that accepts it, and decompressed bytes go out uncompressed otherwise.
    std::shared_ptr<const std::string> owned;
    std::string_view body = entry->brotli;
    if (acceptsBrotli(req.get_header_value("Accept-Encoding"))) {
      res.set_header("Content-Encoding", "br");
    } else {
      auto bytes = decompressContent(*entry);
      if (!bytes.ok()) {
        refuse(res, 500, "internal", bytes.error().message);
        return;
      }
      owned = std::make_shared<const std::string>(std::move(*bytes));
      body = *owned;
    }
    res.set_content_provider(body.size(), std::string(type),
                             [owned, body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, length);
                             });
  });

  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 413) {
      refuse(res, 413, "payload-too-large", "the request body is too large");
    }
  });
}

LocalServer::~LocalServer() { stop(); }

Result<int> LocalServer::bind() {
  auto& server = impl_->server;
  int listenFd = -1;
  server.set_socket_options([&listenFd](int fd) {
    reuseAddressOnly(fd);
    listenFd = fd;
  });
  if (options_.port == 0) {
    port_ = server.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  server.set_socket_options(reuseAddressOnly);
  if (port_ < 0) {
    port_ = 0;
    return Error{ErrorCode::kUnavailable,
                 "cannot listen on 127.0.0.1:" + std::to_string(options_.port)};
  }
  // The library listens with a backlog of 5. A page that opens many connections at once
  // overflows that: the kernel drops the surplus handshakes and the clients see their
  // connections reset. Listening again on the bound socket only enlarges the queue.
  int listening = 0;
  socklen_t size = sizeof listening;
  if (listenFd >= 0 && getsockopt(listenFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
      listening) {
    ::listen(listenFd, SOMAXCONN);
  }
  return port_;
}

void LocalServer::run() {
  impl_->runEntered = true;
  if (!impl_->stopRequested) impl_->server.listen_after_bind();
  impl_->runReturned = true;
}

void LocalServer::stop() {
  impl_->stopRequested = true;
  if (impl_->runEntered) {
    // run() has begun and has not seen the request: wait until its loop is there to be stopped.
    while (!impl_->server.is_running() && !impl_->runReturned) std::this_thread::yield();
  }
  impl_->server.stop();
}

std::string LocalServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#k=" + options_.token;
}

}  // namespace quillon
