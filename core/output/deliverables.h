// Deliverable files: everything Quillon hands out as a file is written into the deliverables
// folder (the user's Documents folder followed by "Quillon"), into the first version folder
// "v1", "v2", ... that does not yet hold a file of that name. Files are never overwritten.
//
// Every write stays inside the deliverables folder whatever the path parts and file name hold
// (a patient's name may contain "/", "..", ":", control characters or be very long): parts are
// made safe and shortened, and the final location is checked to lie beneath the folder after
// symbolic links are resolved.
//
// When saving fails the caller hands the bytes to the web view's download facility instead;
// these functions only report the failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace quillon {

struct DeliverableOptions {
  // The Documents folder to use. Empty means: the environment variable QUILLON_DOCUMENTS_DIR
  // when it is set and not empty (so tests and scripts never touch a real Documents folder),
  // else `xdg-user-dir DOCUMENTS`, else ~/Documents.
  std::string documentsDir;
};

// The deliverables folder: the Documents folder followed by "/Quillon". Creates it (and any
// missing parents) when missing. Fails with "unknown path" when no Documents folder can be
// found (no override, no configured folder and no HOME), or with the system's message when
// the folder cannot be created.
Result<std::string> deliverablesDir(const DeliverableOptions& options = {});

// One folder part made safe: the hidden format characters (bidirectional controls and other
// invisible ones, see core/common/printable.h) are dropped, every run of the characters
// \ / : * ? " < > | and of control characters (NUL included) becomes one "-", the part is cut to
// at most kMaxPartBytes bytes at a character boundary, and a part that is empty or made only of
// dots becomes "-".
std::string safePathPart(std::string_view part);
// The same for a file name, except that a short extension (".pdf") survives the shortening.
std::string safeFileName(std::string_view name);
inline constexpr size_t kMaxPartBytes = 180;

// Writes `content` (text as UTF-8, or bytes as they are) to
//   D / safe parts... / "v" k / safe file name
// with D the deliverables folder and k the smallest number from 1 up for which no file (or
// link) of that name exists yet, and returns that path (D and the parts joined with "/").
// Fails, writing nothing, when the deliverables folder is unavailable, a folder cannot be
// created, the target would lie outside the deliverables folder (a symbolic link leading
// out) or the write fails; a partly written file is removed.
Result<std::string> saveDeliverable(const std::vector<std::string>& parts,
                                    std::string_view file_name, std::string_view content,
                                    const DeliverableOptions& options = {});

struct RevealOptions {
  // The program that opens a folder in the system file manager, looked up on PATH.
  std::string opener = "xdg-open";
  // How long to wait for the opener to fail before taking it as started.
  int waitMs = 2000;
};

// Opens the folder holding `path` (or `path` itself when it is a folder) in the system file
// manager, without a shell. Waits at most `waitMs` for the opener: when it cannot be started,
// or ends within that time with a non-zero status, the failure is returned (kUnavailable,
// naming the opener and its status) and written to standard error; an opener still running
// by then is taken as started and left to run on its own.
Status revealInFolder(std::string_view path, const RevealOptions& options = {});

}  // namespace quillon
