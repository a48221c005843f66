#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.h"
#include "host/content/content.h"
#include "host/serve/server.h"
#include "tests/host/contract_answers.h"
#include "tests/tools/resident_memory.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quillon-serve-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "Documents");
    BridgeOptions options;
    options.dataDir = root_ / "data";
    options.fileScope.home = root_ / "home";
    options.fileScope.documents = root_ / "home" / "Documents";
    options.fileScope.dataDir = options.dataDir;
    bridge_ = std::make_unique<Bridge>(std::move(options));
    server_ = std::make_unique<LocalServer>(*bridge_, ServeOptions{});
    auto port = server_->bind();
    ASSERT_TRUE(port.ok());
    port_ = *port;
    thread_ = std::thread([this] { server_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // Wait until the server answers, so no test races its start.
    for (int i = 0; i < 200 && !client_->Get("/"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    server_->stop();
    if (thread_.joinable()) thread_.join();
    bridge_.reset();
    fs::remove_all(root_);
  }

  httplib::Headers tokenHeaders() const { return {{"X-Quillon-Token", server_->token()}}; }

  httplib::Result rpc(const Json& request, httplib::Headers headers) {
    return client_->Post("/rpc", headers, toJson(request), "application/json");
  }

  Json rpcResult(const std::string& method, const Json& params) {
    auto res = rpc({{"method", method}, {"params", params}}, tokenHeaders());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << method << ": " << res->body;
    auto parsed = parseJson(res->body);
    if (parsed.ok()) expectAnswerFollowsContract(method, *parsed);
    return parsed.ok() ? (*parsed)["result"] : Json();
  }

  fs::path root_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<LocalServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::thread thread_;
  int port_ = 0;
};

// A stop that arrives before the server's loop has begun (a signal right after start) must
// still end run(); otherwise the process would ignore it and keep serving.
TEST(ServeStopTest, AStopBeforeOrDuringStartEndsRun) {
  const fs::path root =
      fs::temp_directory_path() / ("quillon-serve-stop-" + std::to_string(::getpid()));
  BridgeOptions options;
  options.dataDir = root / "data";
  Bridge bridge(std::move(options));
  for (int round = 0; round < 50; ++round) {
    LocalServer server(bridge, ServeOptions{});
    ASSERT_TRUE(server.bind().ok());
    if (round % 2 == 0) server.stop();  // before run()
    std::thread stopper;
    if (round % 2 == 1) stopper = std::thread([&server] { server.stop(); });  // racing run()
    server.run();                                                             // must return
    if (stopper.joinable()) stopper.join();
  }
  fs::remove_all(root);
}

TEST_F(ServeTest, ServesTheEntryPageWithoutTokenAndWithThePolicy) {
  EXPECT_EQ(server_->address(),
            "http://127.0.0.1:" + std::to_string(port_) + "/#k=" + server_->token());
  EXPECT_EQ(server_->token().size(), 32u);
  auto res = client_->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string policy = res->get_header_value("Content-Security-Policy");
  EXPECT_EQ(policy.rfind("default-src 'self' ipc:; img-src", 0), 0u) << policy;
  EXPECT_NE(policy.find("connect-src 'self' ipc: https://*."), std::string::npos) << policy;
  EXPECT_NE(res->body.find("<title>Quillon</title>"), std::string::npos);
  // No inline script: every script element loads a file.
  for (size_t at = res->body.find("<script"); at != std::string::npos;
       at = res->body.find("<script", at + 1)) {
    const std::string tag = res->body.substr(at, res->body.find('>', at) - at);
    EXPECT_NE(tag.find(" src="), std::string::npos) << tag;
  }
  for (const char* missing : {"/nothing.js", "/../etc/passwd", "/%2e%2e/etc/passwd"}) {
    auto none = client_->Get(missing);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404) << missing;
  }
}

// The content is stored as Brotli: a browser that takes Brotli gets the stored stream as it is
// (compressing again on every request cost half a second for the main script); any other
// client gets the plain bytes. Either way the body is the file.
TEST_F(ServeTest, SendsStoredBrotliAsItIsAndPlainBytesOtherwise) {
  const ContentEntry* entry = findContent("/index.html");
  ASSERT_NE(entry, nullptr);
  auto plain = decompressContent(*entry);
  ASSERT_TRUE(plain.ok());
  client_->set_decompress(false);

  auto brotli = client_->Get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(brotli);
  EXPECT_EQ(brotli->status, 200);
  EXPECT_EQ(brotli->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(brotli->get_header_value_count("Content-Encoding"), 1u);
  EXPECT_EQ(brotli->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(brotli->body, std::string(entry->brotli));
  EXPECT_FALSE(brotli->get_header_value("Content-Security-Policy").empty());

  for (const char* accept : {"", "identity", "gzip", "br;q=0, gzip"}) {
    auto res = client_->Get("/", {{"Accept-Encoding", accept}});
    ASSERT_TRUE(res) << accept;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << accept;
    EXPECT_EQ(res->body, *plain) << accept;
  }
}

TEST_F(ServeTest, RefusesCallsWithoutTokenFromOtherHostsOrOrigins) {
  const Json request = {{"method", "listWorkspaces"}, {"params", Json::object()}};
  const std::string port = std::to_string(port_);
  struct Case {
    std::string what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Quillon-Token", std::string(32, '0')}}, 403},
      {"token prefix", {{"X-Quillon-Token", server_->token().substr(0, 31)}}, 403},
      {"foreign host",
       {{"X-Quillon-Token", server_->token()}, {"Host", "evil.example:" + port}},
       403},
      {"host without port", {{"X-Quillon-Token", server_->token()}, {"Host", "127.0.0.1"}}, 403},
      {"foreign origin",
       {{"X-Quillon-Token", server_->token()}, {"Origin", "http://evil.example"}},
       403},
      {"null origin", {{"X-Quillon-Token", server_->token()}, {"Origin", "null"}}, 403},
      {"own origin",
       {{"X-Quillon-Token", server_->token()}, {"Origin", "http://127.0.0.1:" + port}},
       200},
      {"localhost",
       {{"X-Quillon-Token", server_->token()},
        {"Host", "localhost:" + port},
        {"Origin", "http://localhost:" + port}},
       200},
  };
  for (const Case& c : cases) {
    auto res = rpc(request, c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
  }
  // The page itself on a foreign Host is refused too (a renamed address reaches nothing).
  auto page = client_->Get("/", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
}

TEST_F(ServeTest, AnswersMalformedJsonWith400) {
  auto res = client_->Post("/rpc", tokenHeaders(), "{\"method\": ", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("\"invalid-argument\""), std::string::npos) << res->body;
}

TEST_F(ServeTest, TakesARequestWithAttachedPartsByItsType) {
  const std::string note = "Patient: Nell Ashby\nDate: 2025-01-02\nPain 4/10.\n";
  const Json request = {{"method", "readArchiveFiles"},
                        {"params", {{"files", {{{"name", "a.txt"}, {"bytes", {{"attached", 0}}}}}}}},
                        {"attached", {note.size()}}};
  const std::string body = toJson(request) + "\n" + note;
  auto res = client_->Post("/rpc", tokenHeaders(), body, std::string(kAttachedPartsType).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_NE(res->body.find(R"("patientName":"Nell Ashby")"), std::string::npos) << res->body;
  // Sent as JSON, the same body is not JSON.
  res = client_->Post("/rpc", tokenHeaders(), body, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body;
}

TEST_F(ServeTest, RefusesAHundredMegabyteBodyWith413) {
  // Written by hand: a client library would try to send all 100 MB before reading.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string head =
      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Quillon-Token: " + server_->token() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(100u << 20) +
      "\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  const std::string chunk(1 << 16, 'x');
  ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
  char buffer[512] = {};
  const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
  ::close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, 12), "HTTP/1.1 413") << buffer;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes the connection (or 10 s pass without a byte).
std::string readToEnd(int fd) {
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, n);
  return all;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A request refused before its body was read left the body in the socket, where it was read
// as the next request: a page without the token could smuggle requests in, and a 300 MB body
// was buffered as one request line. The refused connection is closed after its answer now.
TEST_F(ServeTest, ARefusedRequestsBodyIsNeverReadAsTheNextRequest) {
  const std::string port = std::to_string(port_);
  const std::string inner = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
  struct Case {
    const char* what;
    std::string headers;
  };
  const Case cases[] = {
      {"no token", ""},
      {"foreign origin", "X-Quillon-Token: " + server_->token() + "\r\nOrigin: http://evil.example\r\n"},
  };
  for (const Case& c : cases) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    const std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" +
                                c.headers + "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(inner.size()) + "\r\n\r\n" + inner;
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    const std::string answer = readToEnd(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << c.what;
    EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1u) << c.what << ":\n" << answer;
  }
  // Calls that were answered normally keep their connection.
  EXPECT_EQ(rpcResult("listWorkspaces", Json::object()).is_array(), true);
}

// A server with `options` of its own on a data folder of its own, running until it goes.
class OwnServer {
 public:
  OwnServer(const std::string& name, ServeOptions options)
      : root_(fs::temp_directory_path() / ("quillon-" + name + "-" + std::to_string(::getpid()))),
        bridge_(bridgeOptions(root_)),
        server_(bridge_, std::move(options)),
        port_(*server_.bind()),
        thread_([this] { server_.run(); }) {}
  ~OwnServer() {
    server_.stop();
    thread_.join();
    fs::remove_all(root_);
  }
  int port() const { return port_; }
  const std::string& token() const { return server_.token(); }

 private:
  static BridgeOptions bridgeOptions(const fs::path& root) {
    BridgeOptions options;
    options.dataDir = root / "data";
    return options;
  }
  fs::path root_;
  Bridge bridge_;
  LocalServer server_;
  int port_;
  std::thread thread_;
};

// A chunked body has no length to refuse up front; it passed the payload limit unchecked
// (200 MB took 1.5 GB). It is stopped where it passes the limit, with 413.
TEST(ServeLimitsTest, AChunkedBodyPastTheLimitIsRefusedWith413) {
  ServeOptions serve;
  serve.maxBodyBytes = 1u << 20;
  const OwnServer server("chunked", serve);
  const int port = server.port();
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  std::string request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nX-Quillon-Token: " + server.token() +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  for (int i = 0; i < 20; ++i) request += chunk;  // 1.25 MB
  request += "0\r\n\r\n";
  std::thread writer([&] { ::send(fd, request.data(), request.size(), MSG_NOSIGNAL); });
  const std::string answer = readToEnd(fd);
  writer.join();
  ::close(fd);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer.substr(0, 200);
}

// More than 256 slow connections (a byte now and then, never a whole request) once held every
// worker, and no real request was answered until they gave up. With a thousand of them open,
// a page and a call are still answered, and a stop still ends the server.
TEST_F(ServeTest, AThousandSlowConnectionsDoNotStarveRealRequests) {
  std::vector<int> slow;
  const std::string start = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (int i = 0; i < 1000; ++i) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0) << i;
    ::send(fd, start.data(), 5, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    for (size_t at = 5; trickling && at < start.size(); ++at) {
      for (int fd : slow) ::send(fd, &start[at], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  // A real client gives up after a few seconds; the slow ones would hold it far longer. Under
  // a loaded machine the server may shed the client's fresh connection along with the slow
  // ones before its request arrives; a browser then opens another, and so does this client.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(3, 0);
  client.set_read_timeout(3, 0);
  auto page = client.Get("/");
  for (int retry = 0; retry < 2 && !page; ++retry) page = client.Get("/");
  EXPECT_TRUE(page && page->status == 200) << (page ? "" : httplib::to_string(page.error()));
  auto call = client.Post("/rpc", tokenHeaders(), R"({"method":"listWorkspaces"})",
                          "application/json");
  for (int retry = 0; retry < 2 && !call; ++retry) {
    call = client.Post("/rpc", tokenHeaders(), R"({"method":"listWorkspaces"})",
                       "application/json");
  }
  EXPECT_TRUE(call && call->status == 200) << (call ? "" : httplib::to_string(call.error()));
  trickling = false;
  trickle.join();
  for (int fd : slow) ::close(fd);
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Eight posts of 60 MB without the token took the server to 512 MB, and 64 chunked ones to
// 3.5 GB: a request to another path was read whole before its 404. Whether a request is taken
// is decided from its head now, and a refused one's body is discarded as it arrives. With eight
// in flight the server stays small and a real call is answered meanwhile.
TEST_F(ServeTest, TheBodiesOfRefusedRequestsAreDiscardedNeverStored) {
  if (!testing::resetPeakResident()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
  const size_t before = testing::peakResidentBytes();
  const std::string port = std::to_string(port_);
  const std::string data(size_t{1} << 16, 'x');
  const std::string chunk = "10000\r\n" + data + "\r\n";
  std::atomic<int> started{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 8; ++i) {
    posters.emplace_back([&, i] {
      const int fd = connectTo(port_);
      if (fd < 0) return;
      const bool chunked = i % 4 == 3;
      const std::string head = std::string("POST ") + (i % 2 ? "/upload" : "/rpc") +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                               "\r\nContent-Type: application/json\r\n" +
                               (chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n")
                                        : "Content-Length: " + std::to_string(60u << 20) + "\r\n\r\n");
      ++started;
      bool open = sendAll(fd, head);
      for (int sent = 0; open && sent < 960; ++sent) open = sendAll(fd, chunked ? chunk : data);
      ::close(fd);
    });
  }
  while (started.load() < 8) std::this_thread::yield();
  EXPECT_TRUE(rpcResult("listWorkspaces", Json::object()).is_array());
  for (std::thread& poster : posters) poster.join();
  EXPECT_LT(testing::peakResidentBytes(), before + (size_t{64} << 20));
}

// Each case is refused from its head, before its body (which never comes here) would be read.
TEST_F(ServeTest, RequestsThatWillBeRefusedAreRefusedFromTheirHead) {
  const std::string port = std::to_string(port_);
  const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
  const std::string token = "X-Quillon-Token: " + server_->token() + "\r\n";
  const std::string large = "Content-Length: " + std::to_string(60u << 20) + "\r\n";
  const struct {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      {"a post elsewhere", "POST /upload HTTP/1.1\r\n" + host + large, "HTTP/1.1 405"},
      {"a put to /rpc", "PUT /rpc HTTP/1.1\r\n" + host + token + large, "HTTP/1.1 405"},
      {"a GET with a body", "GET / HTTP/1.1\r\n" + host + large, "HTTP/1.1 400"},
      {"a call too large", "POST /rpc HTTP/1.1\r\n" + host + token + "Content-Length: " +
                               std::to_string(65u << 20) + "\r\n", "HTTP/1.1 413"},
      {"a call without the token that asks first",
       "POST /rpc HTTP/1.1\r\n" + host + large + "Expect: 100-continue\r\n", "HTTP/1.1 403"},
      {"a head past its budget",
       "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(100'000, 'x') + "\r\n",
       "HTTP/1.1 431"},
  };
  for (const auto& c : cases) {
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, c.head + "\r\n")) << c.what;
    const std::string answer = readToEnd(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, 12), c.status) << c.what << ":\n" << answer.substr(0, 300);
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what;
  }
}

// Eight 63 MB bodies with the token were held at once (934 MB). The bodies of the calls taken
// share one allowance, each reserving all of its body before a byte is read: a call that finds
// no room (here it may not wait) is refused with 503, and room given back is taken again.
TEST(ServeLimitsTest, TheBodiesOfCallsInFlightShareOneAllowance) {
  ServeOptions serve;
  serve.maxBodyBytes = 1u << 20;
  serve.maxBodyBytesInFlight = 2u << 20;
  serve.bodyWait = std::chrono::milliseconds(0);
  const OwnServer server("allowance", serve);
  const int port = server.port();

  // A whole call padded with spaces to the largest body.
  std::string call = R"({"method":"listWorkspaces"})";
  call.resize(1u << 20, ' ');
  const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nX-Quillon-Token: " + server.token() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(call.size()) + "\r\nConnection: close\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) {
    fds.push_back(connectTo(port));
    ASSERT_GE(fds.back(), 0);
    ASSERT_TRUE(sendAll(fds.back(), head + call.substr(0, call.size() / 2)));
  }
  // Two bodies fill the allowance; whichever call came third is answered at once.
  std::vector<pollfd> waiting;
  for (int fd : fds) waiting.push_back({fd, POLLIN, 0});
  ASSERT_EQ(::poll(waiting.data(), waiting.size(), 20'000), 1);
  int refusedAt = -1;
  for (int i = 0; i < 3; ++i) {
    if (waiting[i].revents & POLLIN) refusedAt = i;
  }
  ASSERT_GE(refusedAt, 0);
  EXPECT_EQ(readToEnd(fds[refusedAt]).substr(0, 12), "HTTP/1.1 503");
  for (int i = 0; i < 3; ++i) {
    if (i == refusedAt) continue;
    ASSERT_TRUE(sendAll(fds[i], call.substr(call.size() / 2)));
    EXPECT_EQ(readToEnd(fds[i]).substr(0, 12), "HTTP/1.1 200") << i;
  }
  for (int fd : fds) ::close(fd);
  // The room is back.
  const int again = connectTo(port);
  ASSERT_TRUE(sendAll(again, head + call));
  EXPECT_EQ(readToEnd(again).substr(0, 12), "HTTP/1.1 200");
  ::close(again);
}

// 600 connections that asked for a script again and again without reading the answers held
// the workers (258 threads), and a normal call waited 17 s. A connection whose answers are not
// being read is now shed like one that sends too slowly, and real requests are answered.
TEST_F(ServeTest, ConnectionsThatNeverReadTheirAnswersAreShed) {
  const ContentEntry* largest = nullptr;
  for (const ContentEntry& entry : contentTable()) {
    if (largest == nullptr || entry.size > largest->size) largest = &entry;
  }
  ASSERT_NE(largest, nullptr);
  // Enough answers to fill both ends' socket buffers many times over.
  const size_t repeats = std::max<size_t>(32, (size_t{16} << 20) / std::max<size_t>(largest->size, 1));
  std::string requests;
  const std::string one = "GET " + std::string(largest->path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port_) + "\r\nAccept-Encoding: identity\r\n\r\n";
  for (size_t i = 0; i < repeats; ++i) requests += one;
  std::vector<int> readers;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
    ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    readers.push_back(fd);
  }
  // As in the test of slow senders: a real client gives up after a few seconds, and may have
  // its fresh connection shed along with the others once before it is served.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(3, 0);
  client.set_read_timeout(3, 0);
  auto call = client.Post("/rpc", tokenHeaders(), R"({"method":"listWorkspaces"})", "application/json");
  for (int retry = 0; retry < 2 && !call; ++retry) {
    call = client.Post("/rpc", tokenHeaders(), R"({"method":"listWorkspaces"})", "application/json");
  }
  EXPECT_TRUE(call && call->status == 200) << (call ? "" : httplib::to_string(call.error()));
  for (int fd : readers) ::close(fd);
}

TEST_F(ServeTest, ConcurrentCallsOnOneWorkspaceLeaveEveryChainIntact) {
  const std::string ws = rpcResult("openSyntheticWorkspace", Json::object())["workspace"]["id"];
  const std::string patientId = rpcResult("all", {{"wsId", ws}, {"store", "patients"}})[0]["id"];
  std::vector<std::string> visits;
  for (int i = 0; i < 4; ++i) {
    visits.push_back(rpcResult(
        "createVisit", {{"wsId", ws}, {"patientId", patientId}, {"actor", "Dr Test"}})["id"]);
  }
  // 200 callers at once, far more than the server has workers. Half of them keep their
  // connection open after the answer, as a browser does, so idle connections sit beside the
  // ones still waiting for their turn: no caller may be dropped or left unanswered.
  constexpr int kCallers = 200;
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::unique_ptr<httplib::Client>> kept(kCallers);
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
      // Every append is a synced commit taken in turn; the last caller may wait a while.
      client->set_read_timeout(120, 0);
      client->set_keep_alive(c % 2 == 0);
      const std::string& visit = visits[c % visits.size()];
      Json params = {{"wsId", ws}, {"visitId", visit}, {"actor", "Dr Test"}};
      if (c % 2 == 0) params["transcript"] = "call " + std::to_string(c);
      const Json request = {{"method", c % 2 ? "recordCopied" : "recordTranscribed"},
                            {"params", std::move(params)}};
      ++ready;
      while (!go.load()) std::this_thread::yield();
      auto res = client->Post("/rpc", tokenHeaders(), toJson(request), "application/json");
      if (res && res->status == 200) {
        ++answered;
      } else {
        ADD_FAILURE() << "caller " << c << ": "
                      << (res ? res->body : httplib::to_string(res.error()));
      }
      kept[c] = std::move(client);
    });
  }
  while (ready.load() < kCallers) std::this_thread::yield();
  go = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), kCallers);
  for (const std::string& visit : visits) {
    const Json entries = rpcResult("listAuditEntries", {{"wsId", ws}, {"noteId", visit}});
    EXPECT_EQ(entries.size(), 1u + kCallers / visits.size()) << visit;
    for (size_t seq = 0; seq < entries.size(); ++seq) EXPECT_EQ(entries[seq]["seq"], seq);
    EXPECT_EQ(rpcResult("verifyChain", {{"wsId", ws}, {"noteId", visit}}), Json({{"ok", true}}));
  }
}

}  // namespace
}  // namespace quillon
