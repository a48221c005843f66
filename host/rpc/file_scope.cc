#include "host/rpc/file_scope.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/records/store.h"

namespace quillon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAppId = "org.velmorahq.quillon";

// Writes `bytes` over the file at `path`, made when missing. The open never waits (a named pipe
// would hold it, and the server's stop, until something read the other end), and anything but a
// regular file is refused before its content is touched.
Status writeRegularFile(const fs::path& path, std::string_view bytes) {
  const auto refused = [&path] {
    return invalidArgument(path.string() + ": not a regular file, so it was not written");
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    // A pipe that no one reads refuses a non-blocking writer with ENXIO.
    if (errno == ENXIO) return refused();
    return ioError(path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refused();
  }
  bool ok = ::ftruncate(fd, 0) == 0;
  for (size_t written = 0; ok && written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) return ioError(path.string() + ": the file could not be written");
  return {};
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

fs::path xdgBase(const char* variable, const fs::path& fallback) {
  const char* value = std::getenv(variable);
  if (value && *value && fs::path(value).is_absolute()) return value;
  return fallback;
}

// The folder that user-dirs.dirs names for `key` ("XDG_DOCUMENTS_DIR"), read the way
// xdg-user-dir reads it but without starting a process for it.
fs::path userDir(const fs::path& home, const fs::path& configHome, std::string_view key,
                 std::string_view fallback) {
  std::ifstream file(configHome / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home / fallback;
}

// `path` equals `base` or lies beneath it, compared component by component.
bool within(const fs::path& path, const fs::path& base, bool includeBase) {
  if (base.empty()) return false;
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing "/" of the base
    if (p == path.end() || *p != *b) return false;
  }
  while (p != path.end() && p->empty()) ++p;
  return includeBase || p != path.end();
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(path, ec);
  if (ec) result = path.lexically_normal();
  // "D/" and "D/." name the folder D: without this their empty last component would never
  // equal a file's parent folder.
  while (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// The names the record store gives its database files in the data folder (with their -wal
// and -shm files).
bool isRecordFileName(const std::string& name) {
  return name.rfind("quillon-meta", 0) == 0 || name.rfind("quillon-ws-", 0) == 0;
}

// Where the absolute `path` leads, following every symbolic link component by component,
// including a last one whose target does not exist (weakly_canonical stops at the first
// missing component and so leaves a dangling link unresolved). Empty when a link cannot be
// read or links nest past `hops`.
fs::path followLinks(const fs::path& path, int& hops) {
  fs::path out = "/";
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      out = out.parent_path();
      continue;
    }
    fs::path next = out / part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(next, ec)) && !ec) {
      if (--hops < 0) return {};
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) return {};
      next = followLinks(target.is_absolute() ? target : out / target, hops);
      if (next.empty()) return {};
    }
    out = std::move(next);
  }
  return out;
}

// Linux's own bound on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

Error refused(std::string_view path, std::string_view why) {
  return {ErrorCode::kPermissionDenied,
          "permission denied: " + std::string(path) + " " + std::string(why)};
}

}  // namespace

bool hasDotDotComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = path.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = path.size();
    if (path.substr(start, stop - start) == "..") return true;
    start = stop + 1;
  }
  return false;
}

FileScopeFolders userFileScopeFolders(const fs::path& dataDir) {
  const fs::path home = homeFolder();
  const fs::path configHome = xdgBase("XDG_CONFIG_HOME", home / ".config");
  FileScopeFolders folders;
  folders.home = home;
  if (const char* documents = std::getenv("QUILLON_DOCUMENTS_DIR"); documents && *documents) {
    folders.documents = documents;
  } else {
    folders.documents = userDir(home, configHome, "XDG_DOCUMENTS_DIR", "Documents");
  }
  folders.downloads = userDir(home, configHome, "XDG_DOWNLOAD_DIR", "Downloads");
  folders.desktop = userDir(home, configHome, "XDG_DESKTOP_DIR", "Desktop");
  folders.configDir = configHome / kAppId;
  if (!dataDir.empty()) {
    folders.dataDir = fs::absolute(dataDir);
  } else if (auto data = defaultDataDir(); data.ok()) {
    folders.dataDir = *data;
  }
  folders.cacheDir = xdgBase("XDG_CACHE_HOME", home / ".cache") / kAppId;
  folders.logDir = xdgBase("XDG_STATE_HOME", home / ".local" / "state") / kAppId;
  if (!folders.dataDir.empty()) folders.webViewDataDir = folders.dataDir / "webview";
  return folders;
}

FileScope::FileScope(FileScopeFolders folders) : folders_(std::move(folders)) {
  for (fs::path* folder : {&folders_.home, &folders_.documents, &folders_.downloads,
                           &folders_.desktop, &folders_.configDir, &folders_.dataDir,
                           &folders_.cacheDir, &folders_.logDir, &folders_.webViewDataDir}) {
    if (!folder->empty()) *folder = resolved(fs::absolute(*folder));
  }
  if (!folders_.documents.empty()) deliverables_ = resolved(folders_.documents / "Quillon");
}

