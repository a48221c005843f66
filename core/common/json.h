// JSON as the product writes it: member order kept (ordered_json), numbers in JavaScript's
// shortest form (40, 4.3, 98.6, -0.1, 1e-7) and strings escaped exactly as JSON.stringify
// escapes them, so that files and hashed payloads match what the web content would produce.
#pragma once

#include <cstddef>
#include <cstdint>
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
// Non-finite numbers are written as null, as JSON.stringify does. Iterative: any depth of
// value is written without growing the call stack.
std::string toJson(const Json& value, int indent = -1);

// Budgets for JSON from outside. Past any of them the text is refused as a whole, before a
// value is built that deep or that large, so no input can exhaust the stack or hold a thread.
struct JsonLimits {
  int maxDepth = 256;             // nested arrays and objects
  size_t maxValues = 1'000'000;   // every value counts, members and array items included
  size_t maxBytes = 64u << 20;
};

// Limits for JSON the program wrote itself (stored records): the depth bound stays, since a
// damaged file is outside text too, but size follows what was stored.
inline constexpr JsonLimits kStoredJsonLimits{256, SIZE_MAX, SIZE_MAX};

// Parses JSON text; invalid UTF-8 inside strings is replaced by U+FFFD. Never throws. Text past
// `limits` is refused with kInvalidArgument and a message naming the budget ("nested deeper
// than 256 levels"). A member named twice keeps its first place and its last value. Time and
// memory are linear in the text, however many members an object has.
Result<Json> parseJson(std::string_view text, const JsonLimits& limits = {});

}  // namespace quillon
