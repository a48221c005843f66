// What both engines of the record store share about the bytes they store. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/enum_text.h"
#include "core/common/json.h"

namespace quillon::records_internal {

// A record's JSON as every engine stores it: JavaScript number forms, bad UTF-8 replaced. The
// same record gives the same bytes on every engine.
std::string storedText(const Json& json);

// An id as stored: bad UTF-8 replaced.
std::string storedId(const std::string& id);

// Marks the store keeps about itself, beside the records. kHeadsKept is set once the chain heads
// are kept; kHeadsRemoved when the heads were found gone after that.
inline constexpr std::string_view kHeadsKept = "chain heads kept";
inline constexpr std::string_view kHeadsRemoved = "chain heads removed";

// A stored enumeration text read back. A summary row is written from a visit that was read
// whole, so its texts are always in the table; one that is not (a file edited by hand) reads as
// `otherwise` rather than failing the list.
template <typename E, size_t N>
E storedChoice(const EnumTexts<E, N>& table, std::string_view text, E otherwise) {
  return enumFromText(table, text).value_or(otherwise);
}

}  // namespace quillon::records_internal
