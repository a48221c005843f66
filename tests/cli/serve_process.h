// A `quillon serve` program run by a test: started on its own data folder with no display,
// spoken to over its bridge (HTTP on loopback, with the token of its address line), and
// killed when the test is done with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.h"

namespace quillon::cli_test {

// One HTTP/1.1 exchange on a fresh connection; returns the whole answer, or nothing when the
// program does not answer.
inline std::string httpExchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

inline std::string rpcRequest(int port, const std::string& token, const std::string& body) {
  return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Quillon-Token: " + token +
         "\r\nConnection: close\r\nContent-Type: "
         "application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ServeProcess {
 public:
  ServeProcess() = default;
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() { kill(); }

  // Starts quillon with `args` (for instance {"serve", "--data-dir", D}), its standard error
  // going to `errorFile`, and reads up to its address line. Returns what went wrong, or an
  // empty text once it answers.
  std::string start(std::vector<std::string> args, const std::filesystem::path& errorFile) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (std::freopen(errorFile.c_str(), "w", stderr) == nullptr) ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv = {const_cast<char*>(QUILLON_BINARY)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(QUILLON_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    pollfd poller{out[0], POLLIN, 0};
    static const std::regex kAddress(
        R"((^|\n)Quillon is running at http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]{32})\n)");
    std::smatch match;
    while (!std::regex_search(printed, match, kAddress) && ::poll(&poller, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      printed.append(buffer, n);
    }
    ::close(out[0]);
    if (!std::regex_search(printed, match, kAddress)) return "no address line: " + printed;
    port_ = std::stoi(match[2]);
    token_ = match[3];
    return {};
  }

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // One bridge call: the HTTP status ("200", "403", …) and the answer's body.
  std::pair<std::string, std::string> rpc(const Json& request) const {
    const std::string answer = httpExchange(port_, rpcRequest(port_, token_, toJson(request)));
    if (answer.size() < 12) return {"", answer};
    const size_t body = answer.find("\r\n\r\n");
    return {answer.substr(9, 3),
            body == std::string::npos ? std::string() : answer.substr(body + 4)};
  }

  // The bridge call's result, or a null Json when the call failed (with the answer in `why`).
  Json call(const std::string& method, const Json& params, std::string* why = nullptr) const {
    const auto [status, body] = rpc({{"method", method}, {"params", params}});
    auto parsed = parseJson(body);
    if (status != "200" || !parsed.ok() || !parsed->contains("result")) {
      if (why != nullptr) *why = status + " " + body;
      return Json();
    }
    return (*parsed)["result"];
  }

  // Sends `signal` and waits for the program; returns its wait status.
  int stop(int signal) {
    if (pid_ <= 0) return 0;
    int status = 0;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void kill() { (void)stop(SIGKILL); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace quillon::cli_test
