// The bridge's method table, kept in one file per group of operations (the workspaces and
// their stores, a visit's life, the note format, output and granted files, archive import,
// the pure helpers the screens call); rpcMethods() merges them. Each entry reads its
// parameters, calls one core operation and writes its answer.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/intake/extract.h"
#include "core/records/audit.h"
#include "core/records/records.h"
#include "host/content/samples.h"
#include "host/rpc/bridge.h"

namespace quillon {

using RpcMethodTable = std::map<std::string, RpcHandler, std::less<>>;

const RpcMethodTable& recordsRpcMethods();
const RpcMethodTable& visitRpcMethods();
const RpcMethodTable& formatRpcMethods();
const RpcMethodTable& outputRpcMethods();
const RpcMethodTable& archiveRpcMethods();
const RpcMethodTable& helperRpcMethods();

namespace rpc_internal {

template <typename Record, typename ToJson>
Result<Json> recordList(Result<std::vector<Record>> records, ToJson toJson) {
  if (!records.ok()) return records.error();
  Json out = Json::array();
  for (const Record& record : *records) out.push_back(toJson(record));
  return out;
}

Result<Json> visitResult(Result<Visit> visit);
Result<Json> auditResult(Result<AuditEntry> entry);

// The PDF and Word readers, prepared once per process and shared by every request.
DocumentLibraries& documentLibraries();

// Uploaded files arrive as [{name, bytes (Base64)}], for reading notes and learning alike.
Result<std::vector<NoteFile>> uploadedFiles(const Params& p);

// Shipped sample files as [{name, bytes (Base64)}].
Result<Json> sampleFilesResult(Result<std::vector<SampleFile>> files);

}  // namespace rpc_internal
}  // namespace quillon
