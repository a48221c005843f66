// Turning a visit's stored recording into its note: the recording is decoded and transcribed
// (on this computer, or by the practice's own server when one is set), the transcript is
// recorded as "transcribed" with what transcribed it, and the note is written from it by
// writeNote, exactly as from a typed dictation.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

enum class TranscriptionStage { kDecoding, kTranscribing, kWriting };

struct VisitTranscriptionOptions {
  std::filesystem::path dataDir;  // where the model and the server setting are kept
  int threads = 2;
  // Stage and 0–100 within the transcribing stage; called from the calling thread.
  std::function<void(TranscriptionStage stage, int percent)> progress;
  // Checked between and within steps until the transcript is recorded; after that the note is
  // written regardless, so a transcript is never recorded without its note.
  const std::atomic<bool>* cancel = nullptr;
  // Also what `quillon transcribe --model` uses: a model file instead of the installed one.
  std::filesystem::path modelOverride;
  // See TranscribeOptions::temperatureFallback and timestamps (the benchmark turns both off).
  bool temperatureFallback = true;
  bool timestamps = true;
};

struct VisitTranscription {
  Visit visit;             // as written by writeNote
  std::string transcript;
  std::string by;          // "whisper.cpp 1.9.1 · model sha256 <hex>" or "server https://… · model whisper-1"
};

// The visit's recording (its `audioId`) transcribed and its note written. Failures, nothing
// written: kNotFound (no such visit, no recording), kInvalidArgument (the visit is locked, no
// transcription is set up, the recording cannot be decoded or no words were heard),
// kUnavailable "cancelled" or an unreachable server, storage failures as they come.
Result<VisitTranscription> transcribeVisitRecording(WorkspaceStore& store, std::string_view visitId,
                                                    std::string_view actor,
                                                    const VisitTranscriptionOptions& options);

// The text of a recording by the model on this computer (or `modelOverride`), for
// `quillon transcribe`: nothing is stored. `prompt` primes the engine.
Result<std::string> transcribeRecording(std::string_view audio, const std::string& prompt,
                                        const VisitTranscriptionOptions& options, std::string* by = nullptr);

}  // namespace quillon