bool FileScope::denied(const fs::path& path) const {
  const auto& f = folders_;
  if (within(path, f.webViewDataDir, true)) return true;
  if (!f.dataDir.empty() && path.parent_path() == f.dataDir &&
      isRecordFileName(path.filename().string())) {
    return true;
  }
  return false;
}

bool FileScope::isRecordFile(const fs::path& path) const {
  struct stat target {};
  // Nothing there yet: a file to be made is judged by its name and folder (denied).
  if (folders_.dataDir.empty() || ::stat(path.c_str(), &target) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it(folders_.dataDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isRecordFileName(it->path().filename().string())) continue;
    struct stat own {};
    if (::stat(it->path().c_str(), &own) == 0 && own.st_dev == target.st_dev &&
        own.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

bool FileScope::allowedLexically(const fs::path& path) const {
  if (denied(path)) return false;
  return within(path, deliverables_, true) || within(path, folders_.dataDir, true);
}

template <typename Allowed>
Result<fs::path> FileScope::checkWith(std::string_view text, const Allowed& allowed) const {
  if (text.empty()) return refused("\"\"", "is not a path");
  if (text.find('\0') != std::string_view::npos) return refused("path", "holds a NUL character");
  if (hasDotDotComponent(text)) return refused(text, "contains \"..\"");
  const fs::path path(text);
  if (!path.is_absolute()) return refused(text, "is not an absolute path");
  const fs::path normal = path.lexically_normal();
  if (!allowed(normal)) return refused(text, "is outside the allowed folders");
  // A symbolic link inside an allowed folder may point anywhere; judge where it leads too.
  int hops = kMaxLinkHops;
  const fs::path leadsTo = followLinks(normal, hops);
  if (leadsTo.empty()) return refused(text, "has symbolic links that cannot be followed");
  if (!allowed(leadsTo)) return refused(text, "leads outside the allowed folders");
  // However it is spelled or linked, the file may not be one of the record store's own.
  if (isRecordFile(leadsTo)) return refused(text, "is a file of the record store");
  return normal;
}

Result<fs::path> FileScope::check(std::string_view text) const {
  return checkWith(text, [this](const fs::path& path) { return allowedLexically(path); });
}

Result<fs::path> FileScope::checkChosenFolder(std::string_view text) const {
  // The folder is judged where its links lead: the files beneath it are then judged against
  // that place, so a link swapped later cannot move the folder somewhere else.
  QUILLON_TRY(checked, checkWith(text, [this](const fs::path& path) {
                // A folder holding a denied place (the user's home holds the program's data) may be
                // chosen; the denied files beneath it are refused one by one when they are read.
                return !denied(path);
              }));
  int hops = kMaxLinkHops;
  const fs::path leadsTo = followLinks(checked, hops);
  std::error_code ec;
  if (!fs::is_directory(leadsTo, ec)) return invalidArgument(std::string(text) + ": not a folder");
  return leadsTo;
}

bool FileScope::allowedWithin(const fs::path& path, const fs::path& folder) const {
  return !denied(path) && within(path, folder, false);
}

Result<fs::path> FileScope::checkWithin(std::string_view text, const fs::path& folder) const {
  return checkWith(text, [this, &folder](const fs::path& path) { return allowedWithin(path, folder); });
}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenedFile> FileScope::openWithin(std::string_view text, const fs::path& folder) const {
  QUILLON_TRY(checked, checkWithin(text, folder));
  // Not blocking: a pipe put in the file's place would hold the open until something wrote.
  const int fd = ::open(checked.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ioError(std::strerror(errno));
  OpenedFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return ioError(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return invalidArgument("not a regular file");
  std::error_code ec;
  const fs::path opened = fs::read_symlink(file.readPath(), ec);
  if (ec || !allowedWithin(opened, folder))
    return refused(text, "leads outside the allowed folders");
  return file;
}

Status FileScope::writeFile(std::string_view text, std::string_view bytes) const {
  QUILLON_TRY(path, check(text));
  return writeRegularFile(path, bytes);
}

Status FileScope::createFolder(std::string_view text, bool recursive) const {
  QUILLON_TRY(path, check(text));
  std::error_code ec;
  if (recursive) {
    fs::create_directories(path, ec);
  } else if (!fs::create_directory(path, ec) && !ec && !fs::is_directory(path)) {
    return ioError(path.string() + ": a file of that name exists");
  }
  if (ec) return ioError(path.string() + ": " + ec.message());
  return {};
}

Result<bool> FileScope::exists(std::string_view text) const {
  QUILLON_TRY(path, check(text));
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace quillon
