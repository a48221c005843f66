#include "core/intake/internal/read_budget.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/intake/extract.h"

namespace quillon {

namespace {

std::atomic<bool> g_readsStopped{false};

// A read that grew the process by more than this hands its freed memory back when it ends;
// a note's read stays far below it, so ordinary reads never pay for the trim.
constexpr size_t kTrimAfterGrowth = size_t{16} << 20;

}  // namespace

void stopDocumentReads() { g_readsStopped.store(true); }

namespace intake_internal {

bool readsStopped() { return g_readsStopped.load(std::memory_order_relaxed); }

Error stoppedRead() { return Error{ErrorCode::kUnavailable, "Reading was stopped."}; }

size_t residentBytes() {
  // The second field of statm is the resident set in pages. Read without stdio, which would
  // allocate a buffer on every look.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* field = std::strchr(text, ' ');
  if (field == nullptr) return 0;
  const unsigned long long pages = std::strtoull(field + 1, nullptr, 10);
  static const long pageSize = ::sysconf(_SC_PAGESIZE);
  return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
}

ReadBudget::ReadBudget(std::chrono::milliseconds time, size_t memoryBytes)
    : deadline_(start_ + time), memoryBytes_(memoryBytes) {}

ReadBudget::~ReadBudget() {
  if (spent_ == Spent::kNone && peak_ <= kTrimAfterGrowth) return;
  // The reader's own objects are gone by now (they are destroyed before the budget that
  // watched them); what the allocator still holds of them goes back to the system.
  malloc_trim(0);
}

ReadBudget::Spent ReadBudget::check(bool clock, bool memory) {
  if (spent_ != Spent::kNone) return spent_;
  if (readsStopped()) return spent_ = Spent::kStopped;
  if (clock && Clock::now() > deadline_) return spent_ = Spent::kWork;
  if (memory && residentAtStart_ > 0) {
    const size_t now = residentBytes();
    const size_t growth = now > residentAtStart_ ? now - residentAtStart_ : 0;
    if (growth > peak_) peak_ = growth;
    if (growth > memoryBytes_) return spent_ = Spent::kWork;
  }
  return spent_;
}

std::chrono::microseconds ReadBudget::elapsed() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
}

}  // namespace intake_internal
}  // namespace quillon
