/*
 * Turns a request's text into a reply. Bridge::handle cuts off any attached parts, parses the JSON
 * and passes method and parameters to Bridge::call, which checks them against the contract and
 * runs the handler. Handlers read their arguments through Params, whose getters throw ParamFailure
 * on bad input; call catches it and answers through errorReply, while other failures travel back
 * as Result or Status. Open workspace stores are cached in stores_ and shared between requests
 * under mutex_. Attached parts are views into the request body, which has to outlive the call.
 */
#include "host/rpc/bridge.h"

#include <iostream>
#include <stdexcept>

#include "core/common/text.h"
#include "core/workflow/workspaces.h"
#include "host/rpc/base64.h"
#include "host/rpc/contract.h"

namespace quillon {
namespace {

// Parameter checks end a call from deep inside a handler; carrying the failure out as an
// exception keeps every handler a straight line. It never leaves Bridge::call.
struct ParamFailure {
  Error error;
};

[[noreturn]] void refuseParam(std::string_view name, std::string_view what) {
  throw ParamFailure{
      invalidArgument("parameter \"" + std::string(name) + "\" " + std::string(what))};
}

std::string_view codeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidArgument:
      return "invalid-argument";
    case ErrorCode::kNotFound:
      return "not-found";
    case ErrorCode::kPermissionDenied:
      return "permission-denied";
    case ErrorCode::kUnavailable:
      return "unavailable";
    case ErrorCode::kIo:
      return "io";
    case ErrorCode::kInternal:
      break;
  }
  return "internal";
}

// kUnavailable, kIo and kInternal share 500, and errorReply logs on that status, so a code given
// its own case here also drops out of the log.
int statusOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidArgument:
      return 400;
    case ErrorCode::kNotFound:
      return 404;
    case ErrorCode::kPermissionDenied:
      return 403;
    default:
      return 500;
  }
}

}  // namespace

RpcReply errorReply(const Error& error) {
  const int status = statusOf(error.code);
  if (status == 500)
    std::cerr << "quillon: " << codeName(error.code) << ": " << error.message << '\n';
  Json body = {{"error", {{"code", codeName(error.code)}, {"message", error.message}}}};
  return {status, toJson(body)};
}

// --- Params ---

