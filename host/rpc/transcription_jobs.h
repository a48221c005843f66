// Transcriptions running in the background for the window: one job at a time (the engine takes
// the machine's cores), each on its own thread, polled by the page for its progress and
// cancellable. A job writes only through transcribeVisitRecording, so what it leaves behind is
// either nothing or the "transcribed" entry with the note written from it.
//
// Thread-safe. stopAll() cancels the running job and waits for it: called before the stores
// close when the program stops, so a stop mid-transcription leaves the recording and no half
// write.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon {

class TranscriptionJobs {
 public:
  explicit TranscriptionJobs(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  ~TranscriptionJobs() { stopAll(); }
  TranscriptionJobs(const TranscriptionJobs&) = delete;
  TranscriptionJobs& operator=(const TranscriptionJobs&) = delete;

  // Starts transcribing the visit's recording; the job id. A job already running for the same
  // visit is cancelled first (a newer recording takes over); one for another visit makes this
  // call fail with kUnavailable.
  Result<std::string> start(std::shared_ptr<WorkspaceStore> store, std::string visitId, std::string actor);

  // {state: "running"|"done"|"failed"|"cancelled", stage: "decoding"|"transcribing"|"writing",
  //  percent, message?, transcript?, by?, visitId}; kNotFound for an unknown job.
  Result<Json> status(std::string_view jobId);
  // Asks the job to stop; its status then ends "cancelled" (or "done" when it had already
  // recorded the transcript). kNotFound for an unknown job.
  Result<Json> cancel(std::string_view jobId);

  void stopAll();

 private:
  struct Job;
  void finishOld();

  std::filesystem::path dataDir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs_;
  bool stopped_ = false;
};

}  // namespace quillon
