// Finding the note files of a chosen folder and reading them one at a time.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/internal/paths.h"
#include "core/common/utf8.h"
#include "core/intake/batch.h"
#include "core/intake/extract.h"
#include "core/intake/note_files.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

bool isArchiveFileName(const fs::path& path) {
  return hasNoteFileExtension(sanitizeUtf8(path.filename().string()));
}

// True when `inner` (canonical) lies inside `folder` (canonical) or is the folder itself.
bool isInside(const fs::path& inner, const fs::path& folder) {
  auto [folderEnd, innerAt] =
      std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end());
  return folderEnd == folder.end();
}

void collectFolder(const fs::path& folder, ArchiveSelection& selection) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    selection.errors.push_back(folder.string() + ": " + ec.message());
    return;
  }
  std::vector<ArchiveFile> found;
  // Directory links are never followed (skip_permission_denied only): a link back up the tree
  // cannot loop, and a link out of the folder cannot pull in someone else's files.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code entryError;
    if (entry.is_symlink(entryError)) {
      const fs::path target = fs::canonical(entry.path(), entryError);
      if (entryError || !isInside(target, root) || !fs::is_regular_file(target, entryError)) {
        continue;
      }
    } else if (!entry.is_regular_file(entryError)) {
      continue;
    }
    if (!isArchiveFileName(entry.path())) continue;
    ArchiveFile file;
    file.path = sanitizeUtf8(entry.path().lexically_relative(root).generic_string());
    file.source = entry.path();
    found.push_back(std::move(file));
  }
  if (ec) {
    selection.errors.push_back(folder.string() + ": " + ec.message());
    return;
  }
  if (found.empty()) {
    selection.errors.push_back(folder.string() + ": " + std::string(kNoArchiveFiles));
    return;
  }
  // Directory order differs between file systems; a sorted list makes every run alike. Names
  // are compared without their extension first, so "note.txt" comes before "note-reprint.txt"
  // ("-" sorts before ".") and the copy, not the original, is the one reported as repeating.
  const auto stemAndExtension = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t cut =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
    return std::pair<std::string_view, std::string_view>(std::string_view(path).substr(0, cut),
                                                         std::string_view(path).substr(cut));
  };
  std::sort(found.begin(), found.end(), [&](const ArchiveFile& a, const ArchiveFile& b) {
    return stemAndExtension(a.path) < stemAndExtension(b.path);
  });
  for (ArchiveFile& file : found) selection.files.push_back(std::move(file));
}

}  // namespace

ArchiveSelection collectArchiveFiles(const std::vector<fs::path>& paths) {
  ArchiveSelection selection;
  for (const fs::path& path : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      selection.errors.push_back(path.string() + ": " +
                                 (ec ? ec.message() : std::string("No such file or directory")));
      continue;
    }
    if (fs::is_directory(status)) {
      collectFolder(path, selection);
      continue;
    }
    // A file named on its own is taken whatever its extension: the reader says whether it can
    // read it.
    ArchiveFile file;
    file.path = sanitizeUtf8(path.filename().string());
    file.source = path;
    selection.files.push_back(std::move(file));
  }
  return selection;
}

ArchiveRead readArchiveFiles(const std::vector<ArchiveFile>& files, DocumentLibraries& libraries,
                             const ArchiveReadOptions& options) {
  ArchiveRead read;
  read.parsed.reserve(files.size());
  // Files are read and extracted on a few worker threads, a bounded number at a time, and come
  // back here in the given order; only the parsed note of each is kept.
  const auto load = [&files](size_t index) -> Result<NoteFile> {
    const ArchiveFile& file = files[index];
    NoteFile note{std::string(archive_internal::fileNameOf(file.path)), {}};
    if (file.source) {
      QUILLON_TRY(read, readDocumentFile(file.source->string()));
      note.bytes = std::move(read.bytes);
    } else {
      // Sent files meet the same limit as files read from disk.
      if (file.bytes.size() > kMaxNoteFileBytes) return tooLargeNoteFile();
      note.bytes = std::string(file.bytes);
    }
    return note;
  };
  // Parsing (names, dates, values, body hash) costs about as much as extracting a short note,
  // so it runs on the workers as well; the caller only collects the notes in order.
  std::vector<std::optional<ParsedNote>> parsed(files.size());
  BatchOptions batch;
  batch.afterExtract = [&files, &parsed](size_t index, Result<ExtractedDocument>& document) {
    if (!document.ok()) return;
    parsed[index] = parsePastNote(files[index].path, joinLines(document->lines));
    document->lines = {};
  };
  const auto deliver = [&](size_t index, Result<ExtractedDocument> document) {
    if (document.ok() && parsed[index]) {
      read.parsed.push_back(std::move(*parsed[index]));
      parsed[index].reset();
    } else if (!document.ok()) {
      read.errors.push_back(std::string(archive_internal::fileNameOf(files[index].path)) + ": " +
                            document.error().message);
    }
    if (options.progress) options.progress(index + 1, files.size());
  };
  extractDocuments(files.size(), load, deliver, libraries, batch);
  return read;
}

}  // namespace quillon
