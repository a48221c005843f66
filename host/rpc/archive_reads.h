// Archives being read for import, kept in the program between the page's requests. A large
// archive is sent in batches; sending every parsed note back to the page, for the page to send
// them all again for grouping and once more group by group for importing, would move the
// archive over the bridge three times. So the notes stay here under a read id until grouping
// takes them, and the groups stay until the read is let go; the page gets what it shows.
//
// A read may instead be opened on a folder the user chose in the window's own folder dialog:
// the folder's note files are listed once, and the page asks for them by their place in that
// list, never by a path, so the page can read no folder but the one the user chose.
//
// A read is let go when it has not been touched for kIdleLimit, or when more than kMaxOpen
// reads are open (the one untouched longest goes first): a page closed mid-read leaves nothing
// behind for long. Together the reads hold at most kMaxBytes of notes: a batch or a grouping
// that would pass it first lets the other reads go, untouched longest first, and is refused
// when it would pass it alone. Thread-safe: the batches of one read arrive on several threads
// at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/archive.h"
#include "core/common/result.h"

namespace quillon {

class ArchiveReads {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kIdleLimit{30};
  static constexpr size_t kMaxOpen = 4;
  // The same bound as the notes one grouping request may carry.
  static constexpr size_t kMaxNotes = 100000;
  // A note of a few kilobytes is held in about three times its text (its text, the text it is
  // compared by, its values), so this holds some 80,000 such notes.
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  // A new, empty read; its id is random.
  std::string open(Clock::time_point now = Clock::now());
  // A new read of the folder the user chose, with its note files (each with `source` set,
  // beneath `folder`).
  std::string openFolder(std::filesystem::path folder, std::vector<ArchiveFile> files,
                         Clock::time_point now = Clock::now());
  struct FolderSlice {
    std::filesystem::path folder;
    std::vector<ArchiveFile> files;
  };
  // Files [first, first + count) of a folder read's list. kNotFound like `keep`;
  // kInvalidArgument for a read opened without a folder or a range past the list's end.
  Result<FolderSlice> folderFiles(std::string_view readId, size_t first, size_t count,
                                  Clock::time_point now = Clock::now());
  // Keeps the notes of batch `batch` (batches are taken in their order, whatever order they
  // arrive in; a batch sent again replaces the earlier one). kNotFound for an unknown or
  // dropped read, kInvalidArgument past kMaxNotes or kMaxBytes.
  Status keep(std::string_view readId, size_t batch, std::vector<ParsedNote> notes,
              Clock::time_point now = Clock::now());
  // Every note of the read, batch by batch; a read gives its notes once. kNotFound like `keep`,
  // and for a read whose notes were taken.
  Result<std::vector<ParsedNote>> take(std::string_view readId, Clock::time_point now = Clock::now());
  // Keeps the groups found in the read's notes, by key, for `group`. kInvalidArgument past
  // kMaxBytes.
  Status keepGroups(std::string_view readId, const std::vector<ImportGroup>& groups,
                    Clock::time_point now = Clock::now());
  // One kept group. kNotFound for an unknown read or key.
  Result<ImportGroup> group(std::string_view readId, std::string_view key,
                            Clock::time_point now = Clock::now());

 private:
  struct Read {
    std::map<size_t, std::vector<ParsedNote>> batches;
    std::map<size_t, size_t> batchBytes;
    size_t notes = 0;
    size_t bytes = 0;  // what its batches and groups hold
    size_t groupBytes = 0;
    bool taken = false;
    std::map<std::string, ImportGroup, std::less<>> groups;
    std::filesystem::path folder;     // empty: the page sends the files' bytes
    std::vector<ArchiveFile> listed;  // the folder's note files
    Clock::time_point touched;
  };
  void dropStale(Clock::time_point now);
  // Makes room for `read` to hold `bytes` in all, letting the other reads go, untouched longest
  // first; false when even alone it would hold more than kMaxBytes. Holds `mutex_`.
  bool makeRoom(const Read& read, size_t bytes);
  // The read when it is kept, touched; null otherwise. Holds `mutex_`.
  Read* find(std::string_view readId, Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Read, std::less<>> reads_;
};

// The message for a read id that is not (or no longer) kept.
inline constexpr std::string_view kArchiveReadGone =
    "This reading of the archive is no longer kept. Choose the notes again.";
inline constexpr std::string_view kArchiveGroupGone = "No such patient in this reading of the archive.";

}  // namespace quillon
