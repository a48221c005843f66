// From a recording to a note: decoding each kind of recording a browser or window makes, the
// engine with a random-weight model (its words are random: only the plumbing is tested, never
// accuracy), progress and cancel, and a visit's recording transcribed into its note on this
// computer or by a practice's server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/records/audit.h"
#include "core/speech/audio.h"
#include "core/speech/engine.h"
#include "core/speech/prompt.h"
#include "core/speech/setup.h"
#include "core/speech/visit_transcription.h"
#include "core/workflow/workflow.h"
#include "tests/speech/speech_fixture.h"

namespace quillon {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::readBytes;
using testing::run;
using testing::speechFiles;
using testing::TempDir;

constexpr const char* kActor = "dr.lane@example.com";

TEST(SpeechAudio, EachRecordingKindDecodesToTheSameLength) {
  ASSERT_TRUE(speechFiles().ready()) << "espeak-ng or ffmpeg is missing";
  auto wav = decodeRecording(readBytes(speechFiles().spoken("wav")));
  ASSERT_TRUE(wav.ok()) << wav.error().message;
  const double seconds = static_cast<double>(wav->size()) / kSpeechSampleRate;
  EXPECT_GT(seconds, 2.0);
  for (const char* ext : {"wav", "webm", "m4a"}) {
    SCOPED_TRACE(ext);
    const std::string bytes = readBytes(speechFiles().spoken(ext));
    auto samples = decodeRecording(bytes);
    ASSERT_TRUE(samples.ok()) << samples.error().message;
    // Encoders pad a few milliseconds at either end.
    EXPECT_NEAR(static_cast<double>(samples->size()) / kSpeechSampleRate, seconds, 0.1);
    float peak = 0;
    for (float s : *samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
    auto length = recordingSeconds(bytes);
    ASSERT_TRUE(length.ok()) << length.error().message;
    EXPECT_NEAR(*length, seconds, 0.1);
  }
}

TEST(SpeechAudio, UnreadableRecordingsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::string webm = readBytes(speechFiles().spoken("webm"));
  const Case cases[] = {
      {"empty", "", "The recording is empty."},
      {"not audio", std::string(5000, 'q'), "could not be read as audio"},
      {"only the first bytes of a WebM", webm.substr(0, 40), "could not be read as audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto samples = decodeRecording(c.bytes);
    ASSERT_FALSE(samples.ok());
    EXPECT_EQ(samples.error().code, ErrorCode::kInvalidArgument);
    EXPECT_THAT(samples.error().message, HasSubstr(c.message));
  }
  // A recording cut off mid-write (the window closed while recording) gives what it holds.
  auto cut = decodeRecording(webm.substr(0, webm.size() * 2 / 3));
  ASSERT_TRUE(cut.ok()) << cut.error().message;
  EXPECT_GT(cut->size(), 0u);
}

TEST(SpeechAudio, ATenMinuteRecordingDecodesInOneBufferAndALimitRefusesLonger) {
  TempDir dir;
  const auto file = dir.path() / "long.webm";
  ASSERT_TRUE(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=300:duration=600 -c:a libopus -b:a 16k '" +
                  file.string() + "'"));
  const std::string bytes = readBytes(file);
  auto samples = decodeRecording(bytes);
  ASSERT_TRUE(samples.ok()) << samples.error().message;
  EXPECT_NEAR(static_cast<double>(samples->size()) / kSpeechSampleRate, 600.0, 0.1);
  // The buffer holds the recording once, not twice over as it grew.
  EXPECT_LT(samples->capacity(), samples->size() * 5 / 4);
  AudioDecodeOptions shorter;
  shorter.maxSeconds = 300;
  auto refused = decodeRecording(bytes, shorter);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, HasSubstr("longer than 5 minutes"));
}

TEST(SpeechEngine, TranscribesWithProgressAndStopsWhenCancelled) {
  auto engine = SpeechEngine::load(speechFiles().model());
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  auto samples = decodeRecording(readBytes(speechFiles().spoken("webm")));
  ASSERT_TRUE(samples.ok());
  std::vector<int> seen;
  TranscribeOptions options;
  options.prompt = speechPrompt(plainLayout());
  options.progress = [&](int percent) { seen.push_back(percent); };
  auto text = (*engine)->transcribe(*samples, options);
  ASSERT_TRUE(text.ok()) << text.error().message;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  auto stopped = (*engine)->transcribe(*samples, options);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, ErrorCode::kUnavailable);
  EXPECT_EQ(stopped.error().message, "cancelled");
}

