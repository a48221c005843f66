/*
 * Runs each transcription on a thread of its own and keeps its progress and outcome for polling.
 * start registers a Job and launches its thread, the thread writes its results into the Job, and
 * status and cancel look the Job up by id and return a snapshot. Two kinds of lock are used:
 * mutex_ guards the table of jobs and the stop flag, and each Job's mutex guards its progress
 * fields. Waits for a running thread happen without mutex_, so polling goes on meanwhile.
 */
#include "host/rpc/transcription_jobs.h"

#include <algorithm>

#include "core/common/ids.h"
#include "core/speech/visit_transcription.h"

namespace quillon {

// Shared by the table, the job's own thread and callers that are waiting. The thread must be
// joined before the Job is destroyed, since destroying a joinable std::thread ends the program.
struct TranscriptionJobs::Job {
  std::string id;
  std::string visitId;
  // Atomic because it is set by other threads and read by the transcription without the mutex.
  std::atomic<bool> cancel{false};
  std::thread thread;
  std::once_flag joined;
  std::mutex mutex;  // guards the fields below
  std::string state = "running";
  std::string stage = "decoding";
  int percent = 0;
  std::string message;
  std::string transcript;
  std::string by;

  // Copies all fields under one lock, so a poll can't mix two moments of progress. message,
  // transcript and by appear only once they hold something.
  Json toJson() {
    std::lock_guard lock(mutex);
    Json out{{"jobId", id}, {"visitId", visitId}, {"state", state}, {"stage", stage}, {"percent", percent}};
    if (!message.empty()) out["message"] = message;
    if (!transcript.empty()) out["transcript"] = transcript;
    if (!by.empty()) out["by"] = by;
    return out;
  }
  // Several callers may wait for the same job (cancel, a newer start, the stop); one joins.
  void join() {
    // Later callers block until the first one's join has returned, so each of them finds the
    // thread ended. Don't call this while holding the Job's mutex: the thread needs it to record
    // its outcome.
    std::call_once(joined, [this] {
      if (thread.joinable()) thread.join();
    });
  }
  bool running() {
    std::lock_guard lock(mutex);
    return state == "running";
  }
};

namespace {
// Finished jobs are kept this long for the page to read their outcome, then forgotten.
constexpr size_t kKeptJobs = 16;
}  // namespace

void TranscriptionJobs::finishOld() {
  // Called with mutex_ held: joins finished threads and drops the oldest finished jobs.
  std::vector<std::string> finished;
  for (auto& [id, job] : jobs_) {
    if (!job->running()) {
      // Short even under mutex_: a job that is no longer running has already written its outcome,
      // and its thread is about to end.
      job->join();
      finished.push_back(id);
    }
  }
  // finished follows the map's order by id. With 18 finished jobs, the first two are erased and 16
  // stay. They were joined above, so dropping them is allowed.
  while (finished.size() > kKeptJobs) {
    jobs_.erase(finished.front());
    finished.erase(finished.begin());
  }
}

Result<std::string> TranscriptionJobs::start(std::shared_ptr<WorkspaceStore> store, std::string visitId,
                                             std::string actor) {
  std::shared_ptr<Job> replaced;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return Error{ErrorCode::kUnavailable, "Quillon is stopping."};
    finishOld();
    for (auto& [id, job] : jobs_) {
      if (!job->running()) continue;
      if (job->visitId != visitId) {
        return Error{ErrorCode::kUnavailable,
                     "Another recording is being transcribed on this computer. Try again when it is done."};
      }
      replaced = job;
    }
  }
  if (replaced) {
    // The flag is set before the wait, otherwise the join would last for the whole transcription.
    // replaced holds its own reference, so the Job stays alive without mutex_.
    replaced->cancel = true;
    replaced->join();
  }
  auto job = std::make_shared<Job>();
  job->id = newId("j_");
  job->visitId = visitId;
  std::lock_guard lock(mutex_);
  // Asked again because stopAll may have run while the lock was free. A thread started after that
  // would be neither cancelled nor joined by it.
  if (stopped_) return Error{ErrorCode::kUnavailable, "Quillon is stopping."};
  // Registered and given its thread under one lock, so nobody can find the Job before its thread
  // is set. A join in between would use up the once_flag and leave the thread unjoined.
  jobs_[job->id] = job;
  job->thread = std::thread([job, store = std::move(store), actor = std::move(actor), dataDir = dataDir_] {
    VisitTranscriptionOptions options;
    options.dataDir = dataDir;
    // hardware_concurrency may return 0 when the number is unknown, which becomes 1; 2 stays 2 and
    // 16 becomes 4.
    options.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    options.cancel = &job->cancel;
    options.progress = [&job](TranscriptionStage stage, int percent) {
      std::lock_guard lock(job->mutex);
      job->stage = stage == TranscriptionStage::kDecoding ? "decoding"
                   : stage == TranscriptionStage::kTranscribing ? "transcribing"
                                                                : "writing";
      job->percent = percent;
    };
    // Runs without the Job's mutex, so status can read the progress while this takes its time.
    auto done = transcribeVisitRecording(*store, job->visitId, actor, options);
    std::lock_guard lock(job->mutex);
    if (done.ok()) {
      job->state = "done";
      job->stage = "writing";
      job->percent = 100;
      job->transcript = done->transcript;
      job->by = done->by;
    } else if (job->cancel.load() && done.error().code == ErrorCode::kUnavailable) {
      // Needs both the flag and kUnavailable. A cancelled job that fails for another reason ends
      // as "failed" with its message, and one that finished before noticing the flag ends as
      // "done".
      job->state = "cancelled";
    } else {
      job->state = "failed";
      job->message = done.error().message;
    }
  });
  return job->id;
}

Result<Json> TranscriptionJobs::status(std::string_view jobId) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end()) return notFound("no transcription " + std::string(jobId));
    // The copied pointer keeps the Job alive after the lock is released, even if finishOld drops
    // it from the table.
    job = it->second;
  }
  return job->toJson();
}

Result<Json> TranscriptionJobs::cancel(std::string_view jobId) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end()) return notFound("no transcription " + std::string(jobId));
    job = it->second;
  }
  job->cancel = true;
  // Waits for the thread to end, so the answer already shows the final state. For a finished job
  // this returns at once and the state stays as it was.
  job->join();
  return job->toJson();
}

void TranscriptionJobs::stopAll() {
  std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Copied under the same lock that sets stopped_, so a job is either in this copy or refused by
    // start.
    jobs = jobs_;
  }
  // All flags are set before the first wait, so the jobs wind down together. A second call, such
  // as the destructor's after an explicit stop, finds the threads already joined.
  for (auto& [id, job] : jobs) job->cancel = true;
  for (auto& [id, job] : jobs) {
    job->join();
  }
}

}  // namespace quillon
