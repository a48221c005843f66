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

}  // namespace
}  // namespace quillon
