// The clinical vocabulary (regions, motions, sides, muscles) and extraction of measures from
// written text. Pure and total: text without measures gives an empty list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/measures/measure.h"

namespace quillon {

// Every measure of `text` (numbers already written as digits), sorted by start, with key and
// label filled in. Offsets are code points of `text`. No de-duplication.
std::vector<Measure> extractMeasures(std::string_view text);

// What a text gives, read once: its measures as extractMeasures finds them, and the values it
// states that no patient can have ("pulse 1020", "knee flexion 2500 degrees", "pain 12/10":
// a heart rate above 220, an oxygen saturation above 100, a temperature above 108, a range of
// motion above 200 degrees, a pain score above 10). Those are not measures; a note keeps them
// as said, and the clinician is asked to look at them. Each lists its kind, value and raw text
// as a measure would; none overlaps a measure or another.
struct MeasureReading {
  std::vector<Measure> measures;
  std::vector<Measure> implausible;
};
MeasureReading readMeasures(std::string_view text);

std::optional<std::string> canonicalRegion(std::string_view text);
std::optional<std::string> canonicalMotion(std::string_view text);
std::optional<std::string> canonicalSide(std::string_view text);
std::optional<std::string> canonicalMuscle(std::string_view text);

// kind, region, motion, muscle, qualifier, side joined by "." (absent and empty parts left out).
std::string measureKey(const Measure& measure);
std::string measureLabel(const Measure& measure);
// Short display for trends and tables: "128/84", "4+/5", "6/10", "45°", "72 bpm".
std::string displayValue(const Measure& measure);
// Which way a change of a kind of value is better; none for the kinds only recorded.
enum class BetterDirection { kUp, kDown, kNone };
inline constexpr EnumTexts<BetterDirection, 3> kBetterDirectionTexts{{
    {BetterDirection::kUp, "up"},
    {BetterDirection::kDown, "down"},
    {BetterDirection::kNone, "none"},
}};
BetterDirection betterDirection(MeasureKind kind);
// Upper-cases every lower-case ASCII letter that begins a word.
std::string titleCase(std::string_view text);

// The muscle as a clinician writes it, from its canonical form: "triceps" and "supraspinatus"
// for the keys' "tricep" and "supraspinatu"; other muscles as they are.
std::string muscleName(std::string_view canonical);

// "left", "right", "bilateral" for "L", "R", "B"; "" otherwise.
std::string sideWord(std::string_view side);

}  // namespace quillon
