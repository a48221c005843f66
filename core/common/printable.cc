/*
 * Turns arbitrary bytes into text a terminal shows rather than obeys: the input is first made
 * valid UTF-8, then walked once, with ASCII handled bytewise, longer sequences decoded, and each
 * code point either copied or spelled as a hex escape.
 */
#include "core/common/printable.h"

#include "core/common/utf8.h"

namespace quillon {

bool isHiddenFormatCharacter(char32_t cp) {
  return cp == 0x00AD || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F && cp != 0x200C &&
                                                          cp != 0x200D) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) ||
         (cp >= 0xE0000 && cp <= 0xE007F);
}

std::string printable(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string text = sanitizeUtf8(raw);
  std::string out;
  out.reserve(text.size());
  const auto hex = [&out](char32_t value, int digits) {
    // Highest nibble first: hex(0x1B, 2) shifts by 4, then by 0, and appends "1b".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        hex(c, 2);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t length = 1;
    const char32_t cp = decodeAt(text, i, &length);
    // ASCII has already been dealt with above, so what reaches this test is U+0080 to U+009F.
    if (cp <= 0x9F) {
      out += "\\u";
      hex(cp, 4);
    } else if (isHiddenFormatCharacter(cp)) {
      out += cp > 0xFFFF ? "\\U" : "\\u";
      hex(cp, cp > 0xFFFF ? 8 : 4);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace quillon
