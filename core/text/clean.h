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

// Takes out spoken fillers ("um", "you know", sentence-opening "okay", "so", "right," …),
// collapses whitespace runs of two or more characters to one space, removes spaces before
// , . ; : and capitalises sentence starts. A single line break survives. "Right" opens a
// sentence as a filler only with a comma or period after it: "Right knee flexion 120" keeps
// its side.
std::string removeFillers(std::string_view text);

// The value of one group of number words ("one hundred twenty five" → 125, "two thousand
// three hundred" → 2300), or nothing when a word is not a number word or no number word was
// seen. "and" is skipped.
std::optional<double> wordsToNumber(const std::vector<std::string>& words);

// Writes spoken numbers in digits and the clinical notations the measure extractor reads. A
// number the clinician said keeps its value exactly; what is not a quantity stays a word.
//
// Numbers, read from runs of number words joined by spaces or hyphens on one line:
//   one hundred twenty five, a hundred and ten  → 125, 110 ("and" and "a" belong to a number
//                                                  only around "hundred" or "thousand")
//   one sixty five, two ten, two fifty          → 165, 210, 250 (hundreds said as a digit)
//   one oh eight, one oh two                    → 108, 102
//   twelve hundred, two thousand three hundred  → 1200, 2300
//   ninety eight point six, forty point five    → 98.6, 40.5 (each word after "point" a digit;
//                                                  "point twenty five" → .25)
//   point five centimeters                      → 0.5 centimeters (only before a unit: "at
//                                                  that point five sessions" stays)
//   thirty four and a half, two and a quarter   → 34.5, 2.25
//   minus five, negative 5                      → -5 (not "four minus", a grade)
//   forty-five, fourty five                     → 45
// Two numbers stay two: "six to seven", "between six and seven", "six or seven", "twenty
// twenty" (20 20), "three four five" (3 4 5), "three thirty-second holds" (3 30-second: a
// number followed by second, minute, rep, set, hold, time … counts, it is no hundreds tail).
// Kept as words: "once", "twice", "thrice", "a couple of", a lone "oh", and "one" used as a
// pronoun ("one of the", "the one on the left").
//
// Notations, written after the numbers:
//   one thirty two over eighty four  → 132/84     seven out of ten      → 7/10
//   seven and a half out of ten      → 7.5/10     four plus over five   → 4+/5
//   four minus out of five           → 4-/5       four plus, four minus → 4+, 4- (grade 0-5,
//   fifty percent                    → 50%          nothing added or taken away after it)
std::string normalizeSpokenNumbers(std::string_view text);

// Cuts text into trimmed, non-empty sentences: at . ? ! followed by whitespace and a capital,
// a digit, '"' or '(' (titles such as "Dr." and abbreviations such as "Pt." before lower case
// excepted, as is a period between digits), and at every line break.
std::vector<std::string> splitSentences(std::string_view text);

// Upper-cases the first ASCII letter of the text, wherever it stands, unless a digit comes
// first: "3 times a week" stays as it is.
std::string capitalizeFirstLetter(std::string_view text);

// Trims, drops one trailing , ; or : and ends the text with a period unless it already ends
// with . ! ? or ).
std::string finishSentence(std::string_view text);

}  // namespace quillon
