// The measure style: how one clinician writes numbers, where each kind of value goes in a
// note, and how a section lays its values out. Learned from sample notes by a vote over the
// measures found in them; rendered by renderMeasure. All functions are pure and never fail on
// any text: too little evidence leaves the default in place.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/json.h"
#include "core/common/result.h"
#include "core/measures/measure.h"

namespace quillon {

// A map that keeps its keys in insertion order, as the stored JSON objects do. Small enough
// that a linear search is the right lookup.
template <typename V>
using OrderedMap = std::vector<std::pair<std::string, V>>;

// The entry for `key`, or nullptr.
template <typename V>
const V* findEntry(const OrderedMap<V>& map, std::string_view key) {
  for (const auto& [k, v] : map)
    if (k == key) return &v;
  return nullptr;
}

// Replaces the entry for `key` in place, or appends it.
template <typename V>
void setEntry(OrderedMap<V>& map, std::string_view key, V value) {
  for (auto& [k, v] : map) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  map.emplace_back(std::string(key), std::move(value));
}

// How a range-of-motion value names its region: "lumbar", "L", "Lx" or not at all.
enum class RomRegionForm { kFull, kLetter, kLetterX, kNone };
inline constexpr EnumTexts<RomRegionForm, 4> kRomRegionFormTexts = {{
    {RomRegionForm::kFull, "full"},
    {RomRegionForm::kLetter, "letter"},
    {RomRegionForm::kLetterX, "letter-x"},
    {RomRegionForm::kNone, "none"},
}};

enum class RomMotionForm { kFull, kAbbr };
inline constexpr EnumTexts<RomMotionForm, 2> kRomMotionFormTexts = {{
    {RomMotionForm::kFull, "full"},
    {RomMotionForm::kAbbr, "abbr"},
}};

enum class RomSidePos { kBeforeMotion, kAfterMotion, kBeforeRegion };
inline constexpr EnumTexts<RomSidePos, 3> kRomSidePosTexts = {{
    {RomSidePos::kBeforeMotion, "before-motion"},
    {RomSidePos::kAfterMotion, "after-motion"},
    {RomSidePos::kBeforeRegion, "before-region"},
}};

// "left", "L", "(L)" or "(left)".
enum class RomSideForm { kWord, kLetter, kParenLetter, kParenWord };
inline constexpr EnumTexts<RomSideForm, 4> kRomSideFormTexts = {{
    {RomSideForm::kWord, "word"},
    {RomSideForm::kLetter, "letter"},
    {RomSideForm::kParenLetter, "paren-letter"},
    {RomSideForm::kParenWord, "paren-word"},
}};

enum class RomCaps { kUpperFirst, kLower };
inline constexpr EnumTexts<RomCaps, 2> kRomCapsTexts = {{
    {RomCaps::kUpperFirst, "upper-first"},
    {RomCaps::kLower, "lower"},
}};

struct RomStyle {
  RomRegionForm regionForm = RomRegionForm::kFull;
  std::string joiner = " ";  // between a region letter and the motion
  RomMotionForm motionForm = RomMotionForm::kFull;
  OrderedMap<std::string> motionAbbr;  // canonical motion → the clinician's abbreviation
  RomSidePos sidePos = RomSidePos::kBeforeMotion;
  RomSideForm sideForm = RomSideForm::kWord;
  std::string sep = " ";   // " ", ": ", " = "
  std::string unit = "°";  // "°", " °", " deg", " degrees", ""
  RomCaps caps = RomCaps::kUpperFirst;

  bool operator==(const RomStyle&) const = default;
};

struct StrengthStyle {
  // Placeholders: {grade} {S} {Side} {side} {Muscle} {muscle}.
  std::string pattern = "{Side} {muscle} {grade}/5";

  bool operator==(const StrengthStyle&) const = default;
};

struct MeasureStyle {
  RomStyle rom;
  // Kind → template with {v} {v2} {q} {label} {unit}; "painq" is a pain score with a qualifier
  // other than "current". A kind missing here renders with the default exemplar.
  OrderedMap<std::string> exemplar;
  StrengthStyle strength;
  OrderedMap<std::string> home;        // kind → section role
  OrderedMap<std::string> layout;      // section role → "inline" or "list"
  OrderedMap<std::string> inlineJoin;  // section role → separator of measures on one line
  // Kind (and "rom", "strength") → the sample texts the style was learned from.
  OrderedMap<std::vector<std::string>> evidence;

  bool operator==(const MeasureStyle&) const = default;
};

// DEFAULT_MEASURE_STYLE: the style before anything is learned, with every default exemplar.
const MeasureStyle& defaultMeasureStyle();

// One sample note for learning.
struct StyleSampleNote {
  std::string text;  // the note's lines joined by "\n"
  // The section role at a code-point offset of `text`; nothing before the first section.
  // May be empty, which means no offset has a role.
  std::function<std::optional<std::string>(size_t offset)> roleAt;
};

// Learns a style from the measures of the sample notes. Properties for which the samples hold
// no evidence keep the default; with no measures at all the result is defaultMeasureStyle().
MeasureStyle learnMeasureStyle(const std::vector<StyleSampleNote>& notes);

// The measure written in the style. A kind the style has no exemplar for falls back to the
// default exemplar, then to "{label} {v} {unit}".
std::string renderMeasure(const Measure& measure, const MeasureStyle& style);
// A range-of-motion measure written in the range-of-motion style.
std::string renderRom(const Measure& measure, const RomStyle& style);
// A strength grade written by a strength pattern.
std::string renderStrength(const Measure& measure, std::string_view pattern);
// "L"/"R"/"B" in the given form; "" without a side.
std::string renderSide(const std::optional<std::string>& side, RomSideForm form);
// The same with the form as stored ("letter", "paren-letter", "paren-word"); any other text
// gives the word.
std::string renderSide(const std::optional<std::string>& side, std::string_view form);

// The exemplar template that a measure's raw text shows ("BP 124/80 mmHg" → "BP {v}/{v2} mmHg").
std::string exemplarFromMeasure(const Measure& measure);
// The strength pattern that a strength text shows ("Grip (L): 4+/5" → "{Muscle} ({S}): {grade}/5").
std::string strengthPatternFromText(std::string_view text);
// The range-of-motion style voted by the texts; the default style for an empty list.
RomStyle learnRomStyle(const std::vector<std::string>& texts);

// The style as stored (field names and order of the template record).
Json measureStyleToJson(const MeasureStyle& style);
// Reads a stored style. Missing fields keep the values of an empty learned style (the default
// range-of-motion and strength styles, empty maps); unknown fields are ignored. A field of the
// wrong type is an invalid-argument error naming it.
Result<MeasureStyle> measureStyleFromJson(const Json& json);

}  // namespace quillon
