// Switches of the cue scoring that only tests need. Not API.
#pragma once

#include <string_view>
#include <vector>

#include "core/format/roles.h"

namespace quillon {

// sentenceRoleScores, with the word scan that skips cue patterns whose words cannot occur
// switched on or off. The result is the same either way; the switch exists so that tests can
// prove it.
std::vector<RoleScore> sentenceRoleScores(std::string_view sentence, bool prefilter);

}  // namespace quillon
