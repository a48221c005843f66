// The request bridge: one dispatcher from an operation name to the core. A request is
//   {"method": "<name>", "params": {...}}
// or, sent as kAttachedPartsType, that JSON on the first line with "attached": [length, ...]
// beside "method", and the parts' raw bytes after the line break, back to back; a parameter
// of bytes then names a part as {"attached": index} instead of carrying Base64. A batch of
// picked files goes this way: the browser streams them from disk into the request, and
// neither side encodes or decodes a byte.
// and the answer is {"result": ...} with status 200, or {"error": {"code", "message"}} with
//   400 malformed JSON, parameters that break the method's contract (host/rpc/contract.json;
//       the message names the path and what was expected: "params.workspace.name: expected
//       string"), a refused input;
//   403 a path outside the file scope;
//   404 an unknown method, workspace, record or id;
//   500 any other failure of the core (also written to standard error).
// Bad input changes nothing. Handlers only parse, call the core and serialise: no product
// rule lives here.
//
// Thread-safe: requests may arrive on any number of threads at once. Workspace stores are
// opened on first use and shared; the core serialises writes to one store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/output/deliverables.h"
#include "core/records/store.h"
#include "host/rpc/archive_reads.h"
#include "host/rpc/file_scope.h"
#include "host/rpc/transcription_jobs.h"

namespace quillon {

struct BridgeOptions {
  std::filesystem::path dataDir;  // the record store's folder
  FileScopeFolders fileScope;
  DeliverableOptions deliverables;
  RevealOptions reveal;
  // Shows the window's own folder dialog and returns the folder the user chose, or nothing
  // when it was closed without one. Called on a request's thread. Empty where the program has
  // no window of its own (serve mode): the page then picks the files itself.
  std::function<std::optional<std::filesystem::path>()> chooseFolder;
};

// Parameters nested deeper than this are refused before anything reads them.
inline constexpr int kMaxParamsNesting = 64;

// The largest request body either way in (the window or serve mode) accepts: ten minutes of
// audio in Base64 fit, an endless body does not.
inline constexpr size_t kMaxRequestBytes = 64u << 20;

// The media type of a request with attached parts.
inline constexpr std::string_view kAttachedPartsType = "application/x-quillon-parts";

struct RpcReply {
  int status = 200;
  std::string body;  // JSON
};

// Typed access to a request's parameters. A getter meeting a missing parameter or one of the
// wrong type ends the call with a 400 answer naming the parameter.
class Params {
 public:
  explicit Params(const Json& params, std::span<const std::string_view> attached = {})
      : params_(params), attached_(attached) {}

  // The parameters of an object inside these, with the same attached parts.
  Params nested(const Json& params) const { return Params(params, attached_); }

  std::string text(std::string_view name) const;
  std::optional<std::string> optionalText(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::optional<bool> optionalBoolean(std::string_view name) const;
  double number(std::string_view name) const;
  std::optional<double> optionalNumber(std::string_view name) const;
  const Json& object(std::string_view name) const;
  // Any JSON value, null included, as long as the member is present.
  const Json& value(std::string_view name) const;
  const Json* optionalObject(std::string_view name) const;
  const Json& array(std::string_view name) const;
  std::vector<std::string> textList(std::string_view name) const;
  // Empty when the parameter is missing.
  std::vector<std::string> optionalTextList(std::string_view name) const {
    return find(name) ? textList(name) : std::vector<std::string>{};
  }
  // Base64 text decoded to bytes, or the part {"attached": index} names.
  std::string bytes(std::string_view name) const;
  // A file-system path or path part: also refused (403) when it has a ".." component.
  std::string path(std::string_view name) const;
  std::vector<std::string> pathList(std::string_view name) const;

 private:
  const Json* find(std::string_view name) const;
  const Json& require(std::string_view name, bool (Json::*is)() const noexcept,
                      std::string_view kind) const;

  const Json& params_;
  std::span<const std::string_view> attached_;
};

class Bridge {
 public:
  explicit Bridge(BridgeOptions options);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Answers one request body: the JSON text of {"method", "params"}, or with `contentType`
  // kAttachedPartsType (parameters after ';' aside) that text's line and its attached parts.
  RpcReply handle(std::string_view body, std::string_view contentType = {});
  // Answers one call whose JSON is already read. `params` must be an object.
  RpcReply call(std::string_view method, const Json& params,
                std::span<const std::string_view> attached = {});

  // The open store of a listed workspace; kNotFound for a workspace the meta database does not
  // list, kInvalidArgument for text that is not a workspace id.
  Result<std::shared_ptr<WorkspaceStore>> workspaceStore(std::string_view wsId);
  Result<Workspace> workspace(std::string_view wsId);
  Result<std::shared_ptr<MetaDatabase>> meta();
  // Stops the transcriptions in progress, then closes every cached store (at shutdown, after
  // the last request has been answered).
  void closeStores();

  const BridgeOptions& options() const { return options_; }
  const FileScope& fileScope() const { return fileScope_; }
  ArchiveReads& archiveReads() { return archiveReads_; }
  TranscriptionJobs& transcriptions() { return transcriptions_; }

 private:
  BridgeOptions options_;
  FileScope fileScope_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WorkspaceStore>, std::less<>> stores_;
  ArchiveReads archiveReads_;
  TranscriptionJobs transcriptions_;
};

// A bridge operation: reads its parameters, calls the core and returns the JSON result.
using RpcHandler = std::function<Result<Json>(Bridge& bridge, const Params& params)>;

// An operation that writes its answer as JSON text itself: for an answer so large that
// building it as a JSON tree first would cost more than the work behind it (the frame's lists
// of a practice of ten years). It appends exactly one JSON value to `out`, which already holds
// the start of the reply, so the text is never copied.
using RpcTextHandler =
    std::function<Status(Bridge& bridge, const Params& params, std::string& out)>;

// The one table of operations, by name, and the few that write their own text; a name is in
// one of the two. Names match exactly: case matters.
const std::map<std::string, RpcHandler, std::less<>>& rpcMethods();
const std::map<std::string, RpcTextHandler, std::less<>>& rpcTextMethods();

// The answer for a failure: status from the error's code, {"error": {code, message}} body.
// Failures other than refused input are written to standard error.
RpcReply errorReply(const Error& error);

}  // namespace quillon
