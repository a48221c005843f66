#include "host/serve/server.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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

namespace {

using Clock = std::chrono::steady_clock;

class BudgetedStream;

// One open connection, as the budget sees it.
struct Connection {
  int fd = -1;
  enum class State { kWaiting, kReading, kAnswering } state = State::kWaiting;
  Clock::time_point since;    // when the current state began
  bool shed = false;          // closed by the budget or by a stop
  bool stalled = false;       // an answer waits for the client to read what was sent
  Clock::time_point stalledSince;
  // The fields below belong to the worker serving the connection.
  BudgetedStream* stream = nullptr;
  bool bodyRead = false;      // the current request's body reached its handler
  bool errorAnswer = false;   // the current request was answered 4xx/5xx
  bool overBudget = false;    // the current request ran past its byte budget
  size_t bodyReserved = 0;    // bytes of the shared body allowance the current request holds
};

// The connection this worker thread is serving, for the handlers to mark.
thread_local Connection* currentConnection = nullptr;

// The body bytes of every request being received, together: each request reserves the whole of
// its body before a byte of it is read (a chunked one, the most a body may be), so no request
// holds part of the allowance while it waits for the rest, and a few large bodies at once cannot
// add up to more than the allowance however many connections send them.
class BodyAllowance {
 public:
  explicit BodyAllowance(size_t bytes) : bytes_(bytes) {}

  // Reserves `bytes`, waiting until `until` for others to give room back; false when there was
  // none by then (or `bytes` is more than the whole allowance).
  bool reserve(size_t bytes, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (bytes > bytes_) return false;
    if (!room_.wait_until(lock, until, [&] { return inUse_ + bytes <= bytes_; })) return false;
    inUse_ += bytes;
    return true;
  }