TEST(SpeechPrompt, HoldsTheVocabularyAndTheFormatsOwnWordsLast) {
  Template tmpl = plainLayout();
  tmpl.phrasing.abbreviations = {{"range of motion", "ROM"}, {"therapeutic exercise", "ther ex"}};
  const std::string prompt = speechPrompt(tmpl);
  EXPECT_THAT(prompt, HasSubstr("trapezius"));
  EXPECT_THAT(prompt, HasSubstr("cervical"));
  EXPECT_THAT(prompt, HasSubstr("ther ex"));
  EXPECT_LE(prompt.size(), kMaxSpeechPromptChars + 1);
  EXPECT_GT(prompt.rfind("ther ex"), prompt.find("trapezius"));
  EXPECT_EQ(prompt, speechPrompt(tmpl));
}

TEST(SpeechSetup, ServerAddressesAreCheckedAndPlainHttpOnlyReachesThisComputer) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"https://asr.practice.example", true},
      {"https://asr.practice.example:8443/whisper/", true},
      {"http://127.0.0.1:8787", true},
      {"http://localhost:9000", true},
      {"http://[::1]:9000", true},
      {"http://asr.practice.example", false},
      {"http://192.168.1.20:9000", false},
      {"http://127.0.0.1.practice.example", false},
      {"ftp://asr.practice.example", false},
      {"asr.practice.example", false},
      {"https://user:secret@asr.practice.example", false},
      {"https://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(checkServerAddress(c.address).ok(), c.ok);
  }
}

TEST(SpeechSetup, TheKeyIsKeptPrivateAndNeverShown) {
  TempDir dir;
  ASSERT_TRUE(saveTranscriptionServer(dir.path(), {"https://asr.practice.example/", "s3cret-key", "whisper-1"}).ok());
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "speech/server.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto setup = transcriptionSetup(dir.path());
  ASSERT_TRUE(setup.ok());
  EXPECT_TRUE(setup->hasKey);
  EXPECT_EQ(setup->route, TranscriptionRoute::kPracticeServer);
  EXPECT_THAT(toJson(transcriptionSetupToJson(*setup)), Not(HasSubstr("s3cret")));
  // Saving without a key keeps it for the same host, and drops it for another.
  ASSERT_TRUE(saveTranscriptionServer(dir.path(), {"https://asr.practice.example", "", "large"}).ok());
  EXPECT_EQ((*transcriptionServer(dir.path()))->key, "s3cret-key");
  ASSERT_TRUE(saveTranscriptionServer(dir.path(), {"https://other.example", "", "large"}).ok());
  EXPECT_EQ((*transcriptionServer(dir.path()))->key, "");
  // A refused address changes nothing.
  EXPECT_FALSE(saveTranscriptionServer(dir.path(), {"http://other.example", "k", "m"}).ok());
  EXPECT_EQ((*transcriptionServer(dir.path()))->baseAddress, "https://other.example");
}

TEST(SpeechSetup, AFileThatFailsItsCheckLeavesTheModelInUse) {
  TempDir dir;
  auto added = addSpeechModel(dir.path(), speechFiles().model(), "ggml-test.bin");
  ASSERT_TRUE(added.ok()) << added.error().message;
  const auto bad = dir.path() / "broken.bin";
  const std::string good = readBytes(speechFiles().model());
  testing::writeBytes(bad, good.substr(0, good.size() - 100));
  auto refused = addSpeechModel(dir.path(), bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, HasSubstr("cut short"));
  auto installed = installedSpeechModel(dir.path());
  ASSERT_TRUE(installed.ok() && installed->has_value());
  EXPECT_EQ((*installed)->info.sha256, added->info.sha256);
  EXPECT_EQ((*installed)->fileName, "ggml-test.bin");
  // In parts, as the window sends it; pieces out of order are refused.
  ASSERT_TRUE(beginSpeechModelUpload(dir.path(), good.size()).ok());
  EXPECT_FALSE(appendSpeechModelUpload(dir.path(), 10, good.substr(10, 10)).ok());
  ASSERT_TRUE(appendSpeechModelUpload(dir.path(), 0, good.substr(0, 1000)).ok());
  ASSERT_TRUE(appendSpeechModelUpload(dir.path(), 1000, good.substr(1000)).ok());
  auto uploaded = finishSpeechModelUpload(dir.path(), "uploaded.bin");
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().message;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "speech/incoming.part"));
  EXPECT_TRUE(*removeSpeechModel(dir.path()));
  EXPECT_FALSE(installedSpeechModel(dir.path())->has_value());
}

class VisitTranscriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(speechFiles().ready());
    auto opened = WorkspaceStore::open(dir_.path(), "w_0123456789abcdef");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    store_ = std::move(opened).value();
    auto patient = createPatient(*store_, "Corwin Ashcombe", std::string("1975-05-09"));
    ASSERT_TRUE(patient.ok());
    auto visit = createVisit(*store_, patient->id, kActor, std::string("2026-05-04"));
    ASSERT_TRUE(visit.ok());
    visitId_ = visit->id;
    Recording recording{readBytes(speechFiles().spoken("webm")), "audio/webm;codecs=opus", 5};
    ASSERT_TRUE(attachRecording(*store_, visitId_, recording, kActor).ok());
    options_.dataDir = dir_.path();
  }

  std::vector<AuditEntry> entries() { return *listAuditEntries(*store_, visitId_); }

  TempDir dir_;
  std::unique_ptr<WorkspaceStore> store_;
  std::string visitId_;
  VisitTranscriptionOptions options_;
};

