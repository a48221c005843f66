/*
 * Checks a whisper model file from its first byte to its last without loading it, and describes
 * it. speechModelTensors derives from the header's dimensions the names, shapes and types of the
 * weights a file must hold. checkSpeechModelFile reads the header, checks the ranges, passes over
 * the mel filters and tokens, then ticks the file's weights off that list until nothing is left on
 * either side. Its reads go through one ModelReader, which hashes the bytes as they are loaded, so
 * the check and the SHA-256 come from a single pass.
 */
#include "core/speech/model_file.h"

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "core/speech/internal/sha256_stream.h"

namespace quillon {

namespace fs = std::filesystem;

SpeechModelDims tinyEnDims() { return SpeechModelDims{}; }

SpeechModelDims baseEnDims() {
  SpeechModelDims dims;
  dims.nAudioState = dims.nTextState = 512;
  dims.nAudioHead = dims.nTextHead = 8;
  dims.nAudioLayer = dims.nTextLayer = 6;
  return dims;
}

namespace {

// Quantised types pack a fixed number of elements into a fixed number of bytes; a plain float is a
// block of one.
struct TypeBlock {
  uint64_t elements;
  uint64_t bytes;
};

std::optional<TypeBlock> typeBlock(SpeechTensorType type) {
  switch (type) {
    case SpeechTensorType::kF32: return TypeBlock{1, 4};
    case SpeechTensorType::kF16: return TypeBlock{1, 2};
    case SpeechTensorType::kQ4_0: return TypeBlock{32, 18};
    case SpeechTensorType::kQ4_1: return TypeBlock{32, 20};
    case SpeechTensorType::kQ5_0: return TypeBlock{32, 22};
    case SpeechTensorType::kQ5_1: return TypeBlock{32, 24};
    case SpeechTensorType::kQ8_0: return TypeBlock{32, 34};
  }
  return std::nullopt;
}

// ggml's file types (ftype modulo 1000) and the type of the large weight matrices they mean.
std::optional<SpeechTensorType> weightTypeOf(int32_t ftype) {
  // The thousands are ignored, so 2008 means the same type as 8, kQ5_0.
  switch (ftype % 1000) {
    case 0: return SpeechTensorType::kF32;
    case 1: return SpeechTensorType::kF16;
    case 2: return SpeechTensorType::kQ4_0;
    case 3: return SpeechTensorType::kQ4_1;
    case 7: return SpeechTensorType::kQ8_0;
    case 8: return SpeechTensorType::kQ5_0;
    case 9: return SpeechTensorType::kQ5_1;
    default: return std::nullopt;
  }
}

std::string layerName(const char* pattern, int layer) {
  std::string name = pattern;
  const size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(layer));
  return name;
}

}  // namespace

// Whole blocks times block size: shape {512, 2048} as kQ4_0 is 1,048,576 elements, 32,768 blocks
// of 18 bytes, 589,824 bytes. 0 means no size can be given: an unknown type, a dimension below 1
// or a number of elements that does not fill whole blocks.
uint64_t speechTensorBytes(const SpeechTensorSpec& tensor) {
  const auto block = typeBlock(tensor.type);
  if (!block) return 0;
  uint64_t elements = 1;
  for (int32_t n : tensor.shape) {
    if (n <= 0) return 0;
    elements *= static_cast<uint64_t>(n);
  }
  if (elements % block->elements != 0) return 0;
  return elements / block->elements * block->bytes;
}

