#include "host/serve/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Jobs that stand for open connections: each holds its worker until released.
class Gate {
 public:
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits (without a time limit the test could trip over) until `n` jobs hold a worker.
  bool waitForArrivals(int n, std::chrono::seconds patience = 60s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return arrived_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// The fault this pool exists for: with a fixed pool, connections held open (idle keep-alive)
// keep every worker and a new connection is never served until one of them lets go.
TEST(WorkerPoolTest, JobsHoldingTheirWorkersDoNotStarveANewJob) {
  WorkerPool pool({.minWorkers = 2, .maxWorkers = 64});
  Gate held;
  for (int i = 0; i < 20; ++i) pool.enqueue([&] { held.arriveAndWait(); });
  ASSERT_TRUE(held.waitForArrivals(20));

  std::atomic<bool> served{false};
  Gate done;
  pool.enqueue([&] {
    served = true;
    done.arriveAndWait();
  });
  EXPECT_TRUE(done.waitForArrivals(1));
  EXPECT_TRUE(served);
  held.open();
  done.open();
}

TEST(WorkerPoolTest, BeyondTheMaximumJobsWaitTheirTurnAndAllRun) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool({.minWorkers = 1, .maxWorkers = 3});
    Gate held;
    for (int i = 0; i < 3; ++i) pool.enqueue([&] { held.arriveAndWait(); ++ran; });
    ASSERT_TRUE(held.waitForArrivals(3));
    for (int i = 0; i < 50; ++i) pool.enqueue([&] { ++ran; });
    EXPECT_EQ(pool.workerCount(), 3u);
    held.open();
    pool.shutdown();  // runs what is still queued before it returns
    EXPECT_EQ(ran.load(), 53);
  }
  EXPECT_EQ(ran.load(), 53);
}

TEST(WorkerPoolTest, WorkersBeyondTheMinimumEndOnceIdle) {
  WorkerPool pool({.minWorkers = 2, .maxWorkers = 16, .idleExit = 20ms});
  Gate held;
  for (int i = 0; i < 10; ++i) pool.enqueue([&] { held.arriveAndWait(); });
  ASSERT_TRUE(held.waitForArrivals(10));
  EXPECT_GE(pool.workerCount(), 10u);
  held.open();
  for (int i = 0; i < 6000 && pool.workerCount() > 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.workerCount(), 2u);
  // The pool still serves after shrinking.
  Gate again;
  pool.enqueue([&] { again.arriveAndWait(); });
  EXPECT_TRUE(again.waitForArrivals(1));
  again.open();
}

}  // namespace
}  // namespace quillon
