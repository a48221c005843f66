// The speech engine's model file: a ggml whisper model, as whisper.cpp 1.9.1 reads it. The
// format is written down here once; the checker below and the test-model generator
// (tools/speech-model-gen) both follow it.
//
// Layout, all numbers little-endian:
//   uint32 magic 0x67676d6c ("ggml")
//   int32 × 11 dimensions: n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
//                          n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
//   int32 n_mel, int32 n_fft, float32 × n_mel·n_fft   the mel filter bank
//   int32 count, then count × (uint32 length, bytes)  the token texts
//   tensors to the end of the file, each: int32 n_dims, int32 name length, int32 type,
//     int32 × n_dims shape, the name, then the data (shape product × type size)
//
// The engine's own loader trusts these numbers (a damaged count can make it allocate without
// bound), so no file reaches it before checkModelFile has walked the whole file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace quillon {

inline constexpr uint32_t kSpeechModelMagic = 0x67676d6c;
// Fixed by the engine: 30-second windows of 1500 audio frames, 448 text positions, a mel
// filter bank over 201 frequency bins.
inline constexpr int32_t kSpeechAudioContext = 1500;
inline constexpr int32_t kSpeechTextContext = 448;
inline constexpr int32_t kSpeechMelBins = 201;
// Token counts: English-only models have 51864, multilingual ones 51865 (51866 for large v3).
inline constexpr int32_t kSpeechVocabEnglish = 51864;

struct SpeechModelDims {
  int32_t nVocab = kSpeechVocabEnglish;
  int32_t nAudioCtx = kSpeechAudioContext;
  int32_t nAudioState = 384;
  int32_t nAudioHead = 6;
  int32_t nAudioLayer = 4;
  int32_t nTextCtx = kSpeechTextContext;
  int32_t nTextState = 384;
  int32_t nTextHead = 6;
  int32_t nTextLayer = 4;
  int32_t nMels = 80;
  int32_t ftype = 1;  // 0 all float32, 1 float16 weights; quantised files add 1000 × version

  bool operator==(const SpeechModelDims&) const = default;
};

// The dimensions of the published English models of each size.
SpeechModelDims tinyEnDims();
SpeechModelDims baseEnDims();

// ggml's tensor element types that a whisper model file may hold.
enum class SpeechTensorType : int32_t {
  kF32 = 0,
  kF16 = 1,
  kQ4_0 = 2,
  kQ4_1 = 3,
  kQ5_0 = 6,
  kQ5_1 = 7,
  kQ8_0 = 8,
};

struct SpeechTensorSpec {
  std::string name;
  std::vector<int32_t> shape;  // innermost first, as stored
  SpeechTensorType type = SpeechTensorType::kF32;
};

// Bytes of a tensor's data; 0 when the shape does not divide into the type's blocks.
uint64_t speechTensorBytes(const SpeechTensorSpec& tensor);

// Every tensor a file of these dimensions must hold, each once (the file may order them in any
// way). kInvalidArgument when the dimensions name no weight type the engine knows.
Result<std::vector<SpeechTensorSpec>> speechModelTensors(const SpeechModelDims& dims);

// What a checked model file is.
struct SpeechModelInfo {
  SpeechModelDims dims;
  std::string sizeName;  // "tiny", "base", "small", "medium", "large" or "custom"
  bool englishOnly = false;
  uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal, of the whole file
};

// Reads the whole file once: the magic, dimensions the engine can run, the filter bank, the
// token texts, every tensor with its expected shape and type, nothing missing, repeated or
// left over. Failures (kInvalidArgument, or kNotFound/kIo for a file that cannot be read)
// carry a message a clinician can act on, e.g. "That file is not a whisper model (it does not
// start like one)." or "That model file is cut short: …". `cancel`, when set during the read,
// ends it with kUnavailable.
Result<SpeechModelInfo> checkSpeechModelFile(const std::filesystem::path& file,
                                             const std::atomic<bool>* cancel = nullptr);

// "base.en", "small", "custom (512 wide, 6 layers)": what a person calls the model.
std::string speechModelLabel(const SpeechModelInfo& info);

}  // namespace quillon
