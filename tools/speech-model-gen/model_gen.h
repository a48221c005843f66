// Writes a speech model file (the ggml whisper format of core/speech/model_file.h) with random
// weights of given dimensions. No real weights can be had where Quillon is built and tested;
// such a file loads and runs exactly as a published model of the same dimensions does (the same
// compute), and what it "hears" is random words. Accuracy cannot be measured with it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/common/result.h"
#include "core/speech/model_file.h"

namespace quillon {

struct TestModelOptions {
  SpeechModelDims dims;  // ftype 0 (float32) or 1 (float16) only
  uint64_t seed = 1;
};

// The dimensions of a model small enough for tests (a 7 MB file that transcribes a minute in
// well under a second): 64 wide, 2 heads, 1 layer each side.
SpeechModelDims testModelDims();

// Writes the file (replacing any file there). kInvalidArgument for dimensions the engine
// cannot run; kIo when the file cannot be written.
Status writeTestModel(const std::filesystem::path& file, const TestModelOptions& options);

}  // namespace quillon
