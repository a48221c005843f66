#include "core/intake/note_files.h"

#include <filesystem>

#include "core/common/text.h"
#include "core/intake/batch.h"

namespace quillon {

bool hasNoteFileExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = asciiLower(fileName.substr(dot + 1));
  for (std::string_view known : kNoteFileExtensions) {
    if (extension == known) return true;
  }
  return false;
}

// Both readers go through the batch reader: a folder of sample notes is read on a few threads,
// and the results keep the order of the files given.

NoteFilesRead readNoteFiles(std::vector<NoteFile> files, DocumentLibraries& libraries) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const NoteFile& file : files) names.push_back(file.name);
  NoteFilesRead read;
  extractDocuments(
      // Each index is loaded once, so its file can be moved out.
      files.size(), [&](size_t index) -> Result<NoteFile> { return std::move(files[index]); },
      [&](size_t index, Result<ExtractedDocument> document) {
        if (document.ok())
          read.notes.push_back(std::move(document.value()));
        else
          read.errors.push_back(names[index] + ": " + document.error().message);
      },
      libraries);
  return read;
}

namespace {

Result<NoteFile> readNamedFile(const std::string& path, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return ioError("is a folder, not a file");
  QUILLON_TRY(file, readDocumentFile(path));
  file.name = name;
  return file;
}

}  // namespace

NoteFilesRead readNoteFilePaths(const std::vector<std::string>& paths,
                                DocumentLibraries& libraries) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const std::string& path : paths)
    names.push_back(std::filesystem::path(path).filename().string());
  NoteFilesRead read;
  extractDocuments(
      paths.size(), [&](size_t index) { return readNamedFile(paths[index], names[index]); },
      [&](size_t index, Result<ExtractedDocument> document) {
        if (document.ok())
          read.notes.push_back(std::move(document.value()));
        else
          read.errors.push_back(names[index] + ": " + document.error().message);
      },
      libraries);
  return read;
}

}  // namespace quillon
