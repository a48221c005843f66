// The learned format told in words, for someone checking what Quillon took from their sample
// notes without reading template JSON: `quillon format show`, and any screen that wants the
// same sentences. Pure and total: every template, the plain layout included, has a description.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/format/template.h"

namespace quillon {

// Lines of plain text, in this order: what the format was learned from (or that it is the plain
// layout), how headings are written, each section in order with its role, bullets or prose,
// usual length and repeated lines, the header lines, the sign-off, the date format, the
// wording habits, and the learner's warnings. Lines starting with two spaces belong to the
// line above them.
std::vector<std::string> describeTemplate(const Template& tmpl);

// A repeated line as a clinician reads it: its words, and in place of each number that changes
// from note to note a piece reading "a number".
struct LinePiece {
  std::string text;
  bool number = false;

  bool operator==(const LinePiece&) const = default;
};

struct RepeatedLineView {
  std::vector<LinePiece> pieces;
  bool always = false;  // in every note

  bool operator==(const RepeatedLineView&) const = default;
};

// What the your-format screen shows of a format beyond its template's own fields, everything
// in words found in the clinician's notes rather than the format's internal placeholders.
struct FormatView {
  // Per template section, in template order: its repeated lines.
  std::vector<std::vector<RepeatedLineView>> repeated;
  // Up to eight phrases the number style was learned from, as written in the notes.
  std::vector<std::string> numberPhrases;
  // (short form, long form), each short form once, in the order learned.
  std::vector<std::pair<std::string, std::string>> abbreviations;
  // Each learned frequency or dose (weekly, duration, minutes, sets and reps, daily), as one of
  // the notes writes it.
  std::vector<std::string> doses;
  // The header as a new note fills it: the practice's own values as written, and a bracketed
  // word ("[patient]", "[date of service]", …) for every value a visit fills in.
  std::vector<std::string> header;

  bool operator==(const FormatView&) const = default;
};

inline constexpr std::string_view kNumberWords = "a number";

// The your-format screen's sentence on headings: "Headings are " and four descriptions joined
// by ", " (numbering, case, colon, where the text starts; the "## " mark too for a format that
// uses it), then ".". Shorter than the heading line of describeTemplate, which names each
// numbering form.
std::string headingStyleSummary(const HeadingStyle& style);

// The your-format screen's first line of "How you write it" for a section: "Bullets (-)" or
// "Sentences", " · about N words", and " · in P% of notes" when it is not in every note.
std::string sectionWritingSummary(const TemplateSection& section);

// `sampleTexts` are the texts of the notes the format was learned from (none for the plain
// layout). A phrase or dose not found in them is shown with "a number" for its numbers. Pure.
FormatView viewFormat(const Template& tmpl, const std::vector<std::string>& sampleTexts);

}  // namespace quillon
