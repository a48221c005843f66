// The numbers of a text, read as text: the ledger that the composer keeps while it writes a
// note and that the value check compares. It knows nothing of measures, so a number that the
// measure reader does not understand is still counted, and a reading mistake cannot hide
// itself by being made the same way on both sides.
//
// What counts as one number:
//   - a run of digits with an optional decimal part: "120", "22.5", "5" in "C5", "2" and "10"
//     in "2x10"; written in its shortest form ("07" is 7, "22.50" is 22.5);
//   - with its minus sign when a "-" stands directly before the digits and after no letter or
//     digit: "-5" in "extension -5", but 6 in "C5-6";
//   - the frequency words "once", "twice" and "thrice" as 1, 2 and 3, so that "once a day" and
//     "1x/day" carry the same number.
// What does not:
//   - the scale of a score or grade, "10" and "5" directly after "/" that follows a number or a
//     grade sign ("7/10", "4+/5"): the scale is the notation, not a value the clinician gave;
//   - the "2" of the names "O2", "SpO2" and "Sp02".
//
// Pure and total; offsets are bytes of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct LedgerNumber {
  std::string value;  // shortest decimal text with its sign: "35", "22.5", "-5"
  size_t start = 0;   // where it is written, [start, end) in bytes
  size_t end = 0;

  bool operator==(const LedgerNumber&) const = default;
};

// Every number of `text` in text order.
std::vector<LedgerNumber> numbersInText(std::string_view text);

// The values alone, sorted: two texts carry the same numbers when these are equal.
std::vector<std::string> numberMultiset(std::string_view text);

// A number as the clinician said it, with the words around it ("35", "and 35 left").
struct SaidNumber {
  std::string value;
  std::string context;

  bool operator==(const SaidNumber&) const = default;
};

// Every number of `text` with its context, in text order.
std::vector<SaidNumber> numbersSaid(std::string_view text);

// The words around a number, for telling a clinician which one is meant: up to `words` words
// before it and after it on its line, trimmed ("and 35 left").
std::string numberContext(std::string_view text, const LedgerNumber& number, int words = 1);

}  // namespace quillon
