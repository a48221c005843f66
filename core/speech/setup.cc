/*
 * Keeps the speech model and the server setting as files in the data folder and works out from
 * them where a recording goes. A model comes in by path or as appended pieces; both ways end in
 * installChecked, which checks the source, copies it while hashing, and swaps it in with its
 * description written last. No setting is cached in memory: each query reads the files again under
 * one process-wide mutex. That mutex is taken in the public functions and not in the helpers, so a
 * helper that touches the folder relies on its caller holding it.
 */
#include "core/speech/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/common/ids.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/speech/internal/sha256_stream.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

// One mutex serves every data folder. It is not recursive: a function that holds it must call
// readInstalled or installChecked, never a public function that locks again, or the thread would
// deadlock on itself.
std::mutex& setupMutex() {
  static std::mutex mutex;
  return mutex;
}

fs::path speechDir(const fs::path& dataDir) { return dataDir / "speech"; }

Status ensureDir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ioError("The folder " + dir.string() + " could not be made: " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return okStatus();
}

// Writes `text` to `file` through a temporary file renamed over it, readable by the owner
// only, flushed to disk first: a crash leaves the old file or the new one, never half of one.
Status writePrivateFile(const fs::path& file, std::string_view text) {
  const fs::path temp = file.string() + ".new";
  // The mode given to open counts only when the file is created, so the fchmod below also narrows
  // a leftover temporary file. O_NOFOLLOW makes the open fail if a symbolic link sits at that
  // name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ioError("cannot write " + file.string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; a call interrupted
    // by a signal is simply repeated.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(temp.c_str());
      return ioError("cannot write " + file.string() + ": " + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // The temporary file lies beside its target, so the rename stays on one file system and replaces
  // the old file in one step. It must follow the fsync, or a crash could leave the new name on
  // unwritten data.
  if (!synced || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ioError("cannot write " + file.string() + ": " + std::strerror(errno));
  }
  return okStatus();
}

// Has three outcomes: an empty optional when there is no file, an error when it exists but cannot
// be opened, and otherwise the whole content.
Result<std::optional<std::string>> readSmallFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::optional<std::string>();
  std::ifstream in(file, std::ios::binary);
  if (!in) return ioError("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return std::optional<std::string>(text.str());
}

Json dimsToJson(const SpeechModelDims& d) {
  return Json{{"nVocab", d.nVocab},           {"nAudioCtx", d.nAudioCtx},   {"nAudioState", d.nAudioState},
              {"nAudioHead", d.nAudioHead},   {"nAudioLayer", d.nAudioLayer}, {"nTextCtx", d.nTextCtx},
              {"nTextState", d.nTextState},   {"nTextHead", d.nTextHead},   {"nTextLayer", d.nTextLayer},
              {"nMels", d.nMels},             {"ftype", d.ftype}};
}

// A key that is missing or not an integer keeps the default from SpeechModelDims, so an incomplete
// `dims` object is no error.
SpeechModelDims dimsFromJson(const Json& j) {
  SpeechModelDims d;
  const auto get = [&](const char* key, int32_t& field) {
    if (j.contains(key) && j[key].is_number_integer()) field = j[key].get<int32_t>();
  };
  get("nVocab", d.nVocab);
  get("nAudioCtx", d.nAudioCtx);
  get("nAudioState", d.nAudioState);
  get("nAudioHead", d.nAudioHead);
  get("nAudioLayer", d.nAudioLayer);
  get("nTextCtx", d.nTextCtx);
  get("nTextState", d.nTextState);
  get("nTextHead", d.nTextHead);
  get("nTextLayer", d.nTextLayer);
  get("nMels", d.nMels);
  get("ftype", d.ftype);
  return d;
}

// Damage counts as "no model" rather than an error: unparsable JSON, a missing hash or byte count,
// or a model.bin whose size differs. An error comes back only when model.json exists but cannot be
// opened. The caller holds the mutex.
Result<std::optional<InstalledSpeechModel>> readInstalled(const fs::path& dataDir) {
  QUILLON_TRY(text, readSmallFile(speechDir(dataDir) / "model.json"));
  if (!text) return std::optional<InstalledSpeechModel>();
  auto json = parseJson(*text);
  if (!json.ok() || !json->is_object() || !(*json)["sha256"].is_string() ||
      !(*json)["bytes"].is_number_unsigned()) {
    return std::optional<InstalledSpeechModel>();
  }
  const Json& j = *json;
  InstalledSpeechModel model;
  model.path = speechDir(dataDir) / "model.bin";
  model.info.sha256 = j["sha256"].get<std::string>();
  model.info.bytes = j["bytes"].get<uint64_t>();
  model.info.sizeName = j.value("sizeName", "custom");
  model.info.englishOnly = j.value("englishOnly", false);
  if (j.contains("dims") && j["dims"].is_object()) model.info.dims = dimsFromJson(j["dims"]);
  // The fallback label is computed from model.info, so sizeName, englishOnly and dims must be
  // filled in before this line.
  model.label = j.value("label", speechModelLabel(model.info));
  model.fileName = j.value("fileName", "model.bin");
  model.addedAt = j.value("addedAt", "");
  std::error_code ec;
  // Compares only the size, which is cheap enough for every query. The hash is not computed again
  // here, so a changed file of equal length would not be noticed.
  const auto size = fs::file_size(model.path, ec);
  if (ec || size != model.info.bytes) return std::optional<InstalledSpeechModel>();
  return std::optional<InstalledSpeechModel>(std::move(model));
}

// Copies `source` to `target`, hashing the bytes written.
Result<std::string> copyHashed(const fs::path& source, const fs::path& target, const std::atomic<bool>* cancel) {
  // On failure the partly written target stays behind; installChecked removes it.
  std::ifstream in(source, std::ios::binary);
  if (!in) return ioError("The model file could not be opened: " + source.string());
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ioError("The model could not be copied into the data folder: " + std::string(std::strerror(errno)));
  Sha256Stream sha;
  std::vector<char> buffer(1 << 20);
  while (in) {
    if (cancel && cancel->load()) {
      ::close(fd);
      return Error{ErrorCode::kUnavailable, "The model was not added (stopped)."};
    }
    // The last read usually comes up short and ends the outer loop, so gcount decides how much is
    // hashed and written. With the 1 MiB buffer, a file of 2.5 MiB takes three passes: 1, 1 and
    // 0.5 MiB. A read error also ends the loop, and the shortened copy then fails the caller's
    // hash comparison.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<size_t>(in.gcount());
    sha.update(std::string_view(buffer.data(), n));
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd, buffer.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        const std::string why = std::strerror(errno);
        ::close(fd);
        return ioError("The model could not be copied into the data folder: " + why);
      }
      done += static_cast<size_t>(w);
    }
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return ioError("The model could not be copied into the data folder: " + std::string(std::strerror(errno)));
  return sha.hexDigest();
}

