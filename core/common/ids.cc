#include "core/common/ids.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace quillon {

std::string newId(std::string_view prefix) {
  unsigned char bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without secure randomness no id may be issued; this never happens on a working system.
    throw std::runtime_error("the secure random source failed");
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string body;
  for (unsigned char b : bytes) {
    body += kDigits[b / 36];
    body += kDigits[b % 36];
  }
  return std::string(prefix) + body.substr(0, 16);
}

}  // namespace quillon
