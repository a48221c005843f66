// Fixed vocabularies: an enumeration inside the core, its stored text only at the JSON edge. A
// table lists every value once with its text; reading a text outside the table is refused
// there, so a misspelt value never travels further as a string.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

template <typename E>
struct EnumText {
  E value;
  std::string_view text;
};

template <typename E, size_t N>
using EnumTexts = std::array<EnumText<E>, N>;

// The stored text of `value` (empty for a value missing from the table, which a complete
// table never has).
template <typename E, size_t N>
constexpr std::string_view enumText(const EnumTexts<E, N>& table, E value) {
  for (const EnumText<E>& entry : table) {
    if (entry.value == value) return entry.text;
  }
  return {};
}

template <typename E, size_t N>
constexpr std::optional<E> enumFromText(const EnumTexts<E, N>& table, std::string_view text) {
  for (const EnumText<E>& entry : table) {
    if (entry.text == text) return entry.value;
  }
  return std::nullopt;
}

// The texts as a message lists them: "\"a\", \"b\" or \"c\"".
template <typename E, size_t N>
std::string enumTextList(const EnumTexts<E, N>& table) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) out += i + 1 == N ? " or " : ", ";
    out += '"';
    out += table[i].text;
    out += '"';
  }
  return out;
}

}  // namespace quillon
