// Review flags: screening prompts raised by statements in a dictation that deserve a closer
// look before care goes on (sensory symptoms, possible motor change, red-flag items). A flag
// never changes the note; the next-visit plan turns each one into a "Screen:" line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"

namespace quillon {

struct ReviewFlag {
  std::string level;   // "review" or "urgent"
  std::string phrase;  // the sentence that raised it, trimmed, at most 140 characters
  std::string rule;    // the rule's text

  bool operator==(const ReviewFlag&) const = default;
};

// The flags of a dictation, in the order the sentences raised them, at most one per rule
// (so at most three). A negated statement ("No numbness ...") or a sentence holding a
// normal-finding word ("intact", "5/5") raises nothing, and neither does a question. Empty
// text gives an empty list. Pure; never fails.
std::vector<ReviewFlag> reviewFlags(std::string_view text);

// {"level", "phrase", "rule"}.
Json reviewFlagToJson(const ReviewFlag& flag);
Json reviewFlagsToJson(const std::vector<ReviewFlag>& flags);

}  // namespace quillon
