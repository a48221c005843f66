// Clean-up of spoken dictation and sentence splitting.
//
// A dictation passes through removeFillers, then normalizeSpokenNumbers, then splitSentences
// (after every carriage return has been deleted). All functions are pure and total: any text,
// the empty one included, gives a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Takes out spoken fillers ("um", "you know", sentence-opening "okay", "so", "right" …),
// collapses whitespace runs of two or more characters to one space, removes spaces before
// , . ; : and capitalises sentence starts. A single line break survives.
std::string removeFillers(std::string_view text);

// The value of one group of number words ("one hundred twenty five" → 125), or nothing when
// a word is not a number word or no number word was seen. "and" is skipped.
std::optional<double> wordsToNumber(const std::vector<std::string>& words);

// Turns number words into digits and writes the clinical notations the measure extractor
// reads: "one thirty two over eighty four" → "132/84", "four plus over five" → "4+/5",
// "seven out of ten" → "7/10", "fifty percent" → "50%".
std::string normalizeSpokenNumbers(std::string_view text);

// Cuts text into trimmed, non-empty sentences: at . ? ! followed by whitespace and a capital,
// a digit, '"' or '(' (titles such as "Dr." and abbreviations such as "Pt." before lower case
// excepted, as is a period between digits), and at every line break.
std::vector<std::string> splitSentences(std::string_view text);

// Upper-cases the first ASCII letter of the text, wherever it stands.
std::string capitalizeFirstLetter(std::string_view text);

// Trims, drops one trailing , ; or : and ends the text with a period unless it already ends
// with . ! ? or ).
std::string finishSentence(std::string_view text);

}  // namespace quillon
