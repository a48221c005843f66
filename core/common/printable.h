// Text from outside (file names, names read from notes, messages quoting them) on its way to a
// terminal. A file name may hold any byte but "/" and NUL, escape sequences included, which a
// terminal would obey: move the cursor, retitle the window, hide what follows.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `text` with every control character written as a visible escape: C0 and DEL as "\xHH"
// (line ends and tabs too: a name has none of its own) and C1 (U+0080–U+009F) as "\u00HH".
// Invalid UTF-8 becomes U+FFFD. Printable text, non-ASCII letters included, is unchanged.
std::string printable(std::string_view text);

}  // namespace quillon
