// Transcription from the command line: the speech model this computer uses (`model`), the
// practice's transcription server (`transcription-server`) and `transcribe`, which prints a
// recording's transcript or, given a visit, keeps the recording with it and writes its note.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "core/common/printable.h"
#include "core/format/template.h"
#include "core/speech/prompt.h"
#include "core/speech/engine.h"
#include "core/speech/setup.h"
#include "core/speech/visit_transcription.h"
#include "core/workflow/workflow.h"
#include "core/workflow/workspaces.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

namespace fs = std::filesystem;

// Sets up, shows and removes the speech model and the practice's server, and transcribes
// recordings. Commands that change or show the setup share one printing path, which reads the
// state back from the data folder and picks text or JSON. Transcribing takes one of two paths:
// without a visit the transcript is just printed, with one the recording is attached to the visit
// first and then transcribed from there. Options live in shared objects that the parser fills
// before a callback runs.
std::string megabytes(uint64_t bytes) {
  char text[32];
  // Megabytes are decimal: 147951465 bytes print as "148.0 MB". Even the largest 64-bit size gives
  // 14 digits before the point, which fits the buffer.
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Declared ahead because showSetup calls it before its definition.
void printSetup(const TranscriptionSetup& setup);

// Prints what is set up now: asked for, or after a change.
void showSetup() {
  auto dir = dataDirOrFail();
  if (!dir) return;
  auto setup = transcriptionSetup(*dir);
  if (!setup.ok()) return failWith(setup.error());
  printSetup(*setup);
}

// Removes one setting with `remove` and says whether there was one.
void removeAndSay(Result<bool> (*remove)(const fs::path&), const char* removed, const char* none) {
  // Three outcomes are kept apart: an error fails the command, true prints the first text, and
  // false prints the second without counting as a failure.
  auto dir = dataDirOrFail();
  if (!dir) return;
  auto had = remove(*dir);
  if (!had.ok()) return failWith(had.error());
  std::cout << (*had ? removed : none) << "\n";
}

void printSetup(const TranscriptionSetup& setup) {
  if (globalOptions().json) {
    printJson(transcriptionSetupToJson(setup));
    return;
  }
  // Model and server are reported independently, so both can appear; the route line at the end
  // tells which one is used.
  if (setup.model) {
    const InstalledSpeechModel& m = *setup.model;
    std::cout << "Model on this computer: " << m.label << ", " << megabytes(m.info.bytes) << " (from "
              << m.fileName << ", added " << m.addedAt << ")\n"
              << "SHA-256: " << m.info.sha256 << "\n"
              << "Engine: " << speechEngineName() << "\n";
  } else {
    std::cout << "No speech model on this computer.\n";
  }
  if (setup.server) {
    std::cout << "Practice transcription server: " << setup.server->baseAddress << " (model "
              << setup.server->model << ", " << (setup.hasKey ? "key set" : "no key") << ")\n";
  }
  // Any route other than the two tested here ends in the last text.
  std::cout << (setup.route == TranscriptionRoute::kPracticeServer ? "Recordings go to the practice's server.\n"
                : setup.route == TranscriptionRoute::kThisComputer ? "Recordings are transcribed on this computer.\n"
                                                                    : "Recordings are kept but not transcribed.\n");
}

const CommandRegistration kModel("model", [](CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("model", "The speech model this computer transcribes with");
  cmd->require_subcommand(1);

  // The parser keeps a reference to this string and the callback runs after this function has
  // returned, so the callback's captured pointer keeps it alive.
  auto file = std::make_shared<std::string>();
  CLI::App* add = cmd->add_subcommand(
      "add", "Check a whisper model file (ggml format) and copy it into the data folder");
  add->add_option("FILE", *file, "the model file, for example ggml-base.en.bin")->required();
  add->callback([file] {
    auto dir = dataDirOrFail();
    if (!dir) return;
    // Progress goes to standard error so that standard output holds only the result, which matters
    // with JSON. The flush shows the line before the check starts.
    std::cerr << "Checking " << printable(*file) << "…" << std::endl;
    auto added = addSpeechModel(*dir, *file);
    if (!added.ok()) return failWith(added.error());
    // JSON output is the whole setup read again after the change, in the same shape that "model
    // show" prints, not just the added model.
    if (globalOptions().json) {
      auto setup = transcriptionSetup(*dir);
      if (!setup.ok()) return failWith(setup.error());
      return printJson(transcriptionSetupToJson(*setup));
    }
    std::cout << "Added " << added->label << " (" << megabytes(added->info.bytes)
              << ", SHA-256 " << added->info.sha256 << ").\n";
  });

  cmd->add_subcommand("show", "Which model is in use, its size and hash")->callback(showSetup);
  cmd->add_subcommand("remove", "Remove the model from the data folder")->callback([] {
    removeAndSay(removeSpeechModel, "The model was removed.", "There was no model to remove.");
  });
});

const CommandRegistration kServer("transcription-server", [](CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "transcription-server",
      "The practice's own transcription server (POST /v1/audio/transcriptions); when set, "
      "recordings go there instead of the model on this computer");
  cmd->require_subcommand(1);
  auto server = std::make_shared<TranscriptionServer>();
  auto keyStdin = std::make_shared<bool>(false);
  CLI::App* set = cmd->add_subcommand("set", "Set the server's address, model and key");
  set->add_option("--address", server->baseAddress, "https://… (plain http only to this computer)")->required();
  set->add_option("--model", server->model, "the model name the server expects (default whisper-1)");
  set->add_flag("--key-stdin", *keyStdin,
                "read the key from standard input (never from the command line, where other "
                "programs could see it)");
  set->callback([server, keyStdin] {
    auto dir = dataDirOrFail();
    if (!dir) return;
    // The key is put into a copy, so the parsed options stay as the command line gave them.
    TranscriptionServer chosen = *server;
    // Only the first line is read, without its line feed; empty input gives an empty key. Without
    // the flag the key keeps its default value.
    if (*keyStdin) {
      std::string key;
      std::getline(std::cin, key);
      chosen.key = key;
    }
    if (Status s = saveTranscriptionServer(*dir, chosen); !s.ok()) return failWith(s.error());
    // Confirms the change by printing the stored setup, where the text form says only whether a
    // key is set.
    showSetup();
  });
  cmd->add_subcommand("show", "The server in use (the key is never shown)")->callback(showSetup);
  cmd->add_subcommand("remove", "Forget the server and its key")->callback([] {
    removeAndSay(removeTranscriptionServer, "The server setting was removed.", "No server was set.");
  });
});

