// Which files the web content may touch through the granted file operations. The rule is
// enforced here, in the program, whatever the content asks for.
//
// Allowed: what the program itself needs and nothing more: the deliverables folder (the
// user's Documents folder followed by "Quillon") and the application's data folder, each the
// folder itself and everything beneath it; and, for reading only, a folder the user chose in
// the window's own folder dialog (never one the content names). Denied, winning over any
// allowance: the web view's own data folder and the record store's database files, which only
// the record store may write, known by name in the data folder and, once they exist, by
// identity (device and inode), whatever path or link leads to them. Every symbolic link on the
// way is followed, dangling ones included (writing through a link to a missing file would
// create that file wherever the link points).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result.h"

namespace quillon {

struct FileScopeFolders {
  std::filesystem::path home;
  std::filesystem::path documents;
  std::filesystem::path downloads;
  std::filesystem::path desktop;
  std::filesystem::path configDir;
  std::filesystem::path dataDir;  // holds the record store's databases
  std::filesystem::path cacheDir;
  std::filesystem::path logDir;
  std::filesystem::path webViewDataDir;
};

// The folders of the current user ($HOME, `xdg-user-dir`, the XDG base folders), with the
// application folders named after the application identifier; `dataDir` replaces the data
// folder when it is not empty (serve --data-dir).
FileScopeFolders userFileScopeFolders(const std::filesystem::path& dataDir = {});

// A file held open for reading. The core reads it by `readPath()`, which names this open
// file and not the path it was opened by, so the file cannot be swapped behind the check.
class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  OpenedFile(OpenedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile();

  std::filesystem::path readPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

class FileScope {
 public:
  explicit FileScope(FileScopeFolders folders);

  // The absolute, normalised path when `path` may be used; kPermissionDenied otherwise: a
  // relative path, a path with a ".." component, a path outside every allowed folder, one in a
  // denied place, one that a symbolic link (dangling or not) leads out of scope, or one whose
  // links cannot be followed (a loop, an unreadable link).
  Result<std::filesystem::path> check(std::string_view path) const;

  // A folder the user chose in the window's own folder dialog may be read although it lies
  // outside the allowed folders: the choice is the user's. The denied places still win. The
  // absolute, normalised folder when it is a folder that may be read; kPermissionDenied when
  // it is refused as `check` refuses a path, or lies in (or leads into) a denied place.
  Result<std::filesystem::path> checkChosenFolder(std::string_view path) const;
  // A file to be read from such a folder, judged like `check` but with `folder` (as returned
  // by checkChosenFolder) as the only allowed place: the file and where its links lead must
  // lie beneath it and outside the denied places.
  Result<std::filesystem::path> checkWithin(std::string_view path,
                                            const std::filesystem::path& folder) const;
  // Such a file, checked, opened and judged again where the opened file really is: a link
  // swapped in between the check and the opening leads nowhere. Also refused: anything but a
  // regular file (opening a pipe would wait for a writer).
  Result<OpenedFile> openWithin(std::string_view path, const std::filesystem::path& folder) const;

  // The granted file operations, each on a path `check` allows. writeFile writes `bytes` over
  // the file, made when missing; it never waits on a named pipe and refuses anything but a
  // regular file before its content is touched. createFolder makes the folder (and, when
  // `recursive`, the folders above it); a file of that name is an error. exists says whether
  // anything is at the path.
  Status writeFile(std::string_view path, std::string_view bytes) const;
  Status createFolder(std::string_view path, bool recursive) const;
  Result<bool> exists(std::string_view path) const;

  const FileScopeFolders& folders() const { return folders_; }

 private:
  bool denied(const std::filesystem::path& path) const;
  // True when `path` opens one of the record store's database files in the data folder.
  bool isRecordFile(const std::filesystem::path& path) const;
  bool allowedLexically(const std::filesystem::path& path) const;
  // The rule for a file of a chosen folder: beneath `folder`, outside the denied places.
  bool allowedWithin(const std::filesystem::path& path, const std::filesystem::path& folder) const;
  // The checks every path goes through; `allowed` judges the path and where it leads.
  template <typename Allowed>
  Result<std::filesystem::path> checkWith(std::string_view text, const Allowed& allowed) const;

  FileScopeFolders folders_;
  std::filesystem::path deliverables_;  // documents / "Quillon"
};

// True when `path` has a ".." component (with "/" or "\" as separator).
bool hasDotDotComponent(std::string_view path);

}  // namespace quillon
