/*
 * Writes a complete speech model file filled with pseudo-random weights: header, mel filter bank,
 * token list, then the tensors. The options are checked and the tensor list is built before the
 * output is opened, so rejected options leave an existing file untouched. One generator feeds the
 * tensors in list order, so reordering them changes the weights for a given seed. Stream errors
 * persist, which lets the final flush report a failure from any earlier write.
 */
#include "tools/speech-model-gen/model_gen.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

// xorshift64*: the same file for the same seed on every machine.
class Random {
 public:
  // A zero state would stay zero through every shift and xor, so seed 0 is replaced by a fixed
  // nonzero value.
  explicit Random(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [-scale, scale].
  float uniform(float scale) {
    // The top 24 bits fit a float exactly. Dividing by 2^24 gives [0, 1), which is then stretched
    // to [-1, 1): 2^23 becomes 0.5 and then 0.
    return (static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24) * 2.0f - 1.0f) * scale;
  }

 private:
  uint64_t state_;
};

// Converts to half precision by moving the exponent bias from 127 to 15 and cutting the mantissa
// from 23 bits to 10, without rounding. For 1.0 the exponent is 15 and the mantissa 0, giving
// 0x3C00; 65536 reaches exponent 31 and becomes infinity.
uint16_t toHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent <= 0) return static_cast<uint16_t>(sign);  // tiny values become zero
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13));
}

class Writer {
 public:
  explicit Writer(const std::filesystem::path& file) : out_(file, std::ios::binary | std::ios::trunc) {}
  bool ok() const { return static_cast<bool>(out_); }
  template <typename T>
  void put(T value) {
    // The type of the argument sets how many bytes are written, in the machine's own byte order,
    // so callers cast where the width matters.
    out_.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void bytes(const void* data, size_t n) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n)); }
  bool finish() {
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ofstream out_;
};

// Words the random model "says": a dictation's vocabulary, so its output reads as words.
constexpr std::array<const char*, 24> kWords = {
    "neck", "pain", "flexion", "extension", "rotation", "left", "right", "degrees",
    "cervical", "lumbar", "patient", "reports", "tenderness", "trapezius", "strength", "five",
    "ten", "out", "of", "improving", "plan", "twice", "weekly", "today"};

}  // namespace

SpeechModelDims testModelDims() {
  SpeechModelDims dims;
  dims.nAudioState = dims.nTextState = 64;
  dims.nAudioHead = dims.nTextHead = 2;
  dims.nAudioLayer = dims.nTextLayer = 1;
  return dims;
}

Status writeTestModel(const std::filesystem::path& file, const TestModelOptions& options) {
  const SpeechModelDims& d = options.dims;
  if (d.ftype != 0 && d.ftype != 1) return invalidArgument("test models are float32 (0) or float16 (1)");
  auto tensors = speechModelTensors(d);
  if (!tensors.ok()) return tensors.error();
  Writer out(file);
  if (!out.ok()) return ioError("cannot write " + file.string());
  Random random(options.seed);

  out.put(kSpeechModelMagic);
  for (int32_t v : {d.nVocab, d.nAudioCtx, d.nAudioState, d.nAudioHead, d.nAudioLayer, d.nTextCtx,
                    d.nTextState, d.nTextHead, d.nTextLayer, d.nMels, d.ftype}) {
    out.put(v);
  }
  // A triangular mel filter bank: close enough to the real one for the engine's arithmetic.
  out.put<int32_t>(d.nMels);
  out.put<int32_t>(kSpeechMelBins);
  for (int m = 0; m < d.nMels; ++m) {
    const float centre = (m + 1.0f) * kSpeechMelBins / (d.nMels + 1.0f);
    // Each filter peaks at 0.01 on its centre and falls to zero three bins away; 1.5 bins off it
    // is 0.005.
    for (int f = 0; f < kSpeechMelBins; ++f) out.put(std::max(0.0f, 1.0f - std::fabs(f - centre) / 3.0f) * 0.01f);
  }
  // The text tokens; the engine adds its special tokens after them.
  const int32_t textTokens = d.nVocab == kSpeechVocabEnglish ? 50256 : 50257;
  out.put(textTokens);
  for (int32_t i = 0; i < textTokens; ++i) {
    // Words repeat every 24 tokens, and the round number keeps them distinct: token 256 is word 16
    // in round 10, " ten10".
    std::string token = " " + std::string(kWords[static_cast<size_t>(i) % kWords.size()]);
    if (i >= static_cast<int32_t>(kWords.size())) token += std::to_string(i / kWords.size());
    if (i < 256) token = std::string(1, static_cast<char>(i));  // single bytes, as real files have
    // The length goes first because a token may itself be a zero byte, as token 0 is.
    out.put(static_cast<uint32_t>(token.size()));
    out.bytes(token.data(), token.size());
  }
  std::vector<float> values;
  std::vector<uint16_t> halves;
  for (const SpeechTensorSpec& t : *tensors) {
    out.put(static_cast<int32_t>(t.shape.size()));
    out.put(static_cast<int32_t>(t.name.size()));
    out.put(static_cast<int32_t>(t.type));
    for (int32_t n : t.shape) out.put(n);
    out.bytes(t.name.data(), t.name.size());
    size_t count = 1;
    for (int32_t n : t.shape) count *= static_cast<size_t>(n);
    const bool norm = t.name.find("ln") != std::string::npos && t.name.ends_with(".weight") &&
                      t.shape.size() == 1;
    const bool bias = t.name.ends_with(".bias");
    values.assign(count, 0.0f);
    // Normalization weights are 1 and biases 0; neither draws from the generator.
    for (float& v : values) v = norm ? 1.0f : bias ? 0.0f : random.uniform(0.05f);
    if (t.type == SpeechTensorType::kF16) {
      halves.resize(count);
      for (size_t i = 0; i < count; ++i) halves[i] = toHalf(values[i]);
      out.bytes(halves.data(), count * 2);
    } else {
      out.bytes(values.data(), count * 4);
    }
  }
  if (!out.finish()) return ioError("cannot write " + file.string());
  return okStatus();
}

}  // namespace quillon
