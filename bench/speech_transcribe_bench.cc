// Real-time factor of transcription on this computer: 60 seconds of speech (espeak-ng,
// recorded as the browser records it, WebM/Opus) decoded and transcribed with random-weight
// models of the tiny.en and base.en dimensions on 2 threads. The compute per window is that of
// a real model of the same size; the words are random, so accuracy is not measured (it cannot
// be here). Random weights never end a window early, look unsure everywhere and place random
// segment times, so the engine's temperature fallback and timestamps are off: the recording is
// read as two 30-second windows, each decoded once to its full 224 tokens, more than real
// speech needs. With them on, a random model re-reads its windows in small random steps.
//
// Counters: rtf (wall-clock seconds taken per second of audio), cpu_rtf (processor seconds of
// the process per second of audio, over both threads: what the run costs on a machine shared
// with other work), first_progress_ms (from the call to the
// first progress report, which the note screen shows), decode_load_ms (until the engine starts
// on the first window), peak_rss_mb (the process's peak during the run; reset before each).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/speech/visit_transcription.h"
#include "tools/speech-model-gen/model_gen.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

struct Inputs {
  fs::path dir;
  std::string audio;
  fs::path tiny, base;
};

const Inputs& inputs() {
  static const Inputs prepared = [] {
    Inputs in;
    char pattern[] = "/tmp/quillon-speech-bench-XXXXXX";
    in.dir = mkdtemp(pattern);
    const std::string text =
        "Okay, this is Corwin Ashcombe, follow up for neck pain. The neck is about the same as last week. "
        "Stiffness is worse in the morning and when driving. Pain six out of ten today, worst eight. "
        "Sleeping better with a new pillow. No numbness or tingling. Blood pressure one thirty two over "
        "eighty four, heart rate seventy six. Cervical flexion thirty five degrees, extension forty, left "
        "rotation fifty five, right rotation sixty five. Tenderness and hypertonicity in the right upper "
        "trapezius and levator. Spurling's negative bilaterally. Grip strength right four plus over five, "
        "left five over five. NDI thirty two percent. Treatment: diversified adjustment to C5, C6 and T4, "
        "e-stim to the cervical paraspinals for twelve minutes, ther ex for ten minutes, chin tucks and "
        "scapular retraction. Tolerated fine. Assessment: cervical sprain strain with right upper trap "
        "myofascial involvement, improving slowly. Plan: two times a week for four weeks, home exercise "
        "program chin tucks two sets of ten twice a day, re-evaluate in four weeks.";
    const fs::path script = in.dir / "speech.txt";
    const fs::path wav = in.dir / "speech.wav";
    const fs::path webm = in.dir / "speech.webm";
    std::ofstream(script) << text;
    const std::string make = "espeak-ng -s 150 -f '" + script.string() + "' -w '" + wav.string() +
                             "' && ffmpeg -loglevel error -y -i '" + wav.string() +
                             "' -af apad=whole_dur=60 -t 60 -c:a libopus '" + webm.string() + "'";
    if (std::system(make.c_str()) != 0) std::abort();
    std::ifstream file(webm, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    in.audio = bytes.str();
    TestModelOptions options;
    options.dims = tinyEnDims();
    in.tiny = in.dir / "tiny.en.bin";
    if (!writeTestModel(in.tiny, options).ok()) std::abort();
    options.dims = baseEnDims();
    in.base = in.dir / "base.en.bin";
    if (!writeTestModel(in.base, options).ok()) std::abort();
    return in;
  }();
  return prepared;
}

double peakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void transcribe60s(benchmark::State& state, const fs::path& model) {
  const Inputs& in = inputs();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    resetPeakRss();
    VisitTranscriptionOptions options;
    options.threads = 2;
    options.modelOverride = model;
    options.temperatureFallback = false;
    options.timestamps = false;
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    double firstProgress = -1, engineStart = -1;
    options.progress = [&](TranscriptionStage stage, int) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (firstProgress < 0) firstProgress = ms;
      if (stage == TranscriptionStage::kTranscribing && engineStart < 0) engineStart = ms;
    };
    auto text = transcribeRecording(in.audio, {}, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!text.ok()) {
      state.SkipWithError(text.error().message.c_str());
      return;
    }
    state.counters["rtf"] = seconds / 60.0;
    state.counters["cpu_rtf"] = (cpuSeconds() - cpuStart) / 60.0;
    state.counters["first_progress_ms"] = firstProgress;
    state.counters["decode_load_ms"] = engineStart;
    state.counters["peak_rss_mb"] = peakRssMb();
  }
}

void BM_Transcribe60sTinyEn(benchmark::State& state) { transcribe60s(state, inputs().tiny); }
void BM_Transcribe60sBaseEn(benchmark::State& state) { transcribe60s(state, inputs().base); }
BENCHMARK(BM_Transcribe60sTinyEn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Transcribe60sBaseEn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace quillon
