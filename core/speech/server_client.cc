/*
 * Sends one recording to a transcription server as a multipart form and returns the transcript or
 * an error. transcribeOnServer checks the address, splits it into origin and path prefix, then
 * blocks in a single POST while an optional second thread polls the cancel flag. The outcome is
 * sorted in a fixed order: cancelled, no response, a status outside 200–299, a body without
 * `text`, and last the transcript.
 */
#include "core/speech/server_client.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "core/common/json.h"
#include "core/common/printable.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

// Matches on substrings because a media type may carry parameters: "audio/ogg; codecs=opus" still
// gives recording.ogg. An empty or unlisted type falls through to recording.webm.
std::string fileNameFor(std::string_view mediaType) {
  if (mediaType.find("mp4") != std::string_view::npos || mediaType.find("aac") != std::string_view::npos ||
      mediaType.find("m4a") != std::string_view::npos)
    return "recording.m4a";
  if (mediaType.find("ogg") != std::string_view::npos) return "recording.ogg";
  if (mediaType.find("wav") != std::string_view::npos) return "recording.wav";
  if (mediaType.find("mpeg") != std::string_view::npos) return "recording.mp3";
  return "recording.webm";
}

// A server's own words, kept short and printable: they end up in the note screen's error line.
std::string serverWords(const std::string& body) {
  // The first shape that fits wins: error.message, then error as a string, then a top-level
  // message. Any other body leaves this empty, and the caller reports the status alone.
  std::string words;
  if (auto json = parseJson(body); json.ok() && json->is_object()) {
    const Json& j = *json;
    if (j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
        j["error"]["message"].is_string()) {
      words = j["error"]["message"].get<std::string>();
    } else if (j.contains("error") && j["error"].is_string()) {
      words = j["error"].get<std::string>();
    } else if (j.contains("message") && j["message"].is_string()) {
      words = j["message"].get<std::string>();
    }
  }
  words = sanitizeUtf8(words);
  if (words.size() > 200) words = words.substr(0, 200) + "…";
  return printable(words);
}

}  // namespace

Result<std::string> transcribeOnServer(const TranscriptionServer& server, std::string_view audio,
                                       std::string_view mediaType, const ServerRequestOptions& options) {
  QUILLON_TRY(address, checkServerAddress(server.baseAddress));
  if (audio.empty()) return invalidArgument("The recording is empty.");
  // "https://host:port/prefix" → the client's origin and the path before /v1/….
  const size_t schemeEnd = address.find("://") + 3;
  const size_t pathStart = address.find('/', schemeEnd);
  const std::string origin = address.substr(0, pathStart);
  const std::string prefix = pathStart == std::string::npos ? "" : address.substr(pathStart);

  httplib::Client client(origin);
  client.set_connection_timeout(options.connectSeconds, 0);
  client.set_read_timeout(options.answerSeconds, 0);
  client.set_write_timeout(options.answerSeconds, 0);
  client.enable_server_certificate_verification(true);
  // A redirect would carry the recording to an address that checkServerAddress never saw. A 302
  // therefore ends in the refusal branch below.
  client.set_follow_location(false);
  httplib::Headers headers;
  if (!server.key.empty()) headers.emplace("Authorization", "Bearer " + server.key);
  httplib::MultipartFormDataItems form = {
      {"file", std::string(audio), fileNameFor(mediaType), std::string(mediaType.empty() ? "application/octet-stream" : mediaType)},
      {"model", server.model, "", ""},
      {"response_format", "json", "", ""},
  };
  if (!options.prompt.empty()) form.push_back({"prompt", options.prompt, "", ""});

  std::atomic<bool> done{false};
  std::thread watcher;
  if (options.cancel) {
    // Post blocks this thread, so another one has to watch the flag. It captures locals by
    // reference, which holds because it is joined before the function returns; `done` must be set
    // before that join, or an uncancelled watcher would loop forever.
    watcher = std::thread([&] {
      while (!done.load()) {
        if (options.cancel->load()) {
          client.stop();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  auto answer = client.Post(prefix + "/v1/audio/transcriptions", headers, form);
  done = true;
  if (watcher.joinable()) watcher.join();
  // Tested before the answer, since a stopped request also looks like an unreachable server. An
  // answer that arrived despite the cancel is dropped.
  if (options.cancel && options.cancel->load()) return Error{ErrorCode::kUnavailable, "cancelled"};
  if (!answer) {
    return Error{ErrorCode::kUnavailable, "The practice's transcription server at " + origin +
                                              " could not be reached (" + httplib::to_string(answer.error()) +
                                              "). Your recording is saved; try again."};
  }
  if (answer->status < 200 || answer->status >= 300) {
    std::string message = "The practice's transcription server refused the recording (HTTP " +
                          std::to_string(answer->status) + ")";
    const std::string words = serverWords(answer->body);
    if (!words.empty()) message += ": " + words;
    return invalidArgument(message + ".");
  }
  auto json = parseJson(answer->body);
  // An empty `text` string passes and is returned as an empty transcript.
  if (!json.ok() || !json->is_object() || !(*json).contains("text") || !(*json)["text"].is_string()) {
    return Error{ErrorCode::kInternal, "The practice's transcription server answered without a transcript."};
  }
  return sanitizeUtf8((*json)["text"].get<std::string>());
}

}  // namespace quillon
