// White space as JavaScript's trim() understands it, on valid UTF-8. Shared by the line
// builders, whose line texts must never end in white space of any kind (NBSP included).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/document.h"

namespace quillon::intake_internal {

bool isJsSpace(char32_t c);
std::string_view trimEnd(std::string_view text);
std::string_view trimStart(std::string_view text);
inline std::string_view trim(std::string_view text) { return trimStart(trimEnd(text)); }
bool endsWithSpace(std::string_view text);
bool startsWithSpace(std::string_view text);
bool isBlank(std::string_view text);

// Replaces every U+00A0 by a plain space.
void replaceNoBreakSpaces(std::string& text);

// Emits `text` split at line feeds, each piece without trailing white space, with `hint`.
void emitPieces(std::string_view text, std::optional<LineHint> hint,
                std::vector<ExtractedLine>& out);

}  // namespace quillon::intake_internal
