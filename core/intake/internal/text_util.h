// Line helpers shared by the line builders, whose line texts must never end in white space of
// any kind (NBSP included). Not API.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/document.h"

namespace quillon::intake_internal {

// Replaces every U+00A0 by a plain space.
void replaceNoBreakSpaces(std::string& text);

// Emits `text` split at line feeds, each piece without trailing white space, with `hint`.
void emitPieces(std::string_view text, std::optional<LineHint> hint,
                std::vector<ExtractedLine>& out);

}  // namespace quillon::intake_internal
