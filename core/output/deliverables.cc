#include "core/output/deliverables.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "core/common/printable.h"
#include "core/common/utf8.h"

extern char** environ;

namespace quillon {
namespace fs = std::filesystem;

namespace {

bool isUnsafe(char32_t cp) {
  switch (cp) {
    case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>':
    case U'|':
      return true;
    default:
      return cp < 0x20 || cp == 0x7F;
  }
}

std::string replaceUnsafeRuns(std::string_view text) {
  const std::string valid = sanitizeUtf8(text);
  std::string out;
  out.reserve(valid.size());
  bool in_run = false;
  for (size_t i = 0; i < valid.size();) {
    size_t length = 1;
    const char32_t cp = decodeAt(valid, i, &length);
    if (isHiddenFormatCharacter(cp)) {
      // Shown as nothing, so dropped: a right-to-left override would make a name display as
      // another file type.
    } else if (isUnsafe(cp)) {
      if (!in_run) out.push_back('-');
      in_run = true;
    } else {
      out.append(valid, i, length);
      in_run = false;
    }
    i += length;
  }
  return out;
}

std::string cutToBytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Step back to the start of the code point that would be split.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// "." and ".." would climb the tree, and a part of dots only is as good as empty.
std::string notOnlyDots(std::string part) {
  if (part.find_first_not_of('.') == std::string::npos) return "-";
  return part;
}

std::string errnoMessage(int error) { return std::strerror(error); }

// The standard output of `program args...`, run without a shell, or nothing on any failure.
std::optional<std::string> captureOutput(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

std::optional<std::string> documentsFolder(const DeliverableOptions& options) {
  if (!options.documentsDir.empty()) return options.documentsDir;
  if (const char* override_dir = std::getenv("QUILLON_DOCUMENTS_DIR");
      override_dir != nullptr && *override_dir != '\0') {
    return std::string(override_dir);
  }
  const char* home = std::getenv("HOME");
  if (auto configured = captureOutput({"xdg-user-dir", "DOCUMENTS"});
      configured && !configured->empty() && configured->front() == '/') {
    // xdg-user-dir answers with the home folder itself when no Documents folder is
    // configured; deliverables would then litter the home folder.
    if (home == nullptr || fs::path(*configured).lexically_normal() !=
                               fs::path(home).lexically_normal()) {
      return configured;
    }
  }
  if (home == nullptr || *home == '\0') return std::nullopt;
  return (fs::path(home) / "Documents").string();
}

// True when `inner` is `outer` or lies beneath it; both must be canonical.
bool isWithin(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

Status checkWithin(const fs::path& target, const fs::path& root_canonical) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec) return ioError(target.string() + ": " + ec.message());
  if (!isWithin(resolved, root_canonical)) {
    return Error{ErrorCode::kPermissionDenied,
                 target.string() + ": leads outside the deliverables folder"};
  }
  return okStatus();
}

Status writeNewFile(const std::string& path, std::string_view content, bool* exists) {
  *exists = false;
  // O_EXCL: never overwrite, even when another save raced us to this name; O_NOFOLLOW: a
  // link planted at the final name is not followed out of the folder.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      *exists = true;
      return okStatus();
    }
    return ioError(path + ": " + errnoMessage(errno));
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      unlink(path.c_str());
      return ioError(path + ": " + errnoMessage(error));
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(path.c_str());
    return ioError(path + ": " + errnoMessage(error));
  }
  return okStatus();
}

}  // namespace

std::string safePathPart(std::string_view part) {
  return notOnlyDots(cutToBytes(replaceUnsafeRuns(part), kMaxPartBytes));
}

std::string safeFileName(std::string_view name) {
  std::string safe = replaceUnsafeRuns(name);
  if (safe.size() > kMaxPartBytes) {
    const size_t dot = safe.rfind('.');
    const size_t extension = dot == std::string::npos ? 0 : safe.size() - dot;
    if (dot != std::string::npos && dot > 0 && extension <= 16) {
      safe = cutToBytes(safe.substr(0, dot), kMaxPartBytes - extension) + safe.substr(dot);
    } else {
      safe = cutToBytes(safe, kMaxPartBytes);
    }
  }
  return notOnlyDots(std::move(safe));
}

Result<std::string> deliverablesDir(const DeliverableOptions& options) {
  const std::optional<std::string> documents = documentsFolder(options);
  if (!documents) return notFound("unknown path");
  const std::string folder = *documents + "/Quillon";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ioError(folder + ": " + ec.message());
  if (!fs::is_directory(folder, ec)) return ioError(folder + ": not a folder");
  return folder;
}

Result<std::string> saveDeliverable(const std::vector<std::string>& parts,
                                    std::string_view file_name, std::string_view content,
                                    const DeliverableOptions& options) {
  Result<std::string> root = deliverablesDir(options);
  if (!root.ok()) return root.error();
  std::error_code ec;
  const fs::path root_canonical = fs::canonical(*root, ec);
  if (ec) return ioError(*root + ": " + ec.message());

  std::string folder = *root;
  for (const std::string& part : parts) folder += "/" + safePathPart(part);
  const std::string name = safeFileName(file_name);

  // Checked before anything is created, so that a link leading out of the folder does not
  // even get empty folders made at its far end.
  if (Status within = checkWithin(folder, root_canonical); !within.ok()) return within.error();
  fs::create_directories(folder, ec);
  if (ec) return ioError(folder + ": " + ec.message());

  for (unsigned k = 1;; ++k) {
    const std::string version = folder + "/v" + std::to_string(k);
    const std::string path = version + "/" + name;
    // A dangling link counts as taken: the name is in use.
    if (fs::exists(fs::symlink_status(path, ec))) continue;
    if (Status within = checkWithin(version, root_canonical); !within.ok()) {
      return within.error();
    }
    fs::create_directories(version, ec);
    if (ec) return ioError(version + ": " + ec.message());
    bool exists = false;
    if (Status written = writeNewFile(path, content, &exists); !written.ok()) {
      return written.error();
    }
    if (!exists) return path;
  }
}

Status revealInFolder(std::string_view path, const RevealOptions& options) {
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec);
  if (ec) {
    std::cerr << "quillon: cannot show " << path << ": " << ec.message() << "\n";
    return ioError(std::string(path) + ": " + ec.message());
  }
  if (!fs::is_directory(folder, ec)) folder = folder.parent_path();
  // An absolute path never starts with "-", so the opener cannot take it for an option.
  const std::string target = folder.string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(options.opener.c_str()), const_cast<char*>(target.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    const std::string message = options.opener + ": " + errnoMessage(spawned);
    std::cerr << "quillon: cannot show " << target << ": " << message << "\n";
    return Error{ErrorCode::kUnavailable, message};
  }
  // An opener that fails does so at once (no file manager, no desktop session), and the
  // clinician should hear of it; one that is still running after a short wait has found its
  // file manager, and is reaped in the background so that no zombie is left behind.
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < options.waitMs; waited += 50) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended != 0 && !(ended < 0 && errno == EINTR)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == pid) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return okStatus();
    const std::string message = "no file manager could show the folder (" + options.opener +
                                " ended with status " +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    std::cerr << "quillon: cannot show " << target << ": " << message << "\n";
    return Error{ErrorCode::kUnavailable, message};
  }
  if (ended < 0) return okStatus();  // already reaped elsewhere: nothing to wait for
  std::thread([pid, target, opener = options.opener] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << "quillon: cannot show " << target << ": " << opener << " ended with status "
                << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n";
    }
  }).detach();
  return okStatus();
}

}  // namespace quillon
