// What this process holds in memory, as the kernel counts it, for tests whose budgets are
// checked by outcome: a read, a request or a server must end within so many bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace quillon::testing {

// The memory this process holds resident now.
inline size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// The most it has held resident (VmHWM) since it started or since resetPeakResident: work that
// ran away and was freed again still shows here.
inline size_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Starts the peak over from what is resident now ("5" to clear_refs); false where the kernel
// does not allow it.
inline bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

}  // namespace quillon::testing
