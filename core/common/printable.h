// Text from outside (file names, names read from notes, messages quoting them) on its way to a
// terminal. A file name may hold any byte but "/" and NUL, escape sequences included, which a
// terminal would obey: move the cursor, retitle the window, hide what follows.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// True for a character that changes how the text around it is shown without being shown itself:
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069), with which
// "Ann \u202EFDP.exe\u202C Lee" shows as a name ending in ".pdf" and a file as another type, and
// the other invisible format characters (soft hyphen, U+180E, zero-width space, U+2060–U+2064,
// U+206A–U+206F, U+FEFF, U+FFF9–U+FFFB, the tag characters U+E0000–U+E007F). The zero-width
// non-joiner and joiner (U+200C, U+200D) are not: several scripts and emoji need them in names,
// and they move nothing.
bool isHiddenFormatCharacter(char32_t cp);

// `text` with every control character written as a visible escape: C0 and DEL as "\xHH"
// (line ends and tabs too: a name has none of its own), C1 (U+0080–U+009F) as "\u00HH" and the
// hidden format characters above as "\uHHHH" (beyond U+FFFF, "\U00HHHHHH"). Invalid UTF-8
// becomes U+FFFD. Printable text, non-ASCII letters included, is unchanged.
std::string printable(std::string_view text);

}  // namespace quillon
