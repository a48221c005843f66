/*
 * Runs whisper.cpp over a block of samples and joins the segments it finds into one UTF-8 string.
 * load() silences the libraries' logs before it touches the model and gives back the engine that
 * owns the whisper context. transcribe() blocks in whisper_full, which reaches the caller's
 * progress and cancel through a struct on transcribe()'s stack, then reads the segments from that
 * same context.
 */
#include "core/speech/engine.h"

#include <mutex>

#include "core/common/text.h"
#include "core/common/utf8.h"
#include "whisper.h"

namespace quillon {

namespace {

// An empty function and not null, because null brings back the default logger, which prints.
void silent(enum ggml_log_level, const char*, void*) {}

void quietEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(silent, nullptr);
    ggml_log_set(silent, nullptr);
  });
}

struct Callbacks {
  const TranscribeOptions* options;
};

}  // namespace

std::string speechEngineName() { return std::string("whisper.cpp ") + whisper_version(); }

struct SpeechEngine::Context {
  whisper_context* ctx = nullptr;
};

Result<std::unique_ptr<SpeechEngine>> SpeechEngine::load(const std::filesystem::path& model) {
  quietEngine();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  whisper_context* ctx = whisper_init_from_file_with_params(model.c_str(), params);
  if (!ctx) return invalidArgument("The speech engine could not load the model " + model.filename().string() + ".");
  auto* context = new Context{ctx};
  return std::unique_ptr<SpeechEngine>(new SpeechEngine(context));
}

SpeechEngine::~SpeechEngine() {
  whisper_free(context_->ctx);
  delete context_;
}

Result<std::string> SpeechEngine::transcribe(std::span<const float> samples,
                                             const TranscribeOptions& options) {
  if (samples.empty()) return std::string();
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = std::max(1, options.threads);
  params.language = "en";
  params.translate = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_special = false;
  params.print_timestamps = false;
  params.suppress_nst = true;
  // With no step there is no hotter retry, so a window is decoded at one temperature.
  if (!options.temperatureFallback) params.temperature_inc = 0.0f;
  params.no_timestamps = !options.timestamps;
  params.initial_prompt = options.prompt.empty() ? nullptr : options.prompt.c_str();
  Callbacks callbacks{&options};
  // whisper.cpp takes plain function pointers, so the lambdas capture nothing and reach the
  // options through the user data pointer.
  params.progress_callback = [](whisper_context*, whisper_state*, int progress, void* data) {
    const auto* cb = static_cast<Callbacks*>(data);
    if (cb->options->progress) cb->options->progress(std::clamp(progress, 0, 100));
  };
  params.progress_callback_user_data = &callbacks;
  // True stops the run here, while in encoder_begin_callback below true lets it go on; hence the
  // negation there.
  params.abort_callback = [](void* data) -> bool {
    const auto* cb = static_cast<Callbacks*>(data);
    return cb->options->cancel && cb->options->cancel->load();
  };
  params.abort_callback_user_data = &callbacks;
  params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* data) -> bool {
    const auto* cb = static_cast<Callbacks*>(data);
    return !(cb->options->cancel && cb->options->cancel->load());
  };
  params.encoder_begin_callback_user_data = &callbacks;

  const int rc = whisper_full(context_->ctx, params, samples.data(), static_cast<int>(samples.size()));
  // Tested before rc: a stopped run can also end with a nonzero code and would otherwise be
  // reported as an engine failure.
  if (options.cancel && options.cancel->load()) return Error{ErrorCode::kUnavailable, "cancelled"};
  if (rc != 0) return Error{ErrorCode::kInternal, "The speech engine failed on this recording (code " + std::to_string(rc) + ")."};
  std::string text;
  const int segments = whisper_full_n_segments(context_->ctx);
  for (int i = 0; i < segments; ++i) {
    std::string segment(trimJs(whisper_full_get_segment_text(context_->ctx, i)));
    // Empty pieces are dropped before the space is added, so " Good", "" and " morning." give
    // "Good morning."
    if (segment.empty()) continue;
    if (!text.empty()) text += ' ';
    text += segment;
  }
  if (options.progress) options.progress(100);
  // Tokens are byte pieces: a character split across two segments must not reach the records.
  return sanitizeUtf8(text);
}

}  // namespace quillon
