#include "core/common/printable.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Control characters in archive file names reached the terminal raw: a name could clear the
// screen or retitle the window.
TEST(PrintableTest, ControlCharactersInFileNamesAreShownEscaped) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"Smith, Anna 2024-03-01.pdf", "Smith, Anna 2024-03-01.pdf"},
      {"M\u00FCller \u00C9lise.docx", "M\u00FCller \u00C9lise.docx"},
      {"\x1b]0;owned\x07note.pdf", "\\x1b]0;owned\\x07note.pdf"},
      {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
      {"csi \u009b2J", "csi \\u009b2J"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.raw), c.shown) << c.shown;
}

// A patient named with a right-to-left override was printed raw: the terminal showed the rest
// of the line reversed. Characters that reorder or hide text are shown as escapes; the joiners
// some scripts and emoji need are not.
TEST(PrintableTest, CharactersThatReorderOrHideTextAreShownEscaped) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"Ann \u202EFDP.exe\u202C Lee", "Ann \\u202eFDP.exe\\u202c Lee"},
      {"\u2066a\u2069 \u200Fb\u200E\u061C", "\\u2066a\\u2069 \\u200fb\\u200e\\u061c"},
      {"zero\u200Bwidth\uFEFF", "zero\\u200bwidth\\ufeff"},
      {"tag\U000E0041", "tag\\U000e0041"},
      {"\u0645\u06CC\u200C\u062E", "\u0645\u06CC\u200C\u062E"},
      {"\U0001F469\u200D\U0001F52C", "\U0001F469\u200D\U0001F52C"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.raw), c.shown) << c.shown;
}

}  // namespace
}  // namespace quillon
