// Recordings as the speech engine hears them: decoded with FFmpeg's libraries from whatever the
// browser or window recorded (WebM or Ogg with Opus, MP4 with AAC, WAV, MP3, …) to 16 kHz mono
// float samples.
//
// Thread-safe: each call uses its own decoder state.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace quillon {

inline constexpr int kSpeechSampleRate = 16000;

struct AudioDecodeOptions {
  // Longer recordings are refused (kInvalidArgument) once decoding passes this length, before
  // their samples fill memory. The recorder stops at 10 minutes; an uploaded file may be longer.
  double maxSeconds = 60 * 60;
  // Checked between packets: when set, decoding ends with kUnavailable.
  const std::atomic<bool>* cancel = nullptr;
  // Called now and then with the seconds decoded so far.
  std::function<void(double seconds)> progress;
};

// The recording's sound as 16 kHz mono samples in [-1, 1], written straight into the one
// buffer returned (no second copy of the whole decode is ever held). Failures:
// kInvalidArgument "The recording is empty.", "The recording could not be read as audio (…)",
// "The recording holds no sound track.", "The recording is longer than 60 minutes; …".
Result<std::vector<float>> decodeRecording(std::string_view bytes, const AudioDecodeOptions& options = {});

// The recording's length in seconds, read from its packets' times without decoding the sound
// (a browser's WebM recording names no length in its header). kInvalidArgument as above.
Result<double> recordingSeconds(std::string_view bytes);

}  // namespace quillon
