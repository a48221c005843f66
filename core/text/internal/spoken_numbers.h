// Spoken numbers written as digits: the first step of normalizeSpokenNumbers (clean.h states
// the rules). Not API.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::spoken {

// The text with every spoken number written in digits, as clean.h describes; text that holds
// no number word comes back unchanged.
std::string writeNumbers(std::string_view text);

// The value of one group of number words, as wordsToNumber gives it.
std::optional<double> valueOfWords(const std::vector<std::string_view>& words);

}  // namespace quillon::spoken
