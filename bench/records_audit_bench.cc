// Cost of the record of actions as it grows: one append at a short and at a long chain (the
// second must stay within twice the first), and the check of a 10,000-entry chain (≤ 50 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/ids.h"
#include "core/records/audit.h"
#include "core/records/store.h"

namespace quillon {
namespace {

constexpr const char* kNote = "v_benchmarknote000";

std::vector<AuditEntry> makeChain(const std::string& note, int64_t length) {
  std::vector<AuditEntry> entries;
  entries.reserve(static_cast<size_t>(length));
  std::optional<AuditEntry> previous;
  for (int64_t i = 0; i < length; ++i) {
    auto entry = sealEntry(previous, note, "dr@example.org", i == 0 ? "created" : "edited",
                           "SUBJECTIVE \u00B7 " + std::to_string(i), "2026-05-04T14:03:27.512Z");
    previous = *entry;
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The measured note has `length` entries; the workspace holds as many again spread over other
// notes, so the figure shows whether an append depends on the store's size.
void BM_AppendAuditEntry(benchmark::State& state) {
  const int64_t length = state.range(0);
  TempFolder folder;
  auto store = WorkspaceStore::open(folder.path, newId("w_"));
  if (!store.ok()) {
    state.SkipWithError(store.error().message.c_str());
    return;
  }
  std::vector<AuditEntry> rows = makeChain(kNote, length);
  for (int n = 0; n < 100; ++n) {
    auto other = makeChain("v_other" + std::to_string(n), std::max<int64_t>(1, length / 100));
    rows.insert(rows.end(), other.begin(), other.end());
  }
  if (!(*store)->putAll(std::span<const AuditEntry>(rows)).ok()) {
    state.SkipWithError("could not fill the store");
    return;
  }
  for (auto _ : state) {
    auto entry = appendAuditEntry(**store, kNote, "dr@example.org", "edited", "PLAN \u00B7 x");
    state.PauseTiming();
    // Keep the chain at its length so every iteration measures the same append.
    if (!entry.ok() || entry->seq != length || !(*store)->del(Store::kAudit, entry->id).ok()) {
      state.SkipWithError("append failed");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppendAuditEntry)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_VerifyChain(benchmark::State& state) {
  const std::vector<AuditEntry> chain = makeChain(kNote, state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<AuditEntry> copy = chain;
    state.ResumeTiming();
    const ChainCheck check = verifyChain(std::move(copy));
    if (!check.ok) state.SkipWithError("the chain did not verify");
    benchmark::DoNotOptimize(check);
  }
}
BENCHMARK(BM_VerifyChain)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the record-of-actions panel pays: read the note's chain from the store and check it.
void BM_ListAndVerifyChain(benchmark::State& state) {
  TempFolder folder;
  auto store = WorkspaceStore::open(folder.path, newId("w_"));
  const std::vector<AuditEntry> chain = makeChain(kNote, state.range(0));
  if (!store.ok() || !(*store)->putAll(std::span<const AuditEntry>(chain)).ok()) {
    state.SkipWithError("could not fill the store");
    return;
  }
  for (auto _ : state) {
    auto entries = listAuditEntries(**store, kNote);
    if (!entries.ok() || !verifyChain(std::move(entries).value()).ok) {
      state.SkipWithError("the chain did not verify");
    }
  }
}
BENCHMARK(BM_ListAndVerifyChain)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon
