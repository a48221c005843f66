// Reading many note files at once (a folder of past notes, an archive of thousands): the files
// are read on a few worker threads while the caller receives the results one by one, in the
// order given, on its own thread. Only a bounded number of files is held in memory at a time,
// so ten thousand files cost no more memory than a few dozen.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/intake/extract.h"
#include "core/text/document.h"

namespace quillon {

struct BatchOptions {
  // Worker threads; 0 chooses the number of processors, at most kMaxBatchThreads. Fewer are
  // started when there are fewer files, and none for a single file.
  unsigned threads = 0;
  // Files read but not yet handed to the caller, at most; 0 chooses four per thread.
  size_t inFlight = 0;
  // Runs on the worker thread right after input `index` is extracted, before the result waits
  // for its turn, so that per-file work after extraction runs in parallel too. It may change
  // or empty the document; an exception it throws becomes that input's failure.
  std::function<void(size_t index, Result<ExtractedDocument>& document)> afterExtract;
};

inline constexpr unsigned kMaxBatchThreads = 4;

// Gives the name and bytes of input `index`; called on a worker thread, so it must be safe to
// call from several threads at once for different indexes. A failure (a file that cannot be
// opened) is delivered as that input's result.
using BatchLoader = std::function<Result<NoteFile>(size_t index)>;
// Receives input `index`'s document or the reason it could not be read. Called on the thread
// that called extractDocuments, with indexes 0, 1, 2, ... in order.
using BatchSink = std::function<void(size_t index, Result<ExtractedDocument> document)>;

// Extracts `count` inputs as extractDocument would, one at a time each, on worker threads.
// Returns once every result has been delivered. An exception thrown by `deliver` stops the
// workers and is passed on to the caller.
void extractDocuments(size_t count, const BatchLoader& load, const BatchSink& deliver,
                      DocumentLibraries& libraries, BatchOptions options = {});

// All results at once, in the order of `files`; for batches that fit in memory anyway.
std::vector<Result<ExtractedDocument>> extractDocuments(const std::vector<NoteFile>& files,
                                                        DocumentLibraries& libraries,
                                                        BatchOptions options = {});

// Clinical notes are small; a file above this is refused before it is read, so a stray disk
// image or log in a notes folder costs nothing.
inline constexpr size_t kMaxNoteFileBytes = 50u << 20;

// The refusal of a note file above kMaxNoteFileBytes, read from disk or sent.
Error tooLargeNoteFile();

// The refusal of anything but a regular file (a named pipe, a device, a socket).
Error notRegularFile();

// The whole file at `path`, named `path` as given. Fails with the system's reason
// ("No such file or directory"), "the file could not be read", for a named pipe, device or
// socket with notRegularFile() (the open never waits: a pipe without a writer would hold it for
// ever), or, for a file larger than kMaxNoteFileBytes, "The file is larger than 50 MB; notes are
// far smaller, so it was not read." (checked before reading and again while reading, for files
// that grow).
Result<NoteFile> readDocumentFile(const std::string& path);

}  // namespace quillon
