// What this computer transcribes with, kept in the data folder (folder `speech/`):
//   model.bin      the practice's whisper model, copied in after checkSpeechModelFile
//   model.json     what was checked: {label, sizeName, englishOnly, bytes, sha256, fileName,
//                  addedAt, dims{…}} (version 1; a file without it counts as no model)
//   server.json    the practice's own transcription server: {baseAddress, key, model}
//                  (mode 0600: the key is a secret; it is never printed, logged or sent to the
//                  web content: readers below get `hasKey` only)
//   incoming.part  a model file on its way in from the window, in pieces
//
// Changes are all-or-nothing: a file that fails its check, a copy that fails half way or a
// refused address leaves what was there. Not safe against two processes changing the same data
// folder at once; one process may call from several threads (a mutex inside keeps them apart).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/speech/model_file.h"

namespace quillon {

struct InstalledSpeechModel {
  SpeechModelInfo info;
  std::string label;     // "base.en"
  std::string fileName;  // the name of the file it was copied from
  std::string addedAt;   // ISO timestamp
  std::filesystem::path path;  // the copy in the data folder
};

// The model in use, or nothing. A model.json whose model.bin is gone or of another size counts
// as nothing.
Result<std::optional<InstalledSpeechModel>> installedSpeechModel(const std::filesystem::path& dataDir);

// Checks `source` and copies it in, replacing any model there; the copy is hashed as it is
// written and must match the check. `fileName` is what the model is called (default: the
// source's own name).
Result<InstalledSpeechModel> addSpeechModel(const std::filesystem::path& dataDir,
                                            const std::filesystem::path& source,
                                            std::string fileName = {},
                                            const std::atomic<bool>* cancel = nullptr);

// Removes the model; true when there was one.
Result<bool> removeSpeechModel(const std::filesystem::path& dataDir);

// A model arriving in pieces (the window cannot hand over a path, and a model is larger than one
// request): begin discards any earlier unfinished one, pieces are appended in order (`offset`
// must be the bytes received so far), finish checks and installs it and removes the pieces
// whatever the outcome.
Status beginSpeechModelUpload(const std::filesystem::path& dataDir, uint64_t totalBytes);
Result<uint64_t> appendSpeechModelUpload(const std::filesystem::path& dataDir, uint64_t offset,
                                         std::string_view bytes);
Result<InstalledSpeechModel> finishSpeechModelUpload(const std::filesystem::path& dataDir,
                                                     std::string fileName);

struct TranscriptionServer {
  std::string baseAddress;  // "https://asr.practice.example" (path allowed), no trailing "/"
  std::string key;          // sent as "Authorization: Bearer <key>"; may be empty
  std::string model = "whisper-1";  // the form's `model` field
};

// The address as it will be used, or kInvalidArgument: only http and https; plain http only to
// this computer (127.0.0.0/8, ::1, localhost), since the recording and the key would otherwise
// cross the network readable by anyone on the way; no user name or password in the address.
Result<std::string> checkServerAddress(std::string_view address);

Result<std::optional<TranscriptionServer>> transcriptionServer(const std::filesystem::path& dataDir);
// Stores the server (address checked first). An empty `key` keeps the stored key when the
// address's host stays the same, so the window can change the model without showing the key.
Status saveTranscriptionServer(const std::filesystem::path& dataDir, TranscriptionServer server);
Result<bool> removeTranscriptionServer(const std::filesystem::path& dataDir);

// Where a recording is transcribed: the server when one is set, else the model on this
// computer, else nowhere.
enum class TranscriptionRoute { kNone, kThisComputer, kPracticeServer };

struct TranscriptionSetup {
  std::optional<InstalledSpeechModel> model;
  std::optional<TranscriptionServer> server;  // key left empty; see hasKey
  bool hasKey = false;
  TranscriptionRoute route = TranscriptionRoute::kNone;
};
Result<TranscriptionSetup> transcriptionSetup(const std::filesystem::path& dataDir);

// The setup as the window and `--json` show it (never the key).
Json transcriptionSetupToJson(const TranscriptionSetup& setup);

}  // namespace quillon
