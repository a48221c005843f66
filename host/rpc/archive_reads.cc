/*
 * Holds parsed notes, and later their groups, in memory between requests, one map entry per read
 * id. A read is opened, filled batch by batch through `keep`, emptied once by `take`, then given
 * its groups by `keepGroups`, from which `group` answers. Folder reads also hand out slices of
 * their file list, which are parsed elsewhere and come back through `keep`. One mutex guards the
 * map; the private helpers expect it to be held already. Each lookup drops idle reads first and
 * renews the one it finds, and byte totals kept per read decide which others must go when memory
 * runs short.
 */
#include "host/rpc/archive_reads.h"

#include <algorithm>
#include <utility>

#include "core/common/ids.h"

namespace quillon {
namespace {

// An estimate: it counts string lengths, not capacities, and an absent optional adds nothing
// beyond its place in the struct. A new string field in ParsedNote has to be added here, or the
// memory bound will undercount.
size_t heldBytes(const ParsedNote& note) {
  size_t bytes = sizeof note + note.file.size() + note.text.size() + note.bodyKey.size() +
                 note.hash.size() + note.patientName.value_or("").size() +
                 note.dob.value_or("").size() + note.date.value_or("").size();
  for (const Measure& measure : note.measures) {
    bytes += sizeof measure + measure.key.size() + measure.label.size() + measure.raw.size();
  }
  return bytes;
}

size_t heldBytes(const std::vector<ParsedNote>& notes) {
  size_t bytes = 0;
  for (const ParsedNote& note : notes) bytes += heldBytes(note);
  return bytes;
}

Error tooMuchHeld() {
  return invalidArgument("The notes read so far take more memory than an import may hold at once (" +
                         std::to_string(ArchiveReads::kMaxBytes >> 20) +
                         " MB). Choose a smaller folder.");
}

}  // namespace

void ArchiveReads::dropStale(Clock::time_point now) {
  // A read idle for exactly kIdleLimit still stays, since the comparison is strict.
  std::erase_if(reads_, [now](const auto& entry) { return now - entry.second.touched > kIdleLimit; });
}

bool ArchiveReads::makeRoom(const Read& read, size_t bytes) {
  if (bytes > kMaxBytes) return false;
  for (;;) {
    size_t total = bytes;
    auto oldest = reads_.end();
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
      // Compared by address, because `read` refers to the map's own entry. Erasing other entries
      // of a std::map leaves that reference valid.
      if (&it->second == &read) continue;
      total += it->second.bytes;
      if (oldest == reads_.end() || it->second.touched < oldest->second.touched) oldest = it;
    }
    if (total <= kMaxBytes) return true;
    // `oldest` is a real entry here: `bytes` alone fits, so a total above the limit means that
    // another read contributed to it.
    reads_.erase(oldest);
  }
}

ArchiveReads::Read* ArchiveReads::find(std::string_view readId, Clock::time_point now) {
  // Stale reads go before the lookup, so asking for an expired read cannot revive it. The returned
  // pointer may be used only while the lock is held.
  dropStale(now);
  auto read = reads_.find(readId);
  if (read == reads_.end()) return nullptr;
  read->second.touched = now;
  return &read->second;
}

// The empty folder path marks a read whose files do not come from a chosen folder; `folderFiles`
// refuses it on that ground.
std::string ArchiveReads::open(Clock::time_point now) { return openFolder({}, {}, now); }

std::string ArchiveReads::openFolder(std::filesystem::path folder, std::vector<ArchiveFile> files,
                                     Clock::time_point now) {
  std::lock_guard lock(mutex_);
  dropStale(now);
  // Makes space before inserting: with four reads open, one goes and the new one becomes the
  // fourth.
  while (reads_.size() >= kMaxOpen) {
    auto oldest = std::min_element(reads_.begin(), reads_.end(), [](const auto& a, const auto& b) {
      return a.second.touched < b.second.touched;
    });
    reads_.erase(oldest);
  }
  std::string id = newId("r_");
  Read& read = reads_[id];
  read.touched = now;
  read.folder = std::move(folder);
  read.listed = std::move(files);
  return id;
}