// With the base dimensions this lists 245 weights: 7 around the encoder, 15 in each of its 6
// blocks, 4 around the decoder and 24 in each of its 6 blocks. The check compares shapes exactly,
// so the order of the dimensions counts, and {1, s} is not the same as {s}.
Result<std::vector<SpeechTensorSpec>> speechModelTensors(const SpeechModelDims& d) {
  const auto weight = weightTypeOf(d.ftype);
  if (!weight) return invalidArgument("unknown weight type " + std::to_string(d.ftype));
  using T = SpeechTensorType;
  // The convolutions stay float16 in every file but an all-float32 one.
  const T conv = *weight == T::kF32 ? T::kF32 : T::kF16;
  std::vector<SpeechTensorSpec> out;
  const int32_t s = d.nAudioState;
  const int32_t t = d.nTextState;
  out.push_back({"encoder.positional_embedding", {s, d.nAudioCtx}, T::kF32});
  out.push_back({"encoder.conv1.weight", {3, d.nMels, s}, conv});
  out.push_back({"encoder.conv1.bias", {1, s}, T::kF32});
  out.push_back({"encoder.conv2.weight", {3, s, s}, conv});
  out.push_back({"encoder.conv2.bias", {1, s}, T::kF32});
  out.push_back({"encoder.ln_post.weight", {s}, T::kF32});
  out.push_back({"encoder.ln_post.bias", {s}, T::kF32});
  const auto block = [&](const char* prefix, int layer, int32_t n, bool cross) {
    const auto add = [&](const char* suffix, std::vector<int32_t> shape, T type) {
      out.push_back({layerName(prefix, layer) + suffix, std::move(shape), type});
    };
    add("mlp_ln.weight", {n}, T::kF32);
    add("mlp_ln.bias", {n}, T::kF32);
    add("mlp.0.weight", {n, 4 * n}, *weight);
    add("mlp.0.bias", {4 * n}, T::kF32);
    add("mlp.2.weight", {4 * n, n}, *weight);
    add("mlp.2.bias", {n}, T::kF32);
    // Self-attention comes first and cross-attention last, so leaving the loop is enough to skip
    // the latter in encoder blocks. The key has no bias, unlike query, value and out.
    for (const char* attn : {"attn", "cross_attn"}) {
      if (std::strcmp(attn, "cross_attn") == 0 && !cross) break;
      const std::string a = attn;
      add((a + "_ln.weight").c_str(), {n}, T::kF32);
      add((a + "_ln.bias").c_str(), {n}, T::kF32);
      add((a + ".query.weight").c_str(), {n, n}, *weight);
      add((a + ".query.bias").c_str(), {n}, T::kF32);
      add((a + ".key.weight").c_str(), {n, n}, *weight);
      add((a + ".value.weight").c_str(), {n, n}, *weight);
      add((a + ".value.bias").c_str(), {n}, T::kF32);
      add((a + ".out.weight").c_str(), {n, n}, *weight);
      add((a + ".out.bias").c_str(), {n}, T::kF32);
    }
  };
  for (int i = 0; i < d.nAudioLayer; ++i) block("encoder.blocks.%d.", i, s, false);
  out.push_back({"decoder.positional_embedding", {t, d.nTextCtx}, T::kF32});
  out.push_back({"decoder.token_embedding.weight", {t, d.nVocab}, *weight});
  out.push_back({"decoder.ln.weight", {t}, T::kF32});
  out.push_back({"decoder.ln.bias", {t}, T::kF32});
  for (int i = 0; i < d.nTextLayer; ++i) block("decoder.blocks.%d.", i, t, true);
  return out;
}

namespace {

const char kNotAModel[] = "That file is not a whisper model (it does not start like one).";

// Reads the file front to back in large blocks, hashing every byte on the way.
class ModelReader {
 public:
  ModelReader(std::ifstream& in, uint64_t size, const std::atomic<bool>* cancel)
      : in_(in), size_(size), cancel_(cancel) {}

  uint64_t offset() const { return offset_; }
  uint64_t left() const { return size_ - offset_; }

  // A request can span two blocks: with 1 byte left in the buffer, a 4-byte value takes that byte,
  // loads the next block and takes 3 more.
  Status read(void* out, size_t n) {
    if (n > left()) return cutShort();
    auto* bytes = static_cast<char*>(out);
    while (n > 0) {
      if (pos_ >= filled_ && !fill()) return cutShort();
      const size_t take = std::min(n, filled_ - pos_);
      std::memcpy(bytes, buffer_.data() + pos_, take);
      pos_ += take;
      offset_ += take;
      bytes += take;
      n -= take;
    }
    return okStatus();
  }

  // Passes through the buffer and does not seek, because skipped bytes must still be hashed.
  Status skip(uint64_t n) {
    if (n > left()) return cutShort();
    while (n > 0) {
      if (pos_ >= filled_ && !fill()) return cutShort();
      const uint64_t take = std::min<uint64_t>(n, filled_ - pos_);
      pos_ += take;
      offset_ += take;
      n -= take;
    }
    return okStatus();
  }

  template <typename T>
  Result<T> value() {
    T v{};
    if (Status s = read(&v, sizeof v); !s.ok()) return s.error();
    return v;
  }