// Reads the source twice, once to check it and once to copy it, and installs the copy only if both
// passes gave the same hash. Until the old model.json is unlinked, a failure leaves the installed
// model untouched. The caller holds the mutex.
Result<InstalledSpeechModel> installChecked(const fs::path& dataDir, const fs::path& source,
                                            std::string fileName, const std::atomic<bool>* cancel) {
  QUILLON_TRY(info, checkSpeechModelFile(source, cancel));
  const fs::path dir = speechDir(dataDir);
  if (Status s = ensureDir(dir); !s.ok()) return s.error();
  // Placed in the same folder as model.bin so that the rename below replaces it in one step.
  const fs::path temp = dir / "model.bin.new";
  auto copied = copyHashed(source, temp, cancel);
  std::error_code ec;
  // The check vouches for the bytes it read, not for those copied later. Equal hashes show that
  // the copy holds exactly what was checked.
  if (!copied.ok() || *copied != info.sha256) {
    fs::remove(temp, ec);
    if (!copied.ok()) return copied.error();
    return ioError("The model file changed while it was being copied. Nothing was changed; add it again.");
  }
  InstalledSpeechModel model;
  model.info = info;
  model.label = speechModelLabel(info);
  model.fileName = sanitizeUtf8(fileName.empty() ? source.filename().string() : fileName);
  model.addedAt = nowTimestamp();
  model.path = dir / "model.bin";
  // The old description goes first: a crash before the new one is written reads as "no model",
  // never as a description of another file.
  ::unlink((dir / "model.json").c_str());
  if (::rename(temp.c_str(), model.path.c_str()) != 0) {
    fs::remove(temp, ec);
    return ioError("The model could not be put in place: " + std::string(std::strerror(errno)));
  }
  Json json{{"version", 1},
            {"label", model.label},
            {"sizeName", info.sizeName},
            {"englishOnly", info.englishOnly},
            {"bytes", info.bytes},
            {"sha256", info.sha256},
            {"fileName", model.fileName},
            {"addedAt", model.addedAt},
            {"dims", dimsToJson(info.dims)}};
  // Written last because readInstalled takes model.json as the sign that a model is there; by now
  // model.bin is complete and in place.
  if (Status s = writePrivateFile(dir / "model.json", toJson(json, 2)); !s.ok()) return s.error();
  return model;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

std::string hostOf(std::string_view address) {
  const size_t scheme = address.find("://");
  std::string_view rest = address.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  if (rest.starts_with('[')) return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace

Result<std::optional<InstalledSpeechModel>> installedSpeechModel(const fs::path& dataDir) {
  std::lock_guard lock(setupMutex());
  return readInstalled(dataDir);
}

Result<InstalledSpeechModel> addSpeechModel(const fs::path& dataDir, const fs::path& source,
                                            std::string fileName, const std::atomic<bool>* cancel) {
  std::lock_guard lock(setupMutex());
  return installChecked(dataDir, source, std::move(fileName), cancel);
}

Result<bool> removeSpeechModel(const fs::path& dataDir) {
  std::lock_guard lock(setupMutex());
  // Asked before anything is deleted, since it is the return value. Files that do not add up to a
  // valid model are still removed below, but the result is then false.
  QUILLON_TRY(had, readInstalled(dataDir));
  std::error_code ec;
  // The description goes first, so a failure between the two removals reads as "no model".
  // Removing a file that does not exist is not an error.
  fs::remove(speechDir(dataDir) / "model.json", ec);
  if (ec) return ioError("The model could not be removed: " + ec.message());
  fs::remove(speechDir(dataDir) / "model.bin", ec);
  if (ec) return ioError("The model could not be removed: " + ec.message());
  return had.has_value();
}

Status beginSpeechModelUpload(const fs::path& dataDir, uint64_t totalBytes) {
  std::lock_guard lock(setupMutex());
  if (totalBytes < 64) return invalidArgument("That file is not a whisper model (it does not start like one).");
  if (Status s = ensureDir(speechDir(dataDir)); !s.ok()) return s;
  const fs::path part = speechDir(dataDir) / "incoming.part";
  // Creates an empty file, or empties an earlier unfinished one, and closes it again. Its size of
  // 0 is the offset that the first piece must carry.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ioError("The model could not be received: " + std::string(std::strerror(errno)));
  ::close(fd);
  return okStatus();
}

Result<uint64_t> appendSpeechModelUpload(const fs::path& dataDir, uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(setupMutex());
  const fs::path part = speechDir(dataDir) / "incoming.part";
  std::error_code ec;
  // The size on disk is the only record of progress. After a first piece of 1000 bytes the next
  // must come with offset 1000; the same piece sent again with offset 0 is refused instead of
  // being appended twice. No file means that no upload was begun.
  const uint64_t have = fs::file_size(part, ec);
  if (ec) return invalidArgument("No model is being received; choose the file again.");
  if (offset != have) {
    return invalidArgument("A piece of the model arrived out of order (at " + std::to_string(offset) +
                           ", expected " + std::to_string(have) + "); choose the file again.");
  }
  // Opened without O_CREAT, so a piece can never start an upload by itself.
  const int fd = ::open(part.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ioError("The model could not be received: " + std::string(std::strerror(errno)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      return ioError("The model could not be received: " + why);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // The new total, which is also the offset expected of the next piece.
  return have + bytes.size();
}

Result<InstalledSpeechModel> finishSpeechModelUpload(const fs::path& dataDir, std::string fileName) {
  std::lock_guard lock(setupMutex());
  const fs::path part = speechDir(dataDir) / "incoming.part";
  std::error_code ec;
  if (!fs::exists(part, ec)) return invalidArgument("No model is being received; choose the file again.");
  // The pieces go through the same check and copy as a model given by path. The received file is
  // the source, so both it and the copy take up disk space until it is removed below, whether or
  // not the install succeeded.
  auto installed = installChecked(dataDir, part, std::move(fileName), nullptr);
  fs::remove(part, ec);
  return installed;
}

// Returns the address trimmed and without trailing slashes, so that transcribeOnServer can append
// "/v1/…" directly. It runs both when a server is saved and before each request, so an edited
// server.json is held to the same rules.
Result<std::string> checkServerAddress(std::string_view text) {
  std::string address(trimJs(text));
  while (address.ends_with('/')) address.pop_back();
  const bool https = literalAt(address, 0, "https://", true);
  const bool http = literalAt(address, 0, "http://", true);
  if (!https && !http) {
    return invalidArgument("The server address must start with https:// (for example https://transcribe.yourpractice.example).");
  }
  const std::string host = asciiLower(hostOf(address));
  if (host.empty()) return invalidArgument("The server address names no computer.");
  if (address.find('@') != std::string::npos && address.find('@') < address.find('/', https ? 8 : 7)) {
    return invalidArgument("Put the key in the key field, not in the address.");
  }
  for (char c : address) {
    // The cast keeps bytes above 127 from turning negative where char is signed, which would
    // refuse them as control characters. "?" and "#" are excluded because the request path is
    // appended to the address and would land inside a query or fragment.
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '?' || c == '#') {
      return invalidArgument("The server address has characters an address cannot hold.");
    }
  }
  if (http && !isLoopbackHost(host)) {
    return invalidArgument("Plain http is allowed only to this computer: recordings and the key would cross the network unencrypted. Use https://.");
  }
  return address;
}

Result<std::optional<TranscriptionServer>> transcriptionServer(const fs::path& dataDir) {
  std::lock_guard lock(setupMutex());
  QUILLON_TRY(text, readSmallFile(speechDir(dataDir) / "server.json"));
  if (!text) return std::optional<TranscriptionServer>();
  auto json = parseJson(*text);
  // Unlike a damaged model.json, this is an error and not "nothing set": otherwise
  // transcriptionSetup would quietly choose another route than the one the practice configured.
  if (!json.ok() || !json->is_object() || !(*json)["baseAddress"].is_string()) {
    return ioError("The transcription server setting is damaged; set it again.");
  }
  TranscriptionServer server;
  server.baseAddress = (*json)["baseAddress"].get<std::string>();
  server.key = json->value("key", "");
  server.model = json->value("model", "whisper-1");
  return std::optional<TranscriptionServer>(std::move(server));
}

Status saveTranscriptionServer(const fs::path& dataDir, TranscriptionServer server) {
  QUILLON_TRY(address, checkServerAddress(server.baseAddress));
  server.baseAddress = address;
  server.model = std::string(trimJs(server.model));
  if (server.model.empty()) server.model = "whisper-1";
  if (server.model.size() > 200) return invalidArgument("The model name is too long.");
  server.key = std::string(trimJs(server.key));
  if (server.key.size() > 4096) return invalidArgument("The key is too long.");
  // The key becomes part of an HTTP header line, where a line break would end the header early.
  for (char c : server.key) {
    if (static_cast<unsigned char>(c) < ' ' || c == 127) return invalidArgument("The key has characters a key cannot hold.");
  }
  if (server.key.empty()) {
    // Called before the lock below is taken, because transcriptionServer locks the same mutex. If
    // the old setting cannot be read or names another host, the key stays empty.
    auto old = transcriptionServer(dataDir);
    // The key stays only with the computer it was given for.
    if (old.ok() && *old && hostOf((*old)->baseAddress) == hostOf(server.baseAddress)) server.key = (*old)->key;
  }
  std::lock_guard lock(setupMutex());
  if (Status s = ensureDir(speechDir(dataDir)); !s.ok()) return s;
  Json json{{"version", 1}, {"baseAddress", server.baseAddress}, {"key", server.key}, {"model", server.model}};
  return writePrivateFile(speechDir(dataDir) / "server.json", toJson(json, 2));
}

Result<bool> removeTranscriptionServer(const fs::path& dataDir) {
  std::lock_guard lock(setupMutex());
  std::error_code ec;
  // remove returns false without an error when there is no file, so a second call gives false and
  // does not fail.
  const bool had = fs::remove(speechDir(dataDir) / "server.json", ec);
  if (ec) return ioError("The server setting could not be removed: " + ec.message());
  return had;
}

// Takes no lock itself, since the two functions it calls each do. A server.json that cannot be
// read fails the whole call, even when a model is installed.
Result<TranscriptionSetup> transcriptionSetup(const fs::path& dataDir) {
  TranscriptionSetup setup;
  QUILLON_TRY(model, installedSpeechModel(dataDir));
  setup.model = std::move(model);
  auto server = transcriptionServer(dataDir);
  if (!server.ok()) return server.error();
  if (*server) {
    // Must be noted before the key is cleared on the next line; from there on hasKey is all that
    // tells callers a key is stored.
    setup.hasKey = !(*server)->key.empty();
    (*server)->key.clear();
    setup.server = std::move(*server);
  }
  setup.route = setup.server ? TranscriptionRoute::kPracticeServer
                : setup.model ? TranscriptionRoute::kThisComputer
                              : TranscriptionRoute::kNone;
  return setup;
}

// `model` and `server` are left out when they are not set, so a reader tests for their presence.
// When both are there, `route` tells which one is used.
Json transcriptionSetupToJson(const TranscriptionSetup& setup) {
  Json out = Json::object();
  out["route"] = setup.route == TranscriptionRoute::kPracticeServer ? "server"
                 : setup.route == TranscriptionRoute::kThisComputer ? "computer"
                                                                    : "none";
  if (setup.model) {
    const InstalledSpeechModel& m = *setup.model;
    out["model"] = Json{{"label", m.label},
                        {"fileName", m.fileName},
                        {"bytes", m.info.bytes},
                        {"sha256", m.info.sha256},
                        {"englishOnly", m.info.englishOnly},
                        {"addedAt", m.addedAt}};
  }
  if (setup.server) {
    out["server"] = Json{{"baseAddress", setup.server->baseAddress},
                         {"model", setup.server->model},
                         {"hasKey", setup.hasKey}};
  }
  return out;
}

}  // namespace quillon