struct TranscribeArgs {
  std::string audio;
  std::string model;
  std::string workspace;
  std::string visit;
  int threads = 2;
};

// Progress on standard error in steps of ten percent: a long recording shows it is moving.
std::function<void(TranscriptionStage, int)> progressPrinter() {
  // Holds the last step printed, with -1 for nothing yet. It sits behind a shared pointer because
  // a std::function may be copied, and all copies must count together.
  auto last = std::make_shared<int>(-1);
  return [last](TranscriptionStage stage, int percent) {
    // Decoding is announced once, since it moves the counter from -1 to 0. After that, percentages
    // are rounded down to tens: 7 gives 0 and prints nothing, 10 prints 10, 19 prints nothing
    // more, and 34 prints 30.
    if (stage == TranscriptionStage::kDecoding && *last < 0) {
      std::cerr << "Reading the recording…" << std::endl;
      *last = 0;
    } else if (stage == TranscriptionStage::kTranscribing && percent / 10 * 10 > *last) {
      *last = percent / 10 * 10;
      std::cerr << "Transcribing on this computer… " << *last << " %" << std::endl;
    }
  };
}

const CommandRegistration kTranscribe("transcribe", [](CLI::App& app) {
  auto args = std::make_shared<TranscribeArgs>();
  CLI::App* cmd = app.add_subcommand(
      "transcribe",
      "Print the transcript of a recording (webm, ogg, mp4/m4a, wav, mp3), made on this "
      "computer. With --workspace and --visit, keep the recording with that draft visit and "
      "write its note from the transcript instead.");
  cmd->add_option("AUDIO", args->audio, "the recording")->required();
  cmd->add_option("--model", args->model, "a model file to use instead of the one added");
  cmd->add_option("--threads", args->threads, "processor threads (default 2)")->check(CLI::Range(1, 64));
  cmd->add_option("--workspace", args->workspace, "the workspace of --visit");
  // The dependency runs one way: a visit needs a workspace, while a workspace alone still takes
  // the path that only prints.
  cmd->add_option("--visit", args->visit, "a draft visit: keep the recording and write its note")
      ->needs(cmd->get_option("--workspace"));
  cmd->callback([args] {
    auto dir = dataDirOrFail();
    if (!dir) return;
    // The audio is read before any workspace is opened, so an unreadable file leaves the visit
    // untouched.
    auto audio = readFileOrFail(args->audio, kExitFailure);
    if (!audio) return;
    VisitTranscriptionOptions options;
    options.dataDir = *dir;
    options.threads = args->threads;
    // Stays empty when no --model was given.
    options.modelOverride = args->model;
    options.progress = progressPrinter();
    if (args->visit.empty()) {
      // Primed with the clinical vocabulary of the plain layout: no workspace is named.
      auto text = transcribeRecording(*audio, speechPrompt(plainLayout()), options);
      if (!text.ok()) return failWith(text.error());
      std::cout << *text << "\n";
      return;
    }
    auto store = openWorkspaceOrFail(globalOptions().dataDir, args->workspace);
    if (!store) return;
    // The type comes from the file name's extension alone, not from the content; an extension not
    // listed below keeps this general value.
    std::string type = "audio";
    const std::string ext = fs::path(args->audio).extension().string();
    if (ext == ".webm") type = "audio/webm";
    else if (ext == ".ogg" || ext == ".opus") type = "audio/ogg";
    else if (ext == ".m4a" || ext == ".mp4") type = "audio/mp4";
    else if (ext == ".wav") type = "audio/wav";
    else if (ext == ".mp3") type = "audio/mpeg";
    // Must come before the transcription, which is given only the visit's id and no audio. If
    // transcribing then fails, this command does not take the attached recording back.
    auto attached = attachRecording(*store, args->visit, Recording{*audio, type, 0}, globalOptions().actor);
    if (!attached.ok()) return failWith(attached.error());
    auto done = transcribeVisitRecording(*store, args->visit, globalOptions().actor, options);
    if (!done.ok()) return failWith(done.error());
    // The JSON form returns before the closing message, so it carries the visit's id itself.
    if (globalOptions().json) {
      printJson(Json{{"visitId", done->visit.id}, {"transcript", done->transcript}, {"by", done->by}});
      return;
    }
    std::cout << done->transcript << "\n";
    // Sent to standard error so that redirecting standard output captures the transcript alone.
    std::cerr << "The note of visit " << done->visit.id << " was written from the transcript." << std::endl;
  });
});

}  // namespace
}  // namespace quillon::cli
