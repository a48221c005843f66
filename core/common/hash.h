// Content hashes used by the audit trail and note fingerprints.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Lower-case hexadecimal SHA-256 of the bytes of `text` (UTF-8).
std::string sha256Hex(std::string_view text);

// The first 16 characters of sha256Hex(text): a short content fingerprint.
std::string fingerprint(std::string_view text);

}  // namespace quillon
