// The workers of `quillon serve`. The HTTP library gives every open connection a worker for as
// long as it stays open, idle keep-alive time included. A fixed pool therefore stalls: a few
// browser tabs holding idle connections occupy every worker, and new connections wait in the
// queue until some keep-alive time runs out. This pool starts another worker whenever a job
// arrives and none is free, up to `maxWorkers`, and lets workers beyond `minWorkers` end after
// `idleExit` without work. Jobs beyond the maximum wait in order; none is ever dropped.
//
// Thread-safe. shutdown() runs every job already queued, then joins all workers.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace quillon {

struct WorkerPoolOptions {
  size_t minWorkers = 4;
  size_t maxWorkers = 256;
  std::chrono::milliseconds idleExit{10000};
};

class WorkerPool final : public httplib::TaskQueue {
 public:
  explicit WorkerPool(WorkerPoolOptions options = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;

  // Workers alive right now (for tests and diagnostics).
  size_t workerCount();

 private:
  using Worker = std::list<std::thread>::iterator;

  void startWorker();  // mutex_ held
  void work(Worker self);
  void reapExited();   // mutex_ held; joins workers that have ended

  const WorkerPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;   // a job arrived, or shutdown
  std::condition_variable ended_;  // a worker moved itself to exited_
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> workers_;
  std::list<std::thread> exited_;  // ended workers, joined by the next enqueue or shutdown
  size_t idle_ = 0;                // workers waiting for a job
  bool shuttingDown_ = false;
};

}  // namespace quillon
