#include "core/intake/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace quillon {
namespace {

unsigned chooseThreads(const BatchOptions& options, size_t count) {
  unsigned threads = options.threads;
  if (threads == 0) {
    threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBatchThreads);
  }
  return static_cast<unsigned>(std::min<size_t>(threads, count));
}

Result<ExtractedDocument> extractOne(const BatchLoader& load, size_t index,
                                     DocumentLibraries& libraries, const BatchOptions& options) {
  // An exception escaping a worker thread would end the process; out of memory on one huge
  // file becomes that file's failure instead.
  try {
    Result<ExtractedDocument> document = [&]() -> Result<ExtractedDocument> {
      Result<NoteFile> file = load(index);
      if (!file.ok()) return file.error();
      return extractDocument(file->name, file->bytes, libraries);
    }();
    if (options.afterExtract) options.afterExtract(index, document);
    return document;
  } catch (const std::exception& e) {
    return Error{ErrorCode::kInternal, std::string("The file could not be read: ") + e.what()};
  }
}

}  // namespace

void extractDocuments(size_t count, const BatchLoader& load, const BatchSink& deliver,
                      DocumentLibraries& libraries, BatchOptions options) {
  const unsigned threads = chooseThreads(options, count);
  if (threads <= 1) {
    for (size_t index = 0; index < count; ++index)
      deliver(index, extractOne(load, index, libraries, options));
    return;
  }
  // Set up the readers before the workers race to do it on their first files.
  libraries.pdf();
  libraries.docx();

  // Results wait in a ring of `window` slots: input i may be started only once input
  // i - window has been delivered, which bounds memory whatever the number of inputs.
  const size_t window = options.inFlight > 0 ? options.inFlight : 4u * threads;
  std::vector<std::optional<Result<ExtractedDocument>>> slots(window);
  std::mutex mutex;
  std::condition_variable may_start;  // workers wait for room
  std::condition_variable finished;   // the caller waits for the next result
  size_t next = 0;
  size_t delivered = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex);
        may_start.wait(lock, [&] { return stop || next >= count || next < delivered + window; });
        if (stop || next >= count) return;
        index = next++;
      }
      Result<ExtractedDocument> result = extractOne(load, index, libraries, options);
      {
        std::lock_guard lock(mutex);
        slots[index % window].emplace(std::move(result));
      }
      finished.notify_one();
    }
  };

  std::vector<std::thread> workers;
  workers.reserve(threads);
  const auto stopWorkers = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    may_start.notify_all();
    for (std::thread& worker : workers) worker.join();
  };
  try {
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(work);
    for (size_t index = 0; index < count; ++index) {
      std::optional<Result<ExtractedDocument>> result;
      {
        std::unique_lock lock(mutex);
        auto& slot = slots[index % window];
        finished.wait(lock, [&] { return slot.has_value(); });
        result.swap(slot);
        ++delivered;
      }
      may_start.notify_one();
      deliver(index, std::move(*result));
    }
  } catch (...) {
    stopWorkers();
    throw;
  }
  stopWorkers();
}

std::vector<Result<ExtractedDocument>> extractDocuments(const std::vector<NoteFile>& files,
                                                        DocumentLibraries& libraries,
                                                        BatchOptions options) {
  std::vector<Result<ExtractedDocument>> results;
  results.reserve(files.size());
  extractDocuments(
      files.size(),
      // The loader copies: workers must not share the caller's strings beyond reading them.
      [&](size_t index) -> Result<NoteFile> { return files[index]; },
      [&](size_t, Result<ExtractedDocument> document) { results.push_back(std::move(document)); },
      libraries, options);
  return results;
}

Error tooLargeNoteFile() {
  return invalidArgument("The file is larger than " + std::to_string(kMaxNoteFileBytes >> 20) +
                         " MB; notes are far smaller, so it was not read.");
}

Error notRegularFile() {
  return ioError("not a regular file (a pipe, device or socket), so it was not read");
}

Result<NoteFile> readDocumentFile(const std::string& path) {
  // Not blocking: opening a named pipe for reading would otherwise wait for a writer, and a
  // read could wait for ever; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ioError(std::strerror(errno));
  NoteFile file;
  file.name = path;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return ioError(std::strerror(error));
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return ioError(std::strerror(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return notRegularFile();
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxNoteFileBytes) {
    ::close(fd);
    return tooLargeNoteFile();
  }
  if (info.st_size > 0) file.bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ioError("the file could not be read");
    }
    if (n == 0) break;
    if (file.bytes.size() + static_cast<size_t>(n) > kMaxNoteFileBytes) {
      ::close(fd);
      return tooLargeNoteFile();
    }
    file.bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return file;
}

}  // namespace quillon