TEST_F(VisitTranscriptionTest, OnThisComputerTheNoteIsWrittenFromTheTranscript) {
  auto nothing = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  ASSERT_FALSE(nothing.ok());
  EXPECT_THAT(nothing.error().message, HasSubstr("not set up"));

  auto added = addSpeechModel(dir_.path(), speechFiles().model());
  ASSERT_TRUE(added.ok());
  std::vector<TranscriptionStage> stages;
  options_.progress = [&](TranscriptionStage stage, int) { stages.push_back(stage); };
  auto done = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  if (!done.ok() && done.error().message.starts_with("No words")) GTEST_SKIP() << "the random model heard nothing";
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(done->visit.transcript, done->transcript);
  EXPECT_FALSE(done->visit.sections.empty());
  EXPECT_TRUE(done->visit.audioId.has_value());
  EXPECT_EQ(stages.front(), TranscriptionStage::kDecoding);
  EXPECT_EQ(stages.back(), TranscriptionStage::kWriting);
  const auto audit = entries();
  std::vector<std::string> actions;
  for (const AuditEntry& e : audit) actions.push_back(e.action);
  EXPECT_THAT(actions, ::testing::ElementsAre("created", "audio-recorded", "transcribed", "dictation-added", "note-written"));
  EXPECT_THAT(audit[2].detail, HasSubstr(" words · " + speechEngineName() + " · model sha256 " + added->info.sha256));
}

TEST_F(VisitTranscriptionTest, ACancelledTranscriptionWritesNothing) {
  ASSERT_TRUE(addSpeechModel(dir_.path(), speechFiles().model()).ok());
  std::atomic<bool> cancel{false};
  options_.cancel = &cancel;
  options_.progress = [&](TranscriptionStage stage, int) {
    if (stage == TranscriptionStage::kTranscribing) cancel = true;
  };
  const size_t before = entries().size();
  auto stopped = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "cancelled");
  EXPECT_EQ(entries().size(), before);
  EXPECT_TRUE(requireVisit(*store_, visitId_)->sections.empty());
}

TEST_F(VisitTranscriptionTest, ThePracticesServerGetsTheRecordingWithItsKey) {
  httplib::Server server;
  std::string seenAuth, seenModel, seenType;
  size_t seenBytes = 0;
  server.Post("/asr/v1/audio/transcriptions", [&](const httplib::Request& req, httplib::Response& res) {
    seenAuth = req.get_header_value("Authorization");
    if (seenAuth != "Bearer practice-key") {
      res.status = 401;
      res.set_content(R"({"error":{"message":"Incorrect API key provided."}})", "application/json");
      return;
    }
    const auto file = req.get_file_value("file");
    seenBytes = file.content.size();
    seenType = file.content_type;
    seenModel = req.get_file_value("model").content;
    res.set_content(R"({"text":"Pain six out of ten. Cervical flexion 35 degrees."})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/asr";

  ASSERT_TRUE(saveTranscriptionServer(dir_.path(), {base, "wrong-key", "large-v3"}).ok());
  auto refused = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, HasSubstr("HTTP 401"));
  EXPECT_THAT(refused.error().message, Not(HasSubstr("wrong-key")));

  ASSERT_TRUE(saveTranscriptionServer(dir_.path(), {base, "practice-key", "large-v3"}).ok());
  auto done = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  server.stop();
  serving.join();
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(done->transcript, "Pain six out of ten. Cervical flexion 35 degrees.");
  EXPECT_EQ(seenModel, "large-v3");
  EXPECT_EQ(seenType, "audio/webm;codecs=opus");
  EXPECT_EQ(seenBytes, readBytes(speechFiles().spoken("webm")).size());
  EXPECT_THAT(entries()[2].detail, HasSubstr("server " + base + " · model large-v3"));
  EXPECT_EQ(done->visit.transcript, done->transcript);
}

TEST_F(VisitTranscriptionTest, AnUnreachableServerKeepsTheRecording) {
  ASSERT_TRUE(saveTranscriptionServer(dir_.path(), {"http://127.0.0.1:9", "k", "m"}).ok());
  auto failed = transcribeVisitRecording(*store_, visitId_, kActor, options_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, ErrorCode::kUnavailable);
  EXPECT_THAT(failed.error().message, HasSubstr("could not be reached"));
  EXPECT_TRUE(requireVisit(*store_, visitId_)->audioId.has_value());
}

}  // namespace
}  // namespace quillon