Result<ArchiveReads::FolderSlice> ArchiveReads::folderFiles(std::string_view readId, size_t first,
                                                            size_t count, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr || read->taken) return notFound(std::string(kArchiveReadGone));
  if (read->folder.empty())
    return invalidArgument("This reading of the archive has no chosen folder.");
  // Subtracting after checking `first` avoids overflow in first + count. With 10 files, first 8
  // and count 3, 3 > 2 is refused; first 10 with count 0 gives an empty slice.
  if (first > read->listed.size() || count > read->listed.size() - first) {
    return invalidArgument("The chosen folder has " + std::to_string(read->listed.size()) +
                           " note files; files " + std::to_string(first) + " to " +
                           std::to_string(first + count) + " were asked for.");
  }
  FolderSlice slice{read->folder, {}};
  slice.files.assign(read->listed.begin() + static_cast<std::ptrdiff_t>(first),
                     read->listed.begin() + static_cast<std::ptrdiff_t>(first + count));
  return slice;
}

Status ArchiveReads::keep(std::string_view readId, size_t batch, std::vector<ParsedNote> notes,
                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr || read->taken) return notFound(std::string(kArchiveReadGone));
  const auto earlier = read->batches.find(batch);
  const size_t earlierNotes = earlier == read->batches.end() ? 0 : earlier->second.size();
  // A batch sent again is counted once: with 1200 notes held, replacing its 500 by 450 gives 1150.
  const size_t total = read->notes - earlierNotes + notes.size();
  if (total > kMaxNotes) {
    return invalidArgument("An archive can be read " + std::to_string(kMaxNotes) +
                           " notes at a time. Choose a smaller folder.");
  }
  const size_t bytes = heldBytes(notes);
  const size_t totalBytes = read->bytes - read->batchBytes[batch] + bytes;
  // The totals and the batch change only after room is found, so a refusal leaves the earlier
  // batch in place.
  if (!makeRoom(*read, totalBytes)) return tooMuchHeld();
  read->batches[batch] = std::move(notes);
  read->batchBytes[batch] = bytes;
  read->notes = total;
  read->bytes = totalBytes;
  return {};
}

Result<std::vector<ParsedNote>> ArchiveReads::take(std::string_view readId, Clock::time_point now) {
  std::map<size_t, std::vector<ParsedNote>> batches;
  {
    std::lock_guard lock(mutex_);
    Read* read = find(readId, now);
    if (read == nullptr || read->taken) return notFound(std::string(kArchiveReadGone));
    batches = std::move(read->batches);
    read->batches.clear();
    read->notes = 0;
    // Only the batches' share is subtracted; bytes held for groups stay counted.
    for (const auto& [index, bytes] : read->batchBytes) read->bytes -= bytes;
    read->batchBytes.clear();
    read->taken = true;
  }
  // Joined outside the lock, so other requests need not wait; the map's key order puts the batches
  // in sequence.
  std::vector<ParsedNote> notes;
  for (auto& [index, batch] : batches) {
    for (ParsedNote& note : batch) notes.push_back(std::move(note));
  }
  return notes;
}

Status ArchiveReads::keepGroups(std::string_view readId, const std::vector<ImportGroup>& groups,
                                Clock::time_point now) {
  // The groups are copied before locking, which keeps that work from holding up other reads.
  std::map<std::string, ImportGroup, std::less<>> byKey;
  size_t bytes = 0;
  for (const ImportGroup& group : groups) {
    bytes += heldBytes(group.notes);
    byKey.emplace(group.key, group);
  }
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr) return notFound(std::string(kArchiveReadGone));
  // An earlier grouping's bytes come off first, because the new groups replace it. `taken` is not
  // checked: groups normally arrive after `take`.
  const size_t total = read->bytes - read->groupBytes + bytes;
  if (!makeRoom(*read, total)) return tooMuchHeld();
  read->groups = std::move(byKey);
  read->groupBytes = bytes;
  read->bytes = total;
  return {};
}

Result<ImportGroup> ArchiveReads::group(std::string_view readId, std::string_view key,
                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr) return notFound(std::string(kArchiveReadGone));
  auto group = read->groups.find(key);
  if (group == read->groups.end()) return notFound(std::string(kArchiveGroupGone));
  // Returns a copy, so the same group can be asked for again while the read is kept.
  return group->second;
}

}  // namespace quillon
