// The bridge's operations of transcription: what this computer transcribes with (the model,
// the practice's server), a visit's recording transcribed in the background, and recordings
// played back. Merged into the one method table (rpcMethods).
#pragma once

#include <map>
#include <string>

#include "host/rpc/bridge.h"

namespace quillon {

const std::map<std::string, RpcHandler, std::less<>>& speechRpcMethods();

}  // namespace quillon
