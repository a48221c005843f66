// The model check: a good file is described, and every damaged or foreign file is refused with
// a message before the engine's loader (which trusts the file) ever sees it.
#include "core/speech/model_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common/hash.h"
#include "core/speech/engine.h"
#include "tests/speech/speech_fixture.h"

namespace quillon {
namespace {

using ::testing::HasSubstr;
using testing::readBytes;
using testing::speechFiles;
using testing::TempDir;
using testing::writeBytes;

TEST(SpeechModelFile, AGeneratedModelIsDescribedAndLoads) {
  auto info = checkSpeechModelFile(speechFiles().model());
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->dims, testModelDims());
  EXPECT_EQ(info->sizeName, "custom");
  EXPECT_TRUE(info->englishOnly);
  const std::string bytes = readBytes(speechFiles().model());
  EXPECT_EQ(info->bytes, bytes.size());
  EXPECT_EQ(info->sha256, sha256Hex(bytes));
  EXPECT_EQ(speechModelLabel(*info), "custom (64 wide, 1 layers, English)");
  EXPECT_TRUE(SpeechEngine::load(speechFiles().model()).ok());
}

TEST(SpeechModelFile, PublishedDimensionsAreNamed) {
  TempDir dir;
  TestModelOptions options;
  options.dims = tinyEnDims();
  ASSERT_TRUE(writeTestModel(dir.path() / "tiny.bin", options).ok());
  auto info = checkSpeechModelFile(dir.path() / "tiny.bin");
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(speechModelLabel(*info), "tiny.en");
}

// Each row damages the good file one way; the check must refuse it with its message.
TEST(SpeechModelFile, DamagedAndForeignFilesAreRefused) {
  const std::string good = readBytes(speechFiles().model());
  const auto int32At = [](std::string bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "not a whisper model"},
      {"a text file", std::string(200, 'x'), "not a whisper model"},
      {"wrong magic", "ggml" + good.substr(4), "not a whisper model"},
      {"cut inside the header", good.substr(0, 30), "not a whisper model"},
      {"cut inside the filter bank", good.substr(0, 200), "cut short"},
      {"cut inside the weights", good.substr(0, good.size() / 2), "cut short"},
      {"last byte missing", good.substr(0, good.size() - 1), "cut short"},
      {"bytes after the end", good + std::string(16, '\0'), "not a whisper model this program can run"},
      {"a 10-second window", int32At(good, 8, 500), "windows are not 30 seconds"},
      {"widths that differ", int32At(good, 28, 128), "differ in width"},
      {"heads that do not divide the width", int32At(good, 16, 5), "heads"},
      {"a layer count of a million", int32At(good, 20, 1000000), "layer count"},
      {"an unknown weight type", int32At(good, 44, 42), "unknown type"},
      {"a token count past the vocabulary", int32At(good, 56 + 80 * 201 * 4, 900000), "token list"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir.path() / "model.bin";
    writeBytes(file, c.bytes);
    auto info = checkSpeechModelFile(file);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().code, ErrorCode::kInvalidArgument);
    EXPECT_THAT(info.error().message, HasSubstr(c.message));
  }
  auto missing = checkSpeechModelFile(dir.path() / "none.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace quillon
