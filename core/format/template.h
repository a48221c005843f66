// The Template: everything known about how one clinician writes a visit note. It is stored
// whole (the templates store, record "current") and exported whole, so the JSON written here
// is a stored format: field names and their order must not change.
//
// Stored template, version 1, fields in this order:
//   version, createdAt, learnedFrom[SourceNote], headingStyle, sections[TemplateSection],
//   occasional[OccasionalHeading], header[HeaderLine], signoff[text], dateFormat,
//   measureStyle, phrasing, warnings[text]
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/enum_text.h"
#include "core/common/json.h"
#include "core/common/result.h"
#include "core/measures/style.h"

namespace quillon {

struct SourceNote {
  std::string name;  // the uploaded file's name
  int words = 0;     // wordCount of the note's whole text
  int sections = 0;  // kept section headings found in the note

  bool operator==(const SourceNote&) const = default;
};

enum class HeadingNumbering { kNone, kArabicDot, kArabicParen, kRoman, kLetter };
inline constexpr EnumTexts<HeadingNumbering, 5> kHeadingNumberingTexts = {{
    {HeadingNumbering::kNone, "none"},
    {HeadingNumbering::kArabicDot, "arabic-dot"},
    {HeadingNumbering::kArabicParen, "arabic-paren"},
    {HeadingNumbering::kRoman, "roman"},
    {HeadingNumbering::kLetter, "letter"},
}};

enum class HeadingCase { kUpper, kTitle, kSentence };
inline constexpr EnumTexts<HeadingCase, 3> kHeadingCaseTexts = {{
    {HeadingCase::kUpper, "upper"},
    {HeadingCase::kTitle, "title"},
    {HeadingCase::kSentence, "sentence"},
}};

struct HeadingStyle {
  HeadingNumbering numbering = HeadingNumbering::kNone;
  HeadingCase headingCase = HeadingCase::kTitle;  // stored as `case`
  bool colon = true;                  // headings end in ":"
  bool inlineBody = false;            // stored as `inline`: text starts on the heading line
  bool markdown = false;              // headings start with "## "

  bool operator==(const HeadingStyle&) const = default;
};

// A line the clinician repeats word for word; varying numbers are "{n}" slots.
struct StockLine {
  std::string text;
  int slots = 0;
  int count = 0;                     // sample notes holding the line (2 or more)
  std::vector<std::string> anchors;  // word stems that identify the line, no duplicates
  bool always = false;               // in every sample, with at least two samples

  bool operator==(const StockLine&) const = default;
};

struct TemplateSection {
  std::string key;      // heading key: lower case, numbering and punctuation removed; unique
  std::string heading;  // as written, without numbering, "#" marks or trailing colon
  std::string role;     // one of the ten section roles
  double order = 0;     // median relative position in the samples, 0 first … 1 last
  double presence = 1;  // share of the samples holding the section, above 0
  std::string style = "prose";  // "bullets" or "prose"
  std::string bullet = "-";     // bullet marker, or "1." for numbered items
  int medianWords = 0;
  int medianSentences = 0;
  bool measuresFirst = false;  // measures go before the dictated sentences
  std::vector<StockLine> stock;
  std::string example;  // up to four body lines from the first sample holding the section

  bool operator==(const TemplateSection&) const = default;
};

struct OccasionalHeading {
  std::string heading;
  std::string role;

  bool operator==(const OccasionalHeading&) const = default;
};

struct HeaderField {
  std::string label;                    // "Patient", "DOB", "Date of Service", …
  std::string slot;                     // "patient", "dob", "date", "visit", "provider", "other"
  std::string sep = ": ";
  std::optional<std::string> constant;  // a value identical in every sample, written unchanged

  bool operator==(const HeaderField&) const = default;
};

// A header line is either a fixed line (kind "static", `text`) or a line of labelled fields
// (kind "fields", `gap` between fields and `fields`). Only the members of its kind are stored.
enum class HeaderLineKind { kStatic, kFields };
inline constexpr EnumTexts<HeaderLineKind, 2> kHeaderLineKindTexts{{
    {HeaderLineKind::kStatic, "static"},
    {HeaderLineKind::kFields, "fields"},
}};

struct HeaderLine {
  HeaderLineKind kind = HeaderLineKind::kStatic;
  std::string text;
  std::string gap;
  std::vector<HeaderField> fields;

