// The command line's transcription: `model add|show|remove`, `transcribe` (alone, and into a
// visit's note) and `transcription-server`, on a random-weight model written by the generator
// program and speech made with espeak-ng.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/cli/cli_runner.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

// Gives each test a fresh temporary folder with its own generated model and spoken recording, so
// adding or removing a model in one test cannot affect another. The data folder is only named
// here, and passed to every run made through quillon().
class SpeechCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.path() / "data";
    model_ = dir_.path() / "ggml-test.bin";
    // The generator is looked up beside the quillon binary, so both have to be built into the same
    // folder.
    const fs::path generator = fs::path(QUILLON_BINARY).parent_path() / "quillon-speech-model-gen";
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // model or recording.
    ASSERT_EQ(std::system((generator.string() + " --out '" + model_.string() + "'").c_str()), 0);
    wav_ = dir_.path() / "spoken.wav";
    ASSERT_EQ(std::system(("espeak-ng -w '" + wav_.string() + "' 'Pain six out of ten today.' 2>/dev/null").c_str()), 0);
  }
  // Puts --data-dir in front of the command and hands `input` to the program's standard input,
  // which is empty unless a test gives some.
  CliRun quillon(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), {"--data-dir", data_.string()});
    return runQuillon(args, input);
  }

  TempDir dir_;
  fs::path data_, model_, wav_;
};

TEST_F(SpeechCliTest, AModelIsAddedShownReplacedOnlyByAGoodFileAndRemoved) {
  CliRun none = quillon({"model", "show"});
  // Having no model is an ordinary answer and not an error, so the exit code is 0.
  EXPECT_TRUE(none.exitedWith(0));
  EXPECT_THAT(none.out, HasSubstr("No speech model on this computer."));

  CliRun added = quillon({"model", "add", model_.string()});
  ASSERT_TRUE(added.exitedWith(0)) << added.err;
  EXPECT_THAT(added.out, HasSubstr("Added custom (64 wide, 1 layers, English)"));

  const fs::path cut = dir_.path() / "cut.bin";
  fs::copy_file(model_, cut);
  // Half the file is kept, so it begins like a good model and only runs out later. The refusal has
  // to come from its length, not from an unknown format.
  fs::resize_file(cut, fs::file_size(model_) / 2);
  CliRun refused = quillon({"model", "add", cut.string()});
  EXPECT_TRUE(refused.exitedWith(2));
  EXPECT_THAT(refused.err, HasSubstr("cut short"));

  CliRun shown = quillon({"model", "show"});
  // The name is still that of the first file and not cut.bin: a refused file leaves the model in
  // place as it was.
  EXPECT_THAT(shown.out, HasSubstr("from ggml-test.bin"));
  EXPECT_THAT(shown.out, HasSubstr("Engine: whisper.cpp 1.9.1"));
  EXPECT_THAT(shown.out, HasSubstr("Recordings are transcribed on this computer."));

  EXPECT_THAT(quillon({"model", "remove"}).out, HasSubstr("The model was removed."));
  EXPECT_THAT(quillon({"model", "show"}).out, HasSubstr("No speech model"));
}

TEST_F(SpeechCliTest, TranscribePrintsTheTextOrSaysWhatIsWrong) {
  // No model was added in this test; --model alone supplies it. The words themselves are not
  // checked, because random weights give no meaningful text.
  CliRun printed = quillon({"transcribe", "--model", model_.string(), wav_.string()});
  ASSERT_TRUE(printed.exitedWith(0)) << printed.err;
  EXPECT_THAT(printed.err, HasSubstr("Reading the recording"));

  // The same recording without --model, so the missing model is the only difference from the run
  // above.
  CliRun noModel = quillon({"transcribe", wav_.string()});
  EXPECT_TRUE(noModel.exitedWith(2));
  EXPECT_THAT(noModel.err, HasSubstr("Transcription is not set up on this computer"));

  const fs::path empty = dir_.path() / "empty.webm";
  std::ofstream(empty).close();
  const fs::path text = dir_.path() / "note.webm";
  std::ofstream(text) << std::string(4000, 'a');
  // Both files are named .webm, so the name cannot tell them apart: one has no bytes at all, the
  // other 4000 letters that are no audio. Each needs its own message.
  for (const auto& [file, message] : {std::pair{empty, "The recording is empty."},
                                      {text, "could not be read as audio"}}) {
    CliRun bad = quillon({"transcribe", "--model", model_.string(), file.string()});
    EXPECT_TRUE(bad.exitedWith(2)) << file;
    EXPECT_THAT(bad.err, HasSubstr(message));
  }
  // The recording is passed as the model, a file that exists and is readable but has the wrong
  // format.
  CliRun foreign = quillon({"transcribe", "--model", wav_.string(), wav_.string()});
  EXPECT_TRUE(foreign.exitedWith(2));
  EXPECT_THAT(foreign.err, HasSubstr("not a whisper model"));
}

TEST_F(SpeechCliTest, TheServersKeyIsReadFromInputAndNeverPrinted) {
  CliRun plain = quillon({"transcription-server", "set", "--address", "http://asr.practice.example"});
  EXPECT_TRUE(plain.exitedWith(2));
  EXPECT_THAT(plain.err, HasSubstr("Plain http is allowed only to this computer"));

  // The key goes in through standard input with a line feed after it, so it does not stand among
  // the command's arguments.
  CliRun set = quillon({"transcription-server", "set", "--address", "https://asr.practice.example",
                        "--key-stdin"}, "sk-practice-0001\n");
  ASSERT_TRUE(set.exitedWith(0)) << set.err;
  CliRun shown = quillon({"--json", "transcription-server", "show"});
  EXPECT_THAT(shown.out, HasSubstr("\"hasKey\":true"));
  // Searches all four outputs for the beginning of the key, so printing it shortened would fail as
  // well.
  EXPECT_THAT(set.out + shown.out + set.err + shown.err, Not(HasSubstr("sk-practice")));
  EXPECT_THAT(quillon({"transcription-server", "remove"}).out, HasSubstr("removed"));
}

}  // namespace
}  // namespace quillon
