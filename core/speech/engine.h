// The speech engine on this computer: whisper.cpp (CPU only), linked into the program. It turns
// 16 kHz mono samples into text with a model file the practice supplies.
//
// A SpeechEngine holds one loaded model. transcribe() is not re-entrant on one engine (the
// engine keeps its working state with the model); use one engine per thread. Loading and
// transcribing never print: the engine's own log is silenced.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/common/result.h"

namespace quillon {

// "whisper.cpp 1.9.1": the engine named in the record of actions.
std::string speechEngineName();

struct TranscribeOptions {
  int threads = 2;
  // Words the clinician uses (headings, abbreviations, muscles, regions) given to the engine as
  // its initial prompt; "" for none.
  std::string prompt;
  // Called with 0–100 as the engine moves through the recording (from the engine's thread).
  std::function<void(int percent)> progress;
  // When set, the engine stops at its next step and transcribe() ends with kUnavailable
  // "cancelled".
  const std::atomic<bool>* cancel = nullptr;
  // Decode a window again at higher temperatures when the first pass looks unsure (the
  // engine's default, which keeps a real model out of repetition loops). A random-weight test
  // model is unsure everywhere, so the benchmark turns it off to time one pass per window.
  bool temperatureFallback = true;
  // Let the engine place segment times and start each window where the last segment ended, so
  // no word is cut at a window's edge (the default). A random-weight model's times are random,
  // and its windows would then advance by random small steps; the benchmark turns this off to
  // move on by whole 30-second windows, as a real model on speech about does.
  bool timestamps = true;
};

class SpeechEngine {
 public:
  // Loads a model file. Check it with checkSpeechModelFile first: the engine's loader trusts
  // the file's numbers. kInvalidArgument when the engine refuses it.
  static Result<std::unique_ptr<SpeechEngine>> load(const std::filesystem::path& model);
  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // The text of the samples, segments joined by single spaces and trimmed; "" when the engine
  // heard no words. English is assumed (the recorder's dictations are English).
  Result<std::string> transcribe(std::span<const float> samples, const TranscribeOptions& options);

 private:
  struct Context;
  explicit SpeechEngine(Context* context) : context_(context) {}
  Context* context_;
};

}  // namespace quillon