const Json* Params::find(std::string_view name) const {
  auto it = params_.find(name);
  // A null member counts as absent, so the optional getters treat {"name": null} like a missing
  // name, and the required ones answer "is missing".
  if (it == params_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& Params::require(std::string_view name, bool (Json::*is)() const noexcept,
                            std::string_view kind) const {
  const Json* value = find(name);
  if (!value) refuseParam(name, "is missing");
  if (!(value->*is)()) refuseParam(name, "must be " + std::string(kind));
  return *value;
}

std::string Params::text(std::string_view name) const {
  return require(name, &Json::is_string, "a string").get<std::string>();
}

std::optional<std::string> Params::optionalText(std::string_view name) const {
  if (!find(name)) return std::nullopt;
  return text(name);
}

bool Params::boolean(std::string_view name) const {
  return require(name, &Json::is_boolean, "true or false").get<bool>();
}

std::optional<bool> Params::optionalBoolean(std::string_view name) const {
  if (!find(name)) return std::nullopt;
  return boolean(name);
}

double Params::number(std::string_view name) const {
  return require(name, &Json::is_number, "a number").get<double>();
}

std::optional<double> Params::optionalNumber(std::string_view name) const {
  if (!find(name)) return std::nullopt;
  return number(name);
}

const Json& Params::object(std::string_view name) const {
  return require(name, &Json::is_object, "an object");
}

const Json& Params::value(std::string_view name) const {
  // Looks up directly instead of through find(), which would report a null member as missing.
  auto it = params_.find(name);
  if (it == params_.end()) refuseParam(name, "is missing");
  return *it;
}

const Json* Params::optionalObject(std::string_view name) const {
  if (!find(name)) return nullptr;
  return &object(name);
}

const Json& Params::array(std::string_view name) const {
  return require(name, &Json::is_array, "an array");
}

std::vector<std::string> Params::textList(std::string_view name) const {
  std::vector<std::string> out;
  for (const Json& item : array(name)) {
    if (!item.is_string()) refuseParam(name, "must be an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string Params::bytes(std::string_view name) const {
  // An object is taken as a reference to an attached part; everything else falls through to the
  // Base64 branch, where a missing parameter is refused too.
  if (const Json* value = find(name); value && value->is_object()) {
    const auto index = value->find("attached");
    if (index == value->end() || !index->is_number_unsigned())
      refuseParam(name, "must be Base64 text or {\"attached\": index}");
    const auto part = index->get<uint64_t>();
    if (part >= attached_.size()) {
      refuseParam(name, "names attached part " + std::to_string(part) + ", and the request has " +
                            std::to_string(attached_.size()));
    }
    return std::string(attached_[part]);
  }
  // Decoded from the request's own text: a copy of a file's Base64 would cost as much again.
  auto decoded = decodeBase64(require(name, &Json::is_string, "a string").get_ref<const std::string&>());
  if (!decoded) refuseParam(name, "must be Base64 text");
  return std::move(*decoded);
}

std::string Params::path(std::string_view name) const {
  std::string value = text(name);
  // Thrown directly, because refuseParam would make it a 400, while a path out of bounds answers
  // 403.
  if (hasDotDotComponent(value)) {
    throw ParamFailure{
        {ErrorCode::kPermissionDenied,
         "permission denied: parameter \"" + std::string(name) + "\" contains \"..\""}};
  }
  return value;
}

std::vector<std::string> Params::pathList(std::string_view name) const {
  std::vector<std::string> parts = textList(name);
  for (const std::string& part : parts) {
    if (hasDotDotComponent(part)) {
      throw ParamFailure{
          {ErrorCode::kPermissionDenied,
           "permission denied: parameter \"" + std::string(name) + "\" contains \"..\""}};
    }
  }
  return parts;
}

// --- Bridge ---

Bridge::Bridge(BridgeOptions options)
    : options_(std::move(options)), fileScope_(options_.fileScope), transcriptions_(options_.dataDir) {}

Bridge::~Bridge() { closeStores(); }

namespace {

JsonLimits requestLimits() {
  // The request wraps its parameters in one more level, and the budget stops the parse as soon
  // as it is passed: a deep or huge body costs no more than the text it sent.
  JsonLimits limits;
  // The request object is itself a level: 64 for the parameters and one around them make 65.
  // Without the extra one, parameters at the documented limit would already fail in the parser.
  limits.maxDepth = kMaxParamsNesting + 1;
  return limits;
}

Result<Json> parseRequest(std::string_view text) {
  auto request = parseJson(text, requestLimits());
  if (!request.ok()) {
    const std::string& why = request.error().message;
    // Tells a refused size or depth from broken syntax by the start of parseJson's message;
    // rewording those messages there changes the answer here to "not JSON".
    const bool overBudget = why.rfind("the JSON is", 0) == 0 || why.rfind("the text is larger", 0) == 0;
    return invalidArgument((overBudget ? "the request is refused: " : "the request is not JSON: ") + why);
  }
  if (!request->is_object()) return invalidArgument("the request must be a JSON object");
  return request;
}

// The parts after the request's line, cut at the lengths its "attached" lists; they must
// fill the rest of the body exactly, so a cut-off or padded upload is refused, not misread.
Result<std::vector<std::string_view>> attachedParts(const Json& request, std::string_view rest) {
  const auto lengths = request.find("attached");
  if (lengths == request.end() || !lengths->is_array())
    return invalidArgument("a request with attached parts needs \"attached\", an array of lengths");
  std::vector<std::string_view> parts;
  parts.reserve(lengths->size());
  size_t at = 0;
  for (const Json& length : *lengths) {
    if (!length.is_number_unsigned())
      return invalidArgument("\"attached\" must list each part's length in bytes");
    const auto size = length.get<uint64_t>();
    // Keeps at <= rest.size(), so the subtraction cannot wrap, whereas at + size could overflow
    // with a huge length. With ten bytes, [4, 6] ends at 10, while [4, 7] stops here with one part
    // and at = 4.
    if (size > rest.size() - at) break;
    parts.push_back(rest.substr(at, size));
    at += size;
  }
  if (parts.size() != lengths->size() || at != rest.size()) {
    return invalidArgument("the attached parts' lengths do not match the " + std::to_string(rest.size()) +
                           " bytes that follow the request");
  }
  return parts;
}

bool isAttachedPartsType(std::string_view contentType) {
  const std::string_view media = trimJs(contentType.substr(0, contentType.find(';')));
  return media.size() == kAttachedPartsType.size() && literalAt(media, 0, kAttachedPartsType, true);
}

}  // namespace

RpcReply Bridge::handle(std::string_view body, std::string_view contentType) {
  const bool withParts = isAttachedPartsType(contentType);
  // A plain request is JSON to its end and may contain line breaks; only with attached parts does
  // the first one end the JSON.
  const size_t lineEnd = withParts ? body.find('\n') : body.size();
  if (lineEnd == std::string_view::npos)
    return errorReply(invalidArgument("a request with attached parts needs its JSON on a line of its own"));
  auto request = parseRequest(body.substr(0, lineEnd));
  if (!request.ok()) return errorReply(request.error());
  std::vector<std::string_view> parts;
  if (withParts) {
    auto cut = attachedParts(*request, body.substr(lineEnd + 1));
    if (!cut.ok()) return errorReply(cut.error());
    // These are views into body, not copies, so body has to stay alive until call() returns.
    parts = std::move(*cut);
  }
  auto method = request->find("method");
  if (method == request->end() || !method->is_string()) {
    return errorReply(invalidArgument("the request needs \"method\", a string"));
  }
  static const Json kNoParams = Json::object();
  auto params = request->find("params");
  if (params != request->end() && !params->is_null() && !params->is_object()) {
    return errorReply(invalidArgument("\"params\" must be an object"));
  }
  const Json& given = (params == request->end() || params->is_null()) ? kNoParams : *params;
  return call(method->get_ref<const std::string&>(), given, parts);
}

RpcReply Bridge::call(std::string_view method, const Json& params,
                      std::span<const std::string_view> attached) {
  // The steps run from cheap to costly: the method's name, its contract, the depth, the shape, and
  // the handler last, so a request refused before that point has reached no handler.
  const auto& methods = rpcMethods();
  const auto& textMethods = rpcTextMethods();
  auto it = methods.find(method);
  auto textIt = textMethods.find(method);
  if (it == methods.end() && textIt == textMethods.end())
    return errorReply(notFound("unknown method: " + std::string(method)));
  // The contract is the first wall: a handler only ever sees parameters of the documented
  // shape. The method-table test keeps every handler in the contract.
  const Contract& contract = Contract::builtIn();
  const ContractMethod* documented = contract.find(method);
  if (!documented) {
    return errorReply({ErrorCode::kInternal, "no contract for method " + std::string(method)});
  }
  // Comes before checkParams, which descends into the value by recursion. handle() has bounded the
  // depth in the parser, but a direct caller of call() has not.
  if (nestsDeeperThan(params, kMaxParamsNesting)) {
    return errorReply(invalidArgument("params: nested deeper than " +
                                      std::to_string(kMaxParamsNesting) + " levels"));
  }
  if (auto fault = contract.checkParams(*documented, params))
    return errorReply(invalidArgument(*fault));
  try {
    if (it == methods.end()) {
      std::string body = "{\"result\":";
      // The handler appends after the opening text. When it fails, body is dropped with whatever
      // was written to it, and an error reply takes its place.
      if (Status written = textIt->second(*this, Params(params, attached), body); !written.ok())
        return errorReply(written.error());
      body += '}';
      return {200, std::move(body)};
    }
    Result<Json> result = it->second(*this, Params(params, attached));
    if (!result.ok()) return errorReply(result.error());
    Json body = Json::object();
    body["result"] = std::move(*result);
    return {200, toJson(body)};
  } catch (const ParamFailure& failure) {
    return errorReply(failure.error);
  } catch (const std::exception& e) {
    // A library that throws is a fault of ours, not of the caller; answer and keep serving.
    return errorReply({ErrorCode::kInternal, std::string(method) + ": " + e.what()});
  }
}

Result<std::shared_ptr<MetaDatabase>> Bridge::meta() { return openMetaDatabase(options_.dataDir); }

Result<Workspace> Bridge::workspace(std::string_view wsId) {
  if (!isValidWorkspaceId(wsId)) return invalidArgument("not a workspace id: " + std::string(wsId));
  QUILLON_TRY(db, meta());
  std::vector<DamagedWorkspace> damaged;
  auto list = listWorkspaces(*db, &damaged);
  if (!list.ok()) return list.error();
  for (Workspace& ws : *list) {
    if (ws.id == wsId) return std::move(ws);
  }
  // A row that is listed but damaged answers with its own message, so the caller can tell damage
  // from an unknown id.
  for (const DamagedWorkspace& row : damaged) {
    if (row.id == wsId) return Error{ErrorCode::kIo, row.message};
  }
  return notFound("no workspace " + std::string(wsId));
}

Result<std::shared_ptr<WorkspaceStore>> Bridge::workspaceStore(std::string_view wsId) {
  {
    // The lock is released before the lookup below, so a request for a store already open does not
    // wait for another's reading of the meta database.
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(wsId); it != stores_.end()) return it->second;
  }
  // Only listed workspaces get a database, so an id made up by a caller creates no file.
  QUILLON_TRY(ws, workspace(wsId));
  std::lock_guard lock(mutex_);
  // Another request may have opened the store while the lock was free; that store is then used, so
  // the cache holds one store for an id.
  if (auto it = stores_.find(wsId); it != stores_.end()) return it->second;
  // Opening stays under the lock: two first requests for one workspace cannot both open it, at the
  // price that other callers wait meanwhile.
  auto opened = openListedWorkspace(options_.dataDir, ws);
  if (!opened.ok()) return opened.error();
  std::shared_ptr<WorkspaceStore> store = std::move(*opened);
  stores_.emplace(std::string(wsId), store);
  return store;
}

void Bridge::closeStores() {
  // Runs before the mutex is taken, so a transcription that asks for a store meanwhile is not held
  // up by this lock.
  transcriptions_.stopAll();
  std::lock_guard lock(mutex_);
  for (auto& [id, store] : stores_) store->close();
  // Callers may still hold a shared_ptr; they keep the object, but it is closed. A later
  // workspaceStore() would open a new one.
  stores_.clear();
}

}  // namespace quillon
