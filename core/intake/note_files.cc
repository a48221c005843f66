#include "core/intake/note_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quillon {

NoteFilesRead readNoteFiles(const std::vector<NoteFile>& files, DocumentLibraries& libraries) {
  NoteFilesRead read;
  for (const NoteFile& file : files) {
    Result<ExtractedDocument> document = extractDocument(file.name, file.bytes, libraries);
    if (document.ok()) read.notes.push_back(std::move(document.value()));
    else read.errors.push_back(file.name + ": " + document.error().message);
  }
  return read;
}

NoteFilesRead readNoteFilePaths(const std::vector<std::string>& paths, DocumentLibraries& libraries) {
  NoteFilesRead read;
  for (const std::string& path : paths) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      read.errors.push_back(name + ": is a folder, not a file");
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      read.errors.push_back(name + ": " + std::strerror(errno));
      continue;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
      read.errors.push_back(name + ": the file could not be read");
      continue;
    }
    NoteFilesRead one = readNoteFiles({{name, bytes.str()}}, libraries);
    for (auto& note : one.notes) read.notes.push_back(std::move(note));
    for (auto& error : one.errors) read.errors.push_back(std::move(error));
  }
  return read;
}

}  // namespace quillon