  bool cancelled() const { return cancel_ && cancel_->load(); }
  // Ends the hash, so call it once and after the last byte has been read.
  std::string digest() { return sha_.hexDigest(); }

 private:
  // Hashes the block when it is loaded, not when it is consumed. The stop flag is looked at here,
  // once per block of 1 MiB. False may mean stopped, at the end or unreadable, and cutShort()
  // tells the first from the others.
  bool fill() {
    if (cancelled()) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    filled_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    sha_.update(std::string_view(buffer_.data(), filled_));
    return filled_ > 0;
  }
  Error cutShort() const {
    if (cancelled()) return {ErrorCode::kUnavailable, "The model check was stopped."};
    return invalidArgument("That model file is cut short: it ends at byte " +
                           std::to_string(size_) + " before its last weights. Copy it again.");
  }

  std::ifstream& in_;
  uint64_t size_;
  const std::atomic<bool>* cancel_;
  std::array<char, 1 << 20> buffer_{};
  size_t filled_ = 0;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  Sha256Stream sha_;
};

// Declares var or returns the error from the enclosing function, so it needs a ModelReader named
// reader in scope and a return type that an Error converts to. It expands to several statements
// and cannot stand as the body of an unbraced if.
#define QUILLON_READ(var, type)                        \
  auto var##Read = reader.value<type>();               \
  if (!var##Read.ok()) return var##Read.error();       \
  const type var = *var##Read

Error foreign(const std::string& why) {
  return invalidArgument("That file is not a whisper model this program can run (" + why + ").");
}

// Bounds the header's numbers before sizes are worked out from them. Heads must split the width
// evenly: 512 with 8 heads passes, with 6 it leaves 2 over and is refused.
Status checkDims(const SpeechModelDims& d) {
  if (d.nVocab < kSpeechVocabEnglish || d.nVocab > kSpeechVocabEnglish + 2)
    return foreign("it has " + std::to_string(d.nVocab) + " tokens");
  if (d.nAudioCtx != kSpeechAudioContext || d.nTextCtx != kSpeechTextContext)
    return foreign("its windows are not 30 seconds long");
  if (d.nMels != 80 && d.nMels != 128) return foreign("it expects " + std::to_string(d.nMels) + " mel bands");
  // The list of weights makes cross-attention square in the decoder's width, which fits only when
  // the encoder is as wide.
  if (d.nAudioState != d.nTextState) return foreign("its encoder and decoder differ in width");
  if (d.nAudioState < 8 || d.nAudioState > 8192) return foreign("its width is out of range");
  for (int32_t heads : {d.nAudioHead, d.nTextHead}) {
    if (heads < 1 || heads > 256 || d.nAudioState % heads != 0)
      return foreign("its attention heads do not divide its width");
  }
  for (int32_t layers : {d.nAudioLayer, d.nTextLayer}) {
    if (layers < 1 || layers > 64) return foreign("its layer count is out of range");
  }
  // The sign has its own test because the remainder hides it: -1000 % 1000 is 0, which would pass
  // as float32.
  if (d.ftype < 0 || !weightTypeOf(d.ftype)) return foreign("its weights are of an unknown type");
  return okStatus();
}

// Goes by width and encoder layers, not decoder layers: {512, 6} is "base", {512, 4} is "custom".
std::string sizeNameOf(const SpeechModelDims& d) {
  static const std::map<std::pair<int, int>, std::string> sizes = {
      {{384, 4}, "tiny"}, {{512, 6}, "base"}, {{768, 12}, "small"},
      {{1024, 24}, "medium"}, {{1280, 32}, "large"}};
  const auto it = sizes.find({d.nAudioState, d.nAudioLayer});
  return it == sizes.end() ? "custom" : it->second;
}

}  // namespace

Result<SpeechModelInfo> checkSpeechModelFile(const fs::path& file, const std::atomic<bool>* cancel) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    if (fs::exists(file, ec)) return invalidArgument("That is not a file: " + file.string());
    return notFound("There is no model file at " + file.string());
  }
  const uint64_t size = fs::file_size(file, ec);
  if (ec) return ioError("The model file could not be read: " + ec.message());
  std::ifstream in(file, std::ios::binary);
  if (!in) return ioError("The model file could not be opened: " + file.string());
  ModelReader reader(in, size, cancel);

  // The magic and the eleven fields take 48 bytes. A shorter file gets the message that it is not
  // a model, not the one about a file cut short.
  if (size < 4 + 11 * 4) return invalidArgument(kNotAModel);
  QUILLON_READ(magic, uint32_t);
  if (magic != kSpeechModelMagic) return invalidArgument(kNotAModel);
  SpeechModelDims d;
  for (int32_t* field : {&d.nVocab, &d.nAudioCtx, &d.nAudioState, &d.nAudioHead, &d.nAudioLayer,
                         &d.nTextCtx, &d.nTextState, &d.nTextHead, &d.nTextLayer, &d.nMels,
                         &d.ftype}) {
    QUILLON_READ(v, int32_t);
    *field = v;
  }
  if (Status s = checkDims(d); !s.ok()) return s.error();

  QUILLON_READ(nMel, int32_t);
  QUILLON_READ(nFft, int32_t);
  if (nMel != d.nMels || nFft != kSpeechMelBins) return foreign("its mel filter bank has the wrong size");
  if (Status s = reader.skip(static_cast<uint64_t>(nMel) * nFft * 4); !s.ok()) return s.error();

  QUILLON_READ(tokenCount, int32_t);
  if (tokenCount < 1 || tokenCount > d.nVocab) return foreign("its token list has the wrong length");
  for (int32_t i = 0; i < tokenCount; ++i) {
    QUILLON_READ(length, uint32_t);
    if (length > 1024) return foreign("a token text is too long");
    if (Status s = reader.skip(length); !s.ok()) return s.error();
  }

  // wanted points into this list, so it has to stay unchanged until the loop is done.
  auto expected = speechModelTensors(d);
  if (!expected.ok()) return foreign(expected.error().message);
  std::map<std::string, const SpeechTensorSpec*, std::less<>> wanted;
  for (const SpeechTensorSpec& t : *expected) wanted[t.name] = &t;
  // The weights may come in any order, as they are found by name. The loop runs to the last byte,
  // so bytes after them that are not a wanted weight are refused, and the hash takes in the whole
  // file.
  while (reader.left() > 0) {
    QUILLON_READ(nDims, int32_t);
    QUILLON_READ(nameLength, int32_t);
    QUILLON_READ(type, int32_t);
    if (nDims < 1 || nDims > 4 || nameLength < 1 || nameLength > 256)
      return foreign("a weight's header is damaged at byte " + std::to_string(reader.offset()));
    std::vector<int32_t> shape;
    for (int32_t i = 0; i < nDims; ++i) {
      QUILLON_READ(n, int32_t);
      shape.push_back(n);
    }
    std::string name(static_cast<size_t>(nameLength), '\0');
    if (Status s = reader.read(name.data(), name.size()); !s.ok()) return s.error();
    const auto it = wanted.find(name);
    if (it == wanted.end()) {
      // A weight is taken off wanted once read, so a name still in expected but no longer in
      // wanted has come before.
      bool seen = false;
      for (const SpeechTensorSpec& t : *expected) seen = seen || t.name == name;
      return foreign(seen ? "the weights " + name + " appear twice" : "it holds unknown weights");
    }
    const SpeechTensorSpec& spec = *it->second;
    if (shape != spec.shape || type != static_cast<int32_t>(spec.type))
      return foreign("the weights " + name + " have the wrong shape or type for its dimensions");
    if (Status s = reader.skip(speechTensorBytes(spec)); !s.ok()) return s.error();
    wanted.erase(it);
  }
  // Reached with weights left over when the file ends exactly between two of them; an end inside
  // one is caught by the reader.
  if (!wanted.empty()) {
    return invalidArgument("That model file is cut short: " + std::to_string(wanted.size()) +
                           " of its weights are missing. Copy it again.");
  }
  SpeechModelInfo info;
  info.dims = d;
  info.sizeName = sizeNameOf(d);
  info.englishOnly = d.nVocab == kSpeechVocabEnglish;
  info.bytes = size;
  info.sha256 = reader.digest();
  return info;
}

// Gives "base.en", or for an unlisted size "custom (640 wide, 10 layers, English)".
std::string speechModelLabel(const SpeechModelInfo& info) {
  if (info.sizeName == "custom") {
    return "custom (" + std::to_string(info.dims.nAudioState) + " wide, " +
           std::to_string(info.dims.nAudioLayer) + " layers" +
           (info.englishOnly ? ", English" : "") + ")";
  }
  return info.sizeName + (info.englishOnly ? ".en" : "");
}

}  // namespace quillon
