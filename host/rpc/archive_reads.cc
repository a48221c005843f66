#include "host/rpc/archive_reads.h"

#include <algorithm>
#include <utility>

#include "core/common/ids.h"

namespace quillon {

void ArchiveReads::dropStale(Clock::time_point now) {
  std::erase_if(reads_, [now](const auto& entry) { return now - entry.second.touched > kIdleLimit; });
}

ArchiveReads::Read* ArchiveReads::find(std::string_view readId, Clock::time_point now) {
  dropStale(now);
  auto read = reads_.find(readId);
  if (read == reads_.end()) return nullptr;
  read->second.touched = now;
  return &read->second;
}

std::string ArchiveReads::open(Clock::time_point now) { return openFolder({}, {}, now); }

std::string ArchiveReads::openFolder(std::filesystem::path folder, std::vector<ArchiveFile> files,
                                     Clock::time_point now) {
  std::lock_guard lock(mutex_);
  dropStale(now);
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
  auto& kept = read->batches[batch];
  const size_t total = read->notes - kept.size() + notes.size();
  if (total > kMaxNotes) {
    return invalidArgument("An archive can be read " + std::to_string(kMaxNotes) +
                           " notes at a time. Choose a smaller folder.");
  }
  kept = std::move(notes);
  read->notes = total;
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
    read->taken = true;
  }
  std::vector<ParsedNote> notes;
  for (auto& [index, batch] : batches) {
    for (ParsedNote& note : batch) notes.push_back(std::move(note));
  }
  return notes;
}

Status ArchiveReads::keepGroups(std::string_view readId, const std::vector<ImportGroup>& groups,
                                Clock::time_point now) {
  std::map<std::string, ImportGroup, std::less<>> byKey;
  for (const ImportGroup& group : groups) byKey.emplace(group.key, group);
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr) return notFound(std::string(kArchiveReadGone));
  read->groups = std::move(byKey);
  return {};
}

Result<ImportGroup> ArchiveReads::group(std::string_view readId, std::string_view key,
                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Read* read = find(readId, now);
  if (read == nullptr) return notFound(std::string(kArchiveReadGone));
  auto group = read->groups.find(key);
  if (group == read->groups.end()) return notFound(std::string(kArchiveGroupGone));
  return group->second;
}

}  // namespace quillon
