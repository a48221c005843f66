// The plain spelling of an accented Latin letter, shared by everything that compares names or
// searches text without regard to accents.
#pragma once

#include <string_view>

namespace quillon {

// The plain lower-case spelling of a Latin letter of U+00C0–U+017F ("É" → "e", "ß" → "ss",
// "Æ" → "ae", "Ĳ" → "ij"), or empty when `c` is not one (× and ÷ included).
inline std::string_view latinFold(char32_t c) {
  static constexpr std::string_view kLatin1[] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0
      "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};  // F0
  // Base letters of U+0100–U+017F in code-point order; '*' marks the two ligatures below.
  static constexpr std::string_view kExtendedA =
      "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkkllllllllllnnnnnnnnnoooooo**rrrrrr"
      "ssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
  if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x132 || c == 0x133) return "ij";
    if (c == 0x152 || c == 0x153) return "oe";
    return kExtendedA.substr(c - 0x100, 1);
  }
  return {};
}

}  // namespace quillon
