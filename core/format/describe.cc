#include "core/format/describe.h"

#include <string_view>

#include "core/format/roles.h"

namespace quillon {
namespace {

std::string plural(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string headingStyleWords(const HeadingStyle& style) {
  static constexpr EnumTexts<HeadingNumbering, 5> kNumbering = {{
      {HeadingNumbering::kNone, "not numbered"},
      {HeadingNumbering::kArabicDot, "numbered 1., 2., 3."},
      {HeadingNumbering::kArabicParen, "numbered 1), 2)"},
      {HeadingNumbering::kRoman, "numbered I., II., III."},
      {HeadingNumbering::kLetter, "lettered A., B., C."}}};
  const std::string numbering(enumText(kNumbering, style.numbering));
  const std::string headingCase = style.headingCase == HeadingCase::kUpper   ? "in capitals"
                                  : style.headingCase == HeadingCase::kTitle ? "in title case"
                                                                             : "in sentence case";
  std::string words = "Headings are " + numbering + ", " + headingCase;
  words += style.colon ? ", end in a colon" : ", with no colon";
  if (style.markdown) words += ", start with \"## \"";
  words += style.inlineBody ? ", and the text starts on the heading's line."
                            : ", and the text starts on the line below.";
  return words;
}

std::string headerLineWords(const HeaderLine& line) {
  if (line.kind != HeaderLineKind::kFields) return line.text;
  std::string text;
  for (const HeaderField& field : line.fields) {
    if (!text.empty()) text += line.gap.empty() ? "  " : line.gap;
    text += field.label + field.sep + field.constant.value_or("<" + field.slot + ">");
  }
  return text;
}

}  // namespace

std::vector<std::string> describeTemplate(const Template& tmpl) {
  std::vector<std::string> lines;
  if (tmpl.learnedFrom.empty()) {
    lines.push_back("No format learned yet: notes are written in the plain five-section layout.");
  } else {
    lines.push_back("Learned from " + plural(tmpl.learnedFrom.size(), "note", "notes") + ":");
    for (const SourceNote& note : tmpl.learnedFrom) {
      lines.push_back("  " + note.name + " (" + plural(note.words, "word", "words") + ", " +
                      plural(note.sections, "section", "sections") + ")");
    }
  }
  lines.push_back(headingStyleWords(tmpl.headingStyle));

  lines.push_back("Sections, in order:");
  for (size_t i = 0; i < tmpl.sections.size(); ++i) {
    const TemplateSection& section = tmpl.sections[i];
    std::string line = "  " + renderHeading(section, i, tmpl.headingStyle);
    const std::string_view role = roleLabel(section.role);
    if (!role.empty()) line += " — " + std::string(role);
    line += section.style == "bullets" ? "; bullets (" + section.bullet + ")" : "; sentences";
    if (section.medianWords > 0)
      line += "; usually about " + plural(section.medianWords, "word", "words");
    if (section.presence < 1) line += "; not in every note";
    lines.push_back(line);
    for (const StockLine& stock : section.stock) {
      lines.push_back("    repeated: \"" + stock.text + "\"" +
                      (stock.always ? " (every note)" : ""));
    }
  }
  if (!tmpl.occasional.empty()) {
    std::string line = "Headings used now and then:";
    for (size_t i = 0; i < tmpl.occasional.size(); ++i) {
      line += (i == 0 ? " " : ", ") + tmpl.occasional[i].heading;
    }
    lines.push_back(line);
  }
  if (!tmpl.header.empty()) {
    lines.push_back("Header:");
    for (const HeaderLine& line : tmpl.header) lines.push_back("  " + headerLineWords(line));
  }
  if (!tmpl.signoff.empty()) {
    lines.push_back("Sign-off:");
    for (const std::string& line : tmpl.signoff) lines.push_back("  " + line);
  }
  lines.push_back("Dates are written " + tmpl.dateFormat + " (for example " +
                  formatDate("2026-03-14", tmpl.dateFormat) + ").");

  const Phrasing& phrasing = tmpl.phrasing;
  std::string wording = "Wording: the patient is \"" + phrasing.patientTerm +
                        "\", findings open with \"" + phrasing.opener + "\"";
  if (!phrasing.abbreviations.empty()) {
    wording += "; abbreviations:";
    for (size_t i = 0; i < phrasing.abbreviations.size(); ++i) {
      const auto& [longForm, shortForm] = phrasing.abbreviations[i];
      wording += (i == 0 ? " " : ", ") + shortForm + " for " + longForm;
    }
  }
  lines.push_back(wording + ".");
  for (const std::string& warning : tmpl.warnings) lines.push_back("Note: " + warning);
  return lines;
}

}  // namespace quillon
