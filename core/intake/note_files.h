// Reading a batch of the clinician's sample notes for format learning. A file that cannot be
// read does not stop the others: it is reported as one line, "<name>: <message>".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/intake/extract.h"
#include "core/text/document.h"

namespace quillon {

// The file name endings of note files, in lower case without the dot: what a folder of past
// notes is scanned for and what the screens offer to choose. A file chosen on its own is read
// whatever its name; its content decides its kind.
inline constexpr std::array<std::string_view, 5> kNoteFileExtensions = {"pdf", "docx", "txt",
                                                                        "text", "md"};

// True when `fileName` ends in "." and one of kNoteFileExtensions, in any case.
bool hasNoteFileExtension(std::string_view fileName);

struct NoteFilesRead {
  std::vector<ExtractedDocument> notes;  // the readable files, in the given order
  std::vector<std::string> errors;       // one "<name>: <message>" per unreadable file
};

// Extracts every file in order; never fails as a whole. The files are taken, not copied: each
// one's bytes are handed to its reader and freed once it is read.
NoteFilesRead readNoteFiles(std::vector<NoteFile> files, DocumentLibraries& libraries);

// The same for files on disk: each is named by the last part of its path, and a file that
// cannot be opened gives an error line like one that cannot be extracted.
NoteFilesRead readNoteFilePaths(const std::vector<std::string>& paths, DocumentLibraries& libraries);

}  // namespace quillon
