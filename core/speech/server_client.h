// The practice's own transcription server: a recording sent as the widely used
// `POST <base>/v1/audio/transcriptions` form (multipart: `file`, `model`, `response_format`
// json) and the `text` of its JSON answer read back.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/speech/setup.h"

namespace quillon {

struct ServerRequestOptions {
  int connectSeconds = 10;
  int answerSeconds = 600;  // a 10-minute recording on a slow server
  // When set, the request is abandoned and the call ends with kUnavailable "cancelled".
  const std::atomic<bool>* cancel = nullptr;
  std::string prompt;  // sent as the form's `prompt` when not empty
};

// The transcript, or a message naming what went wrong without the key: kUnavailable when the
// server cannot be reached, kInvalidArgument when it refuses (with its status and its own
// message, shortened), kInternal when it answers something other than JSON with `text`.
// The address is checked again here (plain http only to this computer). TLS certificates are
// verified against the system's store.
Result<std::string> transcribeOnServer(const TranscriptionServer& server, std::string_view audio,
                                       std::string_view mediaType, const ServerRequestOptions& options = {});

}  // namespace quillon
