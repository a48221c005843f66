/*
 * Handles the requests about speech: setting up a transcription model or server, running
 * transcriptions, and listing and playing recordings. A model is uploaded in steps that must come
 * in order: begin states the size, parts follow with their offsets, and finish names the file.
 * Calls that complete or remove a setup answer with the whole setup, read afresh. Transcriptions
 * are handed to the Bridge's job object, and the page follows them by job id. Recordings are
 * ordinary stored files, recognised by the "dictation-" prefix of their names.
 */
#include "host/rpc/speech_methods.h"

#include "core/speech/audio.h"
#include "core/speech/engine.h"
#include "core/speech/setup.h"
#include "host/rpc/base64.h"

namespace quillon {
namespace {

// Reads the setup from the data folder on every call. Handlers run it after their change, so the
// answer shows the state that the change left behind. The engine's name isn't part of the stored
// setup and is added here.
Result<Json> setupResult(const Bridge& b) {
  QUILLON_TRY(setup, transcriptionSetup(b.options().dataDir));
  Json out = transcriptionSetupToJson(setup);
  out["engine"] = speechEngineName();
  return out;
}

// The recordings of a visit, oldest first: files named after the visit by attachRecording.
Result<std::vector<Json>> recordingsOf(WorkspaceStore& store, const std::string& visitId) {
  QUILLON_TRY(files, store.allJson(Store::kFiles));
  // The closing dot ends the visit id. Without it, visit "v1" would also match
  // "dictation-v12.webm", a recording of visit "v12".
  const std::string prefix = "dictation-" + visitId + ".";
  std::vector<Json> out;
  for (const Json& file : files) {
    // The order of the tests matters: the key must exist before operator[] on a const Json, and
    // must be a string before get. Rows without a usable name are passed over.
    if (file.contains("name") && file["name"].is_string() &&
        file["name"].get<std::string>().starts_with(prefix)) {
      out.push_back(file);
    }
  }
  // createdAt is compared as text, which gives time order as long as the timestamps share one
  // sortable format. A row without it counts as "" and comes first; rows with equal times keep the
  // store's order.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    return a.value("createdAt", "") < b.value("createdAt", "");
  });
  return out;
}

const std::map<std::string, RpcHandler, std::less<>> kSpeechMethods = {
    {"transcriptionSetup", [](Bridge& b, const Params&) -> Result<Json> { return setupResult(b); }},
    {"beginSpeechModel",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const double bytes = p.number("bytes");
       // Checked before the cast, because converting a negative double to an unsigned integer is
       // undefined in C++.
       if (bytes < 0) return invalidArgument("parameter \"bytes\" must not be negative");
       if (Status s = beginSpeechModelUpload(b.options().dataDir, static_cast<uint64_t>(bytes)); !s.ok())
         return s.error();
       // Nothing has arrived yet, so 0 is also the offset of the first part.
       return Json{{"received", 0}};
     }},
    {"addSpeechModelPart",
     [](Bridge& b, const Params& p) -> Result<Json> {
       const std::string part = p.bytes("part");
       QUILLON_TRY(received, appendSpeechModelUpload(b.options().dataDir,
                                                     static_cast<uint64_t>(p.number("offset")), part));
       return Json{{"received", received}};
     }},
    {"finishSpeechModel",
     [](Bridge& b, const Params& p) -> Result<Json> {
       // Only the failure matters here; the value is dropped because the answer is the full setup.
       QUILLON_TRY(added, finishSpeechModelUpload(b.options().dataDir, p.text("fileName")));
       (void)added;
       return setupResult(b);
     }},
    {"removeSpeechModel",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(removed, removeSpeechModel(b.options().dataDir));
       (void)removed;
       return setupResult(b);
     }},
    {"saveTranscriptionServer",
     [](Bridge& b, const Params& p) -> Result<Json> {
       TranscriptionServer server;
       server.baseAddress = p.text("baseAddress");
       // A server without a key is stored with an empty one, and a missing model name becomes
       // "whisper-1". Only the address is required.
       server.key = p.optionalText("key").value_or("");
       server.model = p.optionalText("model").value_or("whisper-1");
       if (Status s = saveTranscriptionServer(b.options().dataDir, server); !s.ok()) return s.error();
       return setupResult(b);
     }},
    {"removeTranscriptionServer",
     [](Bridge& b, const Params&) -> Result<Json> {
       QUILLON_TRY(removed, removeTranscriptionServer(b.options().dataDir));
       (void)removed;
       return setupResult(b);
     }},
    {"startTranscription",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       // The store is passed as a shared pointer, so it lives as long as the job that writes to
       // it. The call answers with the id, not the transcript; the page then polls
       // transcriptionStatus.
       QUILLON_TRY(jobId, b.transcriptions().start(store, p.text("visitId"), p.text("actor")));
       return Json{{"jobId", jobId}};
     }},
    {"transcriptionStatus",
     [](Bridge& b, const Params& p) -> Result<Json> { return b.transcriptions().status(p.text("jobId")); }},
    {"cancelTranscription",
     [](Bridge& b, const Params& p) -> Result<Json> { return b.transcriptions().cancel(p.text("jobId")); }},
    {"visitRecordings",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(files, recordingsOf(*store, p.text("visitId")));
       Json out = Json::array();
       for (const Json& file : files) {
         const std::string id = file.value("id", "");
         Json row{{"id", id}, {"type", file.value("type", "")}, {"createdAt", file.value("createdAt", "")}};
         // The length comes from the recording's own packets: a browser's WebM names none.
         QUILLON_TRY(stored, store->get<StoredFile>(id));
         // The file may have gone since it was listed. Its row then lacks seconds and bytes,
         // whereas a file whose length can't be read has seconds as null and still gives its size.
         if (stored) {
           auto seconds = recordingSeconds(stored->blob);
           row["seconds"] = seconds.ok() ? Json(*seconds) : Json(nullptr);
           row["bytes"] = stored->blob.size();
         }
         out.push_back(std::move(row));
       }
       return out;
     }},
    {"recordingAudio",
     [](Bridge& b, const Params& p) -> Result<Json> {
       QUILLON_TRY(store, b.workspaceStore(p.text("wsId")));
       QUILLON_TRY(file, store->get<StoredFile>(p.text("fileId")));
       // Any other stored file is answered like a missing one, so this operation serves recordings
       // only.
       if (!file || !file->name.starts_with("dictation-")) return notFound("no recording " + p.text("fileId"));
       return Json{{"type", file->type}, {"audio", encodeBase64(file->blob)}};
     }},
};


}  // namespace

const std::map<std::string, RpcHandler, std::less<>>& speechRpcMethods() { return kSpeechMethods; }

}  // namespace quillon