  void release(size_t bytes) {
    if (bytes == 0) return;
    {
      std::lock_guard lock(mutex_);
      inUse_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  const size_t bytes_;
  size_t inUse_ = 0;
  std::mutex mutex_;
  std::condition_variable room_;
};

// A request from a real client arrives on loopback in well under this; a connection still
// short of its request after it is slow (or idle) and is the first to go when there are too
// many.
constexpr auto kSlowAfter = std::chrono::milliseconds(300);

class ConnectionBudget {
 public:
  explicit ConnectionBudget(size_t max) : max_(max) {}

  // Registers `fd`; when that makes too many, closes the oldest connection that is idle or
  // slow. A connection being answered, or one whose request is still arriving at a normal
  // pace, is never closed.
  std::list<Connection>::iterator enter(int fd) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    open_.push_back({fd, Connection::State::kWaiting, now});
    auto self = std::prev(open_.end());
    trimLocked(now, &*self);
    return self;
  }

  // Sheds while there are too many. Called by waiting workers too: connections that were all
  // young when the last one entered may since have become slow, with no new one to notice.
  void trim() {
    std::lock_guard lock(mutex_);
    trimLocked(Clock::now(), nullptr);
  }

  void leave(std::list<Connection>::iterator c) {
    std::lock_guard lock(mutex_);
    open_.erase(c);
  }

  // Moves `c` to `state`; false when the connection has been shed meanwhile.
  bool set(Connection& c, Connection::State state) {
    std::lock_guard lock(mutex_);
    c.state = state;
    c.since = Clock::now();
    return !c.shed;
  }

  // An answer of `c` waits (or no longer waits) for its client to read what was sent before: a
  // client that never reads is as slow as one that never sends.
  void setStalled(Connection& c, bool stalled) {
    std::lock_guard lock(mutex_);
    c.stalled = stalled;
    c.stalledSince = Clock::now();
  }

  // At a stop: every connection not being answered ends now instead of at its timeout.
  void shedIdle() {
    std::lock_guard lock(mutex_);
    for (Connection& c : open_) {
      if (c.state != Connection::State::kAnswering && !c.shed) shedLocked(c);
    }
  }

 private:
  void trimLocked(Clock::time_point now, const Connection* spare) {
    size_t live = 0;
    for (const Connection& c : open_) live += c.shed ? 0 : 1;
    for (auto it = open_.begin(); live > max_ && it != open_.end(); ++it) {
      if (&*it == spare || it->shed) continue;
      const bool slow = (it->state == Connection::State::kWaiting && !requestArriving(it->fd)) ||
                        (it->state == Connection::State::kReading && now - it->since > kSlowAfter) ||
                        (it->stalled && now - it->stalledSince > kSlowAfter);
      if (slow) {
        shedLocked(*it);
        --live;
      }
    }
  }

  // A waiting connection with bytes in its socket holds a request its worker has not begun to
  // read yet: shedding it would drop a caller that did nothing wrong. (One that then stalls
  // mid-request becomes slow while it is read.)
  static bool requestArriving(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  // Shutting the socket down wakes its worker from poll at once; the worker closes it.
  static void shedLocked(Connection& c) {
    c.shed = true;
    ::shutdown(c.fd, SHUT_RDWR);
  }

  const size_t max_;
  std::mutex mutex_;
  std::list<Connection> open_;
};

// A socket stream that keeps one request to a deadline and a byte budget. The library's own
// stream waits `read timeout` per read, so a client sending a byte every few seconds could
// hold a connection forever, and it counts no bytes of a chunked body. A request starts with a
// budget for its head only; its body is allowed once the request has been admitted.
class BudgetedStream final : public httplib::Stream {
 public:
  BudgetedStream(int fd, Connection& connection, ConnectionBudget& budget)
      : fd_(fd), connection_(connection), budget_set_(budget) {}

  void startRequest(Clock::time_point deadline, size_t bytes) {
    deadline_ = deadline;
    budget_ = bytes;
  }
  void allowMore(size_t bytes) { budget_ += bytes; }
  void extendDeadline(Clock::duration by) { deadline_ += by; }

  // Waits up to `timeout` for the next request to begin.
  bool waitForRequest(std::chrono::milliseconds timeout) const {
    return pos_ < len_ || waitReadable(Clock::now() + timeout);
  }

  bool is_readable() const override {
    return pos_ < len_ || waitReadable(std::min(deadline_, Clock::now() + std::chrono::seconds(5)));
  }

  bool is_writable() const override { return waitWritable(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= len_) {
      if (budget_ == 0) {
        connection_.overBudget = true;
        return -1;
      }
      if (!is_readable()) return -1;
      const ssize_t n = ::recv(fd_, buffer_, std::min(sizeof buffer_, budget_), 0);
      if (n <= 0) return n;
      budget_ -= static_cast<size_t>(n);
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - pos_);
    std::copy_n(buffer_ + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!waitWritable()) return -1;
    // Never blocking in send itself: a client that stops reading mid-answer would hold it.
    const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Waits in short slices, trimming the connections between them.
  bool waitReadable(Clock::time_point until) const {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      if (pollFor(POLLIN, static_cast<int>(std::min<long long>(left, 100)))) return true;
      budget_set_.trim();
    }
  }

  // Waits up to 5 s for room to send, in short slices; while it waits the connection counts as
  // slow, and when there are too many connections it may be shed.
  bool waitWritable() const {
    if (pollFor(POLLOUT, 0)) return true;
    budget_set_.setStalled(connection_, true);
    const auto until = Clock::now() + std::chrono::seconds(5);
    bool writable = false;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      if (pollFor(POLLOUT, static_cast<int>(std::min<long long>(left, 100)))) {
        writable = true;
        break;
      }
      budget_set_.trim();
    }
    budget_set_.setStalled(connection_, false);
    return writable;
  }

  bool pollFor(short events, int milliseconds) const {
    pollfd p{fd_, events, 0};
    int r;
    do {
      r = ::poll(&p, 1, milliseconds);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP)) != 0;
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    char text[INET_ADDRSTRLEN] = "";
    if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0 && addr.sin_family == AF_INET) {
      inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
      port = ntohs(addr.sin_port);
    }
    ip = text;
  }

  const int fd_;
  Connection& connection_;
  ConnectionBudget& budget_set_;
  Clock::time_point deadline_;
  size_t budget_ = 0;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// The library's server with its connection loop replaced by one that keeps the budgets above.
class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(const ServeOptions& options)
      : budget(options.maxConnections),
        bodies(options.maxBodyBytesInFlight),
        requestTimeout(options.requestReadTimeoutSeconds),
        headBytes(options.maxHeadBytes) {}

  ConnectionBudget budget;
  BodyAllowance bodies;

