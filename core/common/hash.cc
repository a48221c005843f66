/*
 * Hashes text in a single OpenSSL call and spells the digest out in hexadecimal, from which the
 * short fingerprint is cut.
 */
#include "core/common/hash.h"

#include <openssl/evp.h>

namespace quillon {

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  EVP_Q_digest(nullptr, "SHA256", nullptr, text.data(), text.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High four bits first: byte 0x3f becomes "3f".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string fingerprint(std::string_view text) { return sha256Hex(text).substr(0, 16); }

}  // namespace quillon
