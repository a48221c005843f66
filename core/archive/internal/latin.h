// Letters of the Latin script beyond ASCII (Latin-1 Supplement and Latin Extended-A), enough to
// keep patient names with accents readable and comparable without a Unicode library. Not API.
#pragma once

#include <string>
#include <string_view>

#include "core/common/latin_fold.h"

namespace quillon::archive_internal {

// The lower-case form of a Latin letter; ASCII and Latin-1/Extended-A upper-case letters map
// to their lower-case partners, everything else is returned unchanged.
char32_t latinLower(char32_t c);

// The upper-case form, the mirror of latinLower (ß and other letters without a single upper
// form stay as they are).
char32_t latinUpper(char32_t c);

// True for code points that belong to a word of a name: ASCII letters, digits and "_" (the
// word characters of `\b`), Latin letters with diacritics, and letters of other scripts.
bool isNameWordChar(char32_t c);

// latinFold (core/common/latin_fold.h) is the plain spelling of a Latin letter.
using quillon::latinFold;

// `text` lower-cased (ASCII and Latin letters) with Latin diacritics folded to plain letters.
std::string foldedLower(std::string_view text);

}  // namespace quillon::archive_internal
