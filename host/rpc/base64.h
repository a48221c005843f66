// Base64 (RFC 4648, standard alphabet, with padding) for bytes carried in bridge JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

std::string encodeBase64(std::string_view bytes);

// Nothing for text that is not Base64. White space (line breaks of wrapped encoders) is
// skipped; missing padding is accepted, as browsers' encoders differ there.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace quillon
