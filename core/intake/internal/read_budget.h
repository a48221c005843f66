// What one PDF or Word read may still spend, shared by both readers. Not API.
//
// A budget is per file and lives on the reading thread; `stopDocumentReads` reaches every
// budget through one process-wide flag. Memory is the growth of the process's resident memory
// since the read began: cheap enough to look at often (counting the allocator's bytes in use
// walks every free block, tens of milliseconds on a fragmented heap), and once `finish` gives
// a heavy read's freed memory back to the system, the next read starts from a true floor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/common/result.h"

namespace quillon::intake_internal {

// The process's resident memory in bytes (0 when it cannot be read).
size_t residentBytes();

// True once stopDocumentReads has been called.
bool readsStopped();

// A read's failure after stopDocumentReads: "Reading was stopped."
Error stoppedRead();

class ReadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Spent { kNone, kWork, kStopped };

  ReadBudget(std::chrono::milliseconds time, size_t memoryBytes);
  // Gives memory back to the system when the read was stopped or grew the process by more
  // than a little: freed memory the allocator keeps is otherwise reused by the next read
  // unseen, and a server that refused a file many times would hold the sum of those reads.
  ~ReadBudget();
  ReadBudget(const ReadBudget&) = delete;
  ReadBudget& operator=(const ReadBudget&) = delete;

  // Looks at the stop flag always, the clock and the memory as asked. Once spent, stays spent.
  Spent check(bool clock, bool memory);
  Spent check() { return check(true, true); }
  Spent spent() const { return spent_; }

  // The largest growth of resident memory seen by a check, and the time since the start.
  size_t peakGrowth() const { return peak_; }
  std::chrono::microseconds elapsed() const;

 private:
  const Clock::time_point start_ = Clock::now();
  const Clock::time_point deadline_;
  const size_t memoryBytes_;
  const size_t residentAtStart_ = residentBytes();
  size_t peak_ = 0;
  Spent spent_ = Spent::kNone;
};

}  // namespace quillon::intake_internal