 private:
  bool process_and_close_socket(socket_t sock) override {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto self = budget.enter(sock);
    Connection& connection = *self;
    currentConnection = &connection;
    BudgetedStream stream(sock, connection, budget);
    connection.stream = &stream;
    bool lingering = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!is_running() || !budget.set(connection, Connection::State::kWaiting)) break;
      if (!stream.waitForRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      if (!budget.set(connection, Connection::State::kReading)) break;
      stream.startRequest(Clock::now() + requestTimeout, headBytes);
      connection.bodyRead = connection.errorAnswer = connection.overBudget = false;
      bool closed = false;
      const bool last = left == 1 || !is_running();
      const bool processed = process_request(stream, last, closed, nullptr);
      bodies.release(std::exchange(connection.bodyReserved, 0));
      if (!processed) break;
      if (closed) break;
      // An error answer given before the body was read leaves that body in the socket, where
      // it would be taken for the next request.
      if (connection.errorAnswer && !connection.bodyRead) {
        lingering = true;
        break;
      }
    }
    currentConnection = nullptr;
    budget.leave(self);
    if (lingering) discardRest(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  // Ends the connection politely: no more answers, and what the client still sends is read and
  // dropped for a short while (closing on unread bytes resets the connection, and the client
  // may lose the answer).
  static void discardRest(int sock) {
    ::shutdown(sock, SHUT_WR);
    char scrap[16384];
    size_t budget = 4u << 20;
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (budget > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::recv(sock, scrap, std::min(sizeof scrap, budget), 0);
      if (n <= 0) break;
      budget -= static_cast<size_t>(n);
    }
  }

  const std::chrono::seconds requestTimeout;
  const size_t headBytes;
};

}  // namespace

struct LocalServer::Impl {
  explicit Impl(const ServeOptions& options) : server(options) {}
  GuardedServer server;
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

// The content's bytes for a client that does not take Brotli, decompressed once per file and
// kept (all of it is under a megabyte). Decompressing for every request gave each one a copy of
// its file: a few hundred connections asking for the main script again and again kept every
// worker busy in the allocator, and a real call waited behind them.
Result<std::shared_ptr<const std::string>> plainContent(const ContentEntry& entry) {
  static std::mutex mutex;
  static std::map<const ContentEntry*, std::shared_ptr<const std::string>> kept;
  std::lock_guard lock(mutex);
  auto& bytes = kept[&entry];
  if (!bytes) {
    QUILLON_TRY(plain, decompressContent(entry));
    bytes = std::make_shared<const std::string>(std::move(plain));
  }
  return bytes;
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

// Whether a request goes on, judged from its head alone, so that the body of a request the
// server refuses is never read: the content takes GET and HEAD without a body; /rpc takes a POST
// from this server's own page carrying the token, with a body within the limit. Anything else
// is refused into `res`. For an admitted request, the body bytes it may send: its Content-Length,
// the limit for a chunked body, 0 for none.
std::optional<size_t> admit(const httplib::Request& req, httplib::Response& res, int port,
                            const ServeOptions& options) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  const std::string host = req.get_header_value("Host");
  if (host != self && host != "localhost:" + std::to_string(port)) {
    refuse(res, 403, "permission-denied", "this server answers only " + self);
    return std::nullopt;
  }
  size_t body = 0;
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    const auto parsed = std::from_chars(length.data(), length.data() + length.size(), body);
    if (parsed.ec != std::errc() || parsed.ptr != length.data() + length.size()) {
      refuse(res, 400, "invalid-argument", "the request's Content-Length is not a length");
      return std::nullopt;
    }
  } else if (req.has_header("Transfer-Encoding")) {
    body = options.maxBodyBytes;
  }
  if (req.path != "/rpc") {
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      refuse(res, 405, "method-not-allowed", "this address answers GET and HEAD only");
      return std::nullopt;
    }
    if (body > 0) {
      refuse(res, 400, "invalid-argument", "a GET or HEAD request carries no body");
      return std::nullopt;
    }
    return body;
  }
  if (req.method != "POST") {
    res.set_header("Allow", "POST");
    refuse(res, 405, "method-not-allowed", "/rpc takes POST only");
    return std::nullopt;
  }
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://" + self && origin != "http://localhost:" + std::to_string(port)) {
      refuse(res, 403, "permission-denied", "requests from other sites are refused");
      return std::nullopt;
    }
  }
  if (!sameText(req.get_header_value("X-Quillon-Token"), options.token)) {
    refuse(res, 403, "permission-denied", "a missing or wrong token");
    return std::nullopt;
  }
  if (body > options.maxBodyBytes) {
    refuse(res, 413, "payload-too-large", "the request body is too large");
    return std::nullopt;
  }
  return body;
}

}  // namespace

