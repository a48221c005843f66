// What the speech tests share: a temporary folder, the random-weight test model written into
// it once, and spoken recordings made with espeak-ng and encoded by ffmpeg as a browser or
// window records them (WebM/Opus, MP4/AAC, WAV). Both programs are installed by the set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/records/temp_dir.h"
#include "tools/speech-model-gen/model_gen.h"

namespace quillon::testing {

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command line made only of our own fixed texts and temporary paths.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class SpeechFiles {
 public:
  SpeechFiles() {
    model_ = dir_.path() / "test-model.bin";
    TestModelOptions options;
    options.dims = testModelDims();
    EXPECT_TRUE(writeTestModel(model_, options).ok());
    const auto wav = dir_.path() / "spoken.wav";
    ready_ = run("espeak-ng -w '" + wav.string() +
                 "' 'Cervical flexion thirty five degrees, pain six out of ten, plan twice weekly.'");
    for (const auto& [ext, codec] : {std::pair{"webm", "libopus"}, {"m4a", "aac"}}) {
      ready_ = ready_ && run("ffmpeg -loglevel error -y -i '" + wav.string() + "' -c:a " + codec + " '" +
                             (dir_.path() / (std::string("spoken.") + ext)).string() + "'");
    }
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::filesystem::path& model() const { return model_; }
  std::filesystem::path spoken(const std::string& ext) const { return dir_.path() / ("spoken." + ext); }
  bool ready() const { return ready_; }

 private:
  TempDir dir_;
  std::filesystem::path model_;
  bool ready_ = false;
};

// One set for the whole test program: the recordings take a second or two to make.
inline const SpeechFiles& speechFiles() {
  static const SpeechFiles files;
  return files;
}

}  // namespace quillon::testing
