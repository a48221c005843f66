// JSON as the product writes it: member order kept (ordered_json), numbers in JavaScript's
// shortest form (40, 4.3, 98.6, -0.1, 1e-7) and strings escaped exactly as JSON.stringify
// escapes them, so that files and hashed payloads match what the web content would produce.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/common/result.h"

namespace quillon {

using Json = nlohmann::ordered_json;

// JavaScript's Number.prototype.toString() of `value` ("NaN", "Infinity" for those).
std::string formatNumber(double value);

// Appends JSON.stringify(text) (quotes included) to `out`. `text` must be valid UTF-8.
void appendJsonString(std::string& out, std::string_view text);

// JSON.stringify(value) when indent < 0, JSON.stringify(value, null, indent) otherwise.
// Non-finite numbers are written as null, as JSON.stringify does.
std::string toJson(const Json& value, int indent = -1);

// Parses JSON text; invalid UTF-8 inside strings is replaced by U+FFFD. Never throws.
Result<Json> parseJson(std::string_view text);

}  // namespace quillon