LocalServer::LocalServer(Bridge& bridge, ServeOptions options)
    : bridge_(bridge), options_(std::move(options)) {
  if (options_.token.empty()) options_.token = newToken();
  impl_ = std::make_unique<Impl>(options_);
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

  // The expectation of a client that asks before sending its body is answered from the head
  // alone: a request that would be refused is refused there, and its body never comes.
  server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return admit(req, res, port_, options_) ? 100 : res.status;
  });

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<size_t> body = admit(req, res, port_, options_);
    if (!body) return httplib::Server::HandlerResponse::Handled;
    Connection* connection = currentConnection;
    if (*body == 0 || connection == nullptr) return httplib::Server::HandlerResponse::Unhandled;
    // Waiting for room is the server's doing, not a slow client's: the connection is not shed
    // meanwhile, and its request deadline moves by the time waited.
    auto& guarded = impl_->server;
    guarded.budget.set(*connection, Connection::State::kAnswering);
    const auto began = Clock::now();
    const bool reserved = guarded.bodies.reserve(*body, began + options_.bodyWait);
    guarded.budget.set(*connection, Connection::State::kReading);
    connection->stream->extendDeadline(Clock::now() - began);
    if (!reserved) {
      res.set_header("Retry-After", "2");
      refuse(res, 503, "unavailable",
             "Quillon is receiving other large requests; try again in a moment.");
      return httplib::Server::HandlerResponse::Handled;
    }
    connection->bodyReserved = *body;
    // A chunked body's framing comes on top of its bytes.
    const bool chunked = !req.has_header("Content-Length");
    connection->stream->allowMore(*body + (chunked ? size_t{256} << 10 : 0));
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/rpc", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& read) {
    Connection* connection = currentConnection;
    // The body is read into room reserved for all of it, not grown by doubling.
    std::string body;
    const size_t limit = connection != nullptr ? connection->bodyReserved : options_.maxBodyBytes;
    if (req.has_header("Content-Length")) body.reserve(limit);
    const bool whole = read([&](const char* data, size_t length) {
      // A chunked body may run past what it reserved; it stops there.
      if (length > limit - body.size()) {
        if (connection != nullptr) connection->overBudget = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (!whole) {
      if (connection != nullptr && connection->overBudget) {
        refuse(res, 413, "payload-too-large", "the request body is too large");
      } else {
        refuse(res, 400, "invalid-argument", "the request body did not arrive whole");
      }
      return;
    }
    if (connection) {
      connection->bodyRead = true;
      impl_->server.budget.set(*connection, Connection::State::kAnswering);
    }
    RpcReply reply = bridge_.handle(body, req.get_header_value("Content-Type"));
    res.status = reply.status;
    // Sent as it is: compressing on loopback costs far more time than it saves (see below).
    auto answer = std::make_shared<const std::string>(std::move(reply.body));
    res.set_content_provider(answer->size(), "application/json",
                             [answer](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(answer->data() + offset, length);
                             });
  });

  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Writing the answer may take a while for a slow reader; it is not a slow request.
    if (Connection* connection = currentConnection)
      impl_->server.budget.set(*connection, Connection::State::kAnswering);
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
      auto bytes = plainContent(*entry);
      if (!bytes.ok()) {
        refuse(res, 500, "internal", bytes.error().message);
        return;
      }
      owned = std::move(*bytes);
      body = *owned;
    }
    res.set_content_provider(body.size(), std::string(type),
                             [owned, body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, length);
                             });
  });

  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (Connection* connection = currentConnection) {
      connection->errorAnswer = true;
      // A chunked body has no length to check up front; it is stopped where it passes the
      // budget, which the library reports as a malformed request. Before a body was allowed,
      // the budget was the head's.
      if (connection->overBudget) {
        res.status = connection->bodyReserved > 0 ? 413 : 431;
        res.body.clear();
      }
    }
    if (res.body.empty() && res.status == 413) {
      refuse(res, 413, "payload-too-large", "the request body is too large");
    } else if (res.body.empty() && res.status == 431) {
      refuse(res, 431, "invalid-argument", "the request head is too large");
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
  impl_->server.budget.shedIdle();
}

std::string LocalServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#k=" + options_.token;
}

}  // namespace quillon
