/*
 * Runs a speech-to-text pass over a recording and stores the result with the visit. The visit path
 * first checks that the visit and its audio are usable, builds a prompt from the template in use,
 * then picks one of two routes: a configured server, or the local engine through
 * transcribeRecording. Both routes yield a transcript and a line naming what produced it, and
 * storing starts only after a last cancellation check and a blank check. Options carry the cancel
 * flag and progress callback through every stage.
 */
#include "core/speech/visit_transcription.h"

#include "core/common/text.h"
#include "core/speech/audio.h"
#include "core/speech/engine.h"
#include "core/speech/model_file.h"
#include "core/speech/prompt.h"
#include "core/speech/server_client.h"
#include "core/speech/setup.h"
#include "core/workflow/workflow.h"

namespace quillon {

namespace {

const char kNothingSetUp[] =
    "Transcription is not set up on this computer. Add a speech model under Help → Transcription "
    "on this computer (or `quillon model add FILE`), or set the practice's transcription server.";

bool cancelled(const VisitTranscriptionOptions& options) {
  // A null flag means the caller gave no way to cancel, so the run goes to its end.
  return options.cancel && options.cancel->load();
}

// An unreachable server also gives kUnavailable, so the message text is what tells a cancellation
// apart.
Error cancelledError() { return Error{ErrorCode::kUnavailable, "cancelled"}; }

void report(const VisitTranscriptionOptions& options, TranscriptionStage stage, int percent) {
  // Calling an empty std::function throws, so a caller without a progress callback is skipped
  // here.
  if (options.progress) options.progress(stage, percent);
}

}  // namespace

// Settles the model before touching the audio, so a computer with no model fails before any
// decoding. `by` is written only on success and may be null.
Result<std::string> transcribeRecording(std::string_view audio, const std::string& prompt,
                                        const VisitTranscriptionOptions& options, std::string* by) {
  std::filesystem::path model = options.modelOverride;
  std::string hash;
  if (model.empty()) {
    QUILLON_TRY(installed, installedSpeechModel(options.dataDir));
    if (!installed) return invalidArgument(kNothingSetUp);
    model = installed->path;
    hash = installed->info.sha256;
  } else {
    // A file named on the command line gets the full check: the engine's loader trusts it.
    QUILLON_TRY(checked, checkSpeechModelFile(model, options.cancel));
    // Both branches set the hash, so the line written to `by` names the exact model file used,
    // installed or overridden.
    hash = checked.sha256;
  }
  report(options, TranscriptionStage::kDecoding, 0);
  AudioDecodeOptions decodeOptions;
  decodeOptions.cancel = options.cancel;
  QUILLON_TRY(samples, decodeRecording(audio, decodeOptions));
  // SpeechEngine::load is given no cancel flag, so a cancellation is caught here before the model
  // is loaded.
  if (cancelled(options)) return cancelledError();
  auto engine = SpeechEngine::load(model);
  if (!engine.ok()) return engine.error();
  report(options, TranscriptionStage::kTranscribing, 0);
  TranscribeOptions transcribe;
  transcribe.threads = options.threads;
  transcribe.prompt = prompt;
  transcribe.cancel = options.cancel;
  transcribe.temperatureFallback = options.temperatureFallback;
  transcribe.timestamps = options.timestamps;
  transcribe.progress = [&](int percent) { report(options, TranscriptionStage::kTranscribing, percent); };
  auto text = (*engine)->transcribe(samples, transcribe);
  if (!text.ok()) return text.error();
  if (by) *by = speechEngineName() + " · model sha256 " + hash;
  return text;
}

Result<VisitTranscription> transcribeVisitRecording(WorkspaceStore& store, std::string_view visitId,
                                                    std::string_view actor,
                                                    const VisitTranscriptionOptions& options) {
  QUILLON_TRY(visit, requireVisit(store, visitId));
  // Checked before the audio is fetched, so a locked note costs no transcription work.
  if (visit.status != VisitStatus::kDraft) {
    return invalidArgument("This note is locked; its recording can be played but not transcribed into it.");
  }
  if (!visit.audioId) return notFound("This visit has no recording to transcribe.");
  auto file = store.get<StoredFile>(*visit.audioId);
  if (!file.ok()) return file.error();
  // Two separate failures: the lookup itself can fail, or it can succeed and find no record for
  // the id.
  if (!*file) return notFound("The visit's recording is missing from its records.");
  auto tmpl = templateInUse(store);
  if (!tmpl.ok()) return tmpl.error();
  const std::string prompt = speechPrompt(*tmpl);

  VisitTranscription out;
  // A model override skips the server setting altogether, so a file named by the caller is used
  // even where a server is configured. Without one, a configured server wins over the installed
  // model.
  auto server = options.modelOverride.empty() ? transcriptionServer(options.dataDir)
                                              : Result<std::optional<TranscriptionServer>>(std::nullopt);
  if (!server.ok()) return server.error();
  if (*server) {
    report(options, TranscriptionStage::kTranscribing, 0);
    ServerRequestOptions request;
    request.cancel = options.cancel;
    request.prompt = prompt;
    auto text = transcribeOnServer(**server, (*file)->blob, (*file)->type, request);
    if (!text.ok()) return text.error();
    out.transcript = std::move(*text);
    out.by = "server " + (*server)->baseAddress + " · model " + (*server)->model;
  } else {
    auto text = transcribeRecording((*file)->blob, prompt, options, &out.by);
    if (!text.ok()) return text.error();
    out.transcript = std::move(*text);
  }
  // The last look at the flag in this function: from here on the transcript and note are stored
  // without checking it again.
  if (cancelled(options)) return cancelledError();
  if (isJsBlank(out.transcript)) {
    return invalidArgument("No words were heard in the recording. It is saved with the visit; type the dictation instead.");
  }
  report(options, TranscriptionStage::kWriting, 100);
  // The transcript is recorded before the note is written, and a failure here returns before
  // writeNote runs.
  auto recorded = recordTranscribed(store, visitId, out.transcript, actor, out.by);
  if (!recorded.ok()) return recorded.error();
  auto written = writeNote(store, visitId, out.transcript, actor);
  if (!written.ok()) return written.error();
  out.visit = std::move(*written);
  return out;
}

}  // namespace quillon