  bool operator==(const HeaderLine&) const = default;
};

// Learned expression templates; a missing entry means that kind was not learned.
struct PhrasingExpressions {
  std::optional<std::string> freq;      // "{n}x/wk", "{w} a week", …
  std::optional<std::string> duration;  // "x {n} wks", …
  std::optional<std::string> minutes;   // "x {n} min", …
  std::optional<std::string> setsReps;  // "{s}x{r}", …
  std::optional<std::string> perDay;    // "{n}x/day", …

  bool operator==(const PhrasingExpressions&) const = default;
};

// The clinician's wording habits.
struct Phrasing {
  std::string patientTerm = "Patient";  // "Pt", "Patient", "The patient" or "Client"
  std::string opener = "Patient reports";
  bool denies = true;
  // (long form, short form), in the order of the abbreviation table. Stored as two-element lists.
  std::vector<std::pair<std::string, std::string>> abbreviations;
  PhrasingExpressions expressions;
  bool sideLetters = false;
  std::vector<std::string> slashPairs;  // lower case, "sprain/strain"
  std::vector<std::string> hyphenated;  // as written, "Follow-up"

  bool operator==(const Phrasing&) const = default;
};

struct Template {
  int version = 1;
  std::string createdAt = "1970-01-01T00:00:00.000Z";
  std::vector<SourceNote> learnedFrom;
  HeadingStyle headingStyle;
  std::vector<TemplateSection> sections;  // sorted by order, ties in first-met order
  std::vector<OccasionalHeading> occasional;
  std::vector<HeaderLine> header;
  std::vector<std::string> signoff;  // may hold "{date}"
  std::string dateFormat = "MM/DD/YYYY";
  MeasureStyle measureStyle;
  Phrasing phrasing;
  std::vector<std::string> warnings;

  bool operator==(const Template&) const = default;
};

// The plain five-section layout used whenever no template is stored. A new value each call.
Template plainLayout();

// The first ten characters of `date` ("YYYY-MM-DD", or a timestamp read as its UTC date) in
// one of the formats "MM/DD/YYYY", "M/D/YYYY", "M/D/YY", "YYYY-MM-DD", "Month D, YYYY",
// "Mon D, YYYY"; any other format name gives "MM/DD/YYYY". Text that is not a date is
// returned unchanged.
std::string formatDate(std::string_view date, std::string_view dateFormat);

// A date as a clinician types it, read back as "YYYY-MM-DD": "YYYY-MM-DD" always, otherwise
// month first as every other format writes it ("3/14/1979", "03-14-1979", "3/14/79", "March 14,
// 1979", "Mar 14 1979"). A two-digit year is this century's unless that lies after today.
// Nothing when the text is no calendar date. Every format of formatDate reads back.
std::optional<std::string> readTypedDate(std::string_view text);

// A stored timestamp as the clinician reads it wherever a note says when something happened
// ("Finalized …", an addendum): the local date in `dateFormat`, a comma, and the local time,
// "3:40 PM" (12/18/2026, 3:40 PM), or "15:40" after a "YYYY-MM-DD" date (2026-12-18, 15:40).
// One style on screen, in copied text and in the PDF. Text that is not a timestamp is returned
// unchanged.
std::string formatTimestamp(std::string_view timestamp, std::string_view dateFormat);

// The heading exactly as written in a note; `index` is the section's 0-based position in the
// template (not among the sections a note fills).
std::string renderHeading(const TemplateSection& section, size_t index, const HeadingStyle& style);

// Roman numeral with the digits X, IX, V, IV, I only (40 is "XXXX"); "" for n < 1.
std::string romanNumeral(int n);

Json phrasingToJson(const Phrasing& phrasing);
// Missing fields keep the plain layout's values; a field of the wrong type is an error.
Result<Phrasing> phrasingFromJson(const Json& json);

Json templateToJson(const Template& tmpl);
// Reads a stored or exported template. Missing optional fields take the plain layout's values
// and unknown fields are ignored; a template that is not an object, has no sections, or has a
// field of the wrong type or an unknown section role is an invalid-argument error naming the
// field. Never throws.
Result<Template> templateFromJson(const Json& json);
// parseJson followed by templateFromJson.
Result<Template> parseTemplate(std::string_view text);

}  // namespace quillon
