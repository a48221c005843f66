// What both engines of the record store share about the bytes they store. Not API.
#pragma once

#include <string>

#include "core/common/json.h"

namespace quillon::records_internal {

// A record's JSON as every engine stores it: JavaScript number forms, bad UTF-8 replaced. The
// same record gives the same bytes on every engine.
std::string storedText(const Json& json);

// An id as stored: bad UTF-8 replaced.
std::string storedId(const std::string& id);

}  // namespace quillon::records_internal
