#include "host/serve/worker_pool.h"

#include <iterator>
#include <system_error>
#include <utility>

namespace quillon {

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(options) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < options_.minWorkers; ++i) startWorker();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::startWorker() {
  workers_.emplace_back();
  const Worker self = std::prev(workers_.end());
  // The new worker first waits for the lock the caller holds, so its node and thread object
  // are in place before it touches them.
  try {
    *self = std::thread([this, self] { work(self); });
  } catch (const std::system_error&) {
    // Out of threads for now: the job waits for a worker that is already running.
    workers_.erase(self);
  }
}

void WorkerPool::reapExited() {
  for (std::thread& thread : exited_) thread.join();
  exited_.clear();
}

void WorkerPool::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  reapExited();
  jobs_.push_back(std::move(job));
  // Every job beyond the idle workers needs a worker of its own: waiting for a busy worker may
  // mean waiting out another connection's keep-alive time.
  if (!shuttingDown_ && jobs_.size() > idle_ && workers_.size() < options_.maxWorkers) {
    startWorker();
  }
  wake_.notify_one();
}

void WorkerPool::work(Worker self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, options_.idleExit,
                                      [this] { return !jobs_.empty() || shuttingDown_; });
    --idle_;
    if (!woken) {
      if (workers_.size() > options_.minWorkers) break;
      continue;
    }
    if (jobs_.empty()) break;  // shutting down with nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // whatever the job holds goes before the lock is taken again
    lock.lock();
  }
  // Hand this thread to whoever joins next; after unlocking it touches nothing of the pool.
  exited_.splice(exited_.end(), workers_, self);
  ended_.notify_all();
}

void WorkerPool::shutdown() {
  std::unique_lock lock(mutex_);
  shuttingDown_ = true;
  wake_.notify_all();
  // Workers run what is queued, then end one by one; join each as it ends.
  while (!workers_.empty() || !exited_.empty()) {
    ended_.wait(lock, [this] { return !exited_.empty(); });
    std::list<std::thread> ended;
    ended.splice(ended.end(), exited_);
    lock.unlock();
    for (std::thread& thread : ended) thread.join();
    lock.lock();
  }
}

size_t WorkerPool::workerCount() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace quillon
