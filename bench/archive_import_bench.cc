// The archive import on a practice-sized archive: parsing one past note, and filing a group of
// 500 notes (with their audit entries and the renumbering) into a fresh workspace on disk, with
// every commit synced (target: well under a second for the whole group).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/records/store.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Builds note number i from a few varying fields, so the result depends on i alone. The day stays
// within 1 to 28, valid in every month, and the year moves on after 50 notes: i = 499 gives
// 08/24/2019, visit 500. Month and day together repeat only after 84 notes, so no two of the 500
// notes share a date. Patient name and date of birth stay fixed, which the single-group check in
// BM_ImportGroup500 relies on.
std::string noteText(int i) {
  const int month = 1 + i % 12;
  const int day = 1 + i % 28;
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/20%02d", month, day, 10 + i / 50);
  return "Patient: Liesel Brannock    DOB: 03/14/1979\n"
         "Date of Service: " +
         std::string(date) + "    Visit: " + std::to_string(i + 1) +
         "\n"
         "Provider: J. Rivera, DC\n\n"
         "SUBJECTIVE\nPt reports neck pain " +
         std::to_string(i % 9 + 1) +
         "/10 at rest and 7/10 with lifting; sleep improved. Tolerates sitting 40 minutes.\n\n"
         "OBJECTIVE\nBP 128/82, HR 72. Cervical rotation L " +
         std::to_string(40 + i % 30) +
         " deg, R 62 deg. Flexion 45 deg. Grip strength 4+/5 on the right.\n"
         "NDI " +
         std::to_string(10 + i % 20) +
         "%.\n\n"
         "TREATMENT\n- Joint mobilization grade III to C4-C6\n- Soft tissue mobilization\n"
         "- Therapeutic exercise 15 min\n\n"
         "ASSESSMENT\nProgressing as expected with cervical mobility improving and pain down "
         "since the initial evaluation; continues to benefit from skilled care.\n\n"
         "PLAN\n- Continue 2x/wk for 4 wks\n- Chin tucks 2x10 daily\n- Re-assess NDI at visit "
         "12\n\n"
         "Electronically signed by J. Rivera, DC\n";
}

// Built on the first call and kept until the program ends, so both benchmarks read the same 500
// strings and references into the vector stay valid.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 500; ++i) out.push_back(noteText(i));
    return out;
  }();
  return all;
}

void BM_ParsePastNote(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // Walks through the notes and starts again after the last, so the time is an average over all
    // the variants.
    const std::string& text = texts()[i++ % texts().size()];
    benchmark::DoNotOptimize(parsePastNote("2026/brannock-note.txt", text));
  }
}
BENCHMARK(BM_ParsePastNote);

void BM_ImportGroup500(benchmark::State& state) {
  std::vector<ParsedNote> notes;
  for (size_t i = 0; i < texts().size(); ++i) {
    notes.push_back(parsePastNote("archive/note-" + std::to_string(i) + ".txt", texts()[i]));
  }
  const ArchiveGrouping grouping = groupPastNotes(notes, {}, {});
  // Checked before timing: the import must receive the full 500 notes, or its time could not be
  // held against the target.
  if (grouping.groups.size() != 1 || grouping.groups[0].notes.size() != 500) {
    state.SkipWithError("the benchmark archive should be one group of 500 notes");
    return;
  }
  const ImportGroup& group = grouping.groups[0];
  for (auto _ : state) {
    state.PauseTiming();
    // mkdtemp overwrites the six X characters in place, so from here on pattern holds the real
    // folder name.
    std::string pattern = (fs::temp_directory_path() / "quillon-archive-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    auto store = WorkspaceStore::open(pattern, "w_0123456789abcdef");
    state.ResumeTiming();
    auto outcome = importGroup(**store, group, "new", "Benchmark");
    state.PauseTiming();
    // A partial import would look fast, so the run counts only when all 500 notes were added.
    if (!outcome.ok() || outcome->added != 500) state.SkipWithError("import failed");
    // The store is released before its folder is deleted from under it.
    store->reset();
    fs::remove_all(pattern);
    // The next iteration opens with PauseTiming, which expects a running clock.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportGroup500)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quillon
