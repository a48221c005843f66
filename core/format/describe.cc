/*
 * Puts a learned Template into words, as text lines from describeTemplate, as one-line summaries,
 * or as the structured FormatView. Patterns in the template hold slots such as {n}; piecesOf
 * splits a pattern at them and shows "a number", while shownPhrase first tries to find the same
 * wording in the sample notes. describeTemplate takes its abbreviations from viewFormat and shares
 * headerPreviewLine with it, so both show the same text for these. Nothing is kept between calls;
 * the results depend on the arguments alone.
 */
#include "core/format/describe.h"

#include <cmath>
#include <set>
#include <string_view>

#include "core/common/regex.h"
#include "core/format/roles.h"
#include "core/text/stats.h"

namespace quillon {
namespace {

// The singular goes with exactly 1, so zero reads "0 words".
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

}  // namespace

// Roman numerals, capitals, a colon and text on the same line give "Headings are Roman numerals,
// ALL CAPITALS, ending in a colon, text starts on the heading line." The markdown part is added
// only when set, so parts holds four or five entries.
std::string headingStyleSummary(const HeadingStyle& style) {
  std::vector<std::string_view> parts;
  parts.push_back(style.numbering == HeadingNumbering::kNone    ? "not numbered"
                  : style.numbering == HeadingNumbering::kRoman ? "Roman numerals"
                                                                : "numbered");
  parts.push_back(style.headingCase == HeadingCase::kUpper   ? "ALL CAPITALS"
                  : style.headingCase == HeadingCase::kTitle ? "Title Case"
                                                             : "sentence case");
  parts.push_back(style.colon ? "ending in a colon" : "no colon");
  if (style.markdown) parts.push_back("starting with \"## \"");
  parts.push_back(style.inlineBody ? "text starts on the heading line"
                                   : "text starts on the next line");
  std::string text = "Headings are ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  return text + ".";
}

std::string sectionWritingSummary(const TemplateSection& section) {
  std::string text = section.style == "bullets" ? "Bullets (" + section.bullet + ")" : "Sentences";
  text += " · about " + std::to_string(section.medianWords) + " words";
  // The presence value is the share of notes that have the section: 2 of 3 gives 0.667, which
  // times 100 rounds to 67, so "in 67% of notes". At 1 the clause is left out.
  if (section.presence < 1) {
    text += " · in " + std::to_string(static_cast<int>(std::lround(section.presence * 100))) +
            "% of notes";
  }
  return text;
}

namespace {

// "{n}", "{v}", "{v2}", "{s}", "{r}", "{w}": the slots a learned pattern holds for numbers.
bool isSlotAt(std::string_view text, size_t at, size_t* length) {
  // Reads text[at] without a bounds check, so callers must pass an offset inside the text, as the
  // loops in piecesOf and asWrittenInNotes do.
  if (text[at] != '{') return false;
  const size_t close = text.find('}', at);
  // The longest slot, {v2}, has its closing brace 3 bytes after the opening one, so a brace more
  // than 4 bytes away cannot end a slot. Ordinary text in braces is left as text.
  if (close == std::string_view::npos || close - at > 4) return false;
  const std::string_view name = text.substr(at + 1, close - at - 1);
  if (name != "n" && name != "v" && name != "v2" && name != "s" && name != "r" && name != "w")
    return false;
  *length = close - at + 1;
  return true;
}

// Splits "Pain {n}/10" into "Pain ", "a number" and "/10", with number set on the middle piece. A
// {w} slot also reads "a number", and an empty run of text beside a slot gives no piece.
std::vector<LinePiece> piecesOf(std::string_view pattern) {
  std::vector<LinePiece> pieces;
  std::string words;
  for (size_t i = 0; i < pattern.size();) {
    size_t length = 0;
    if (isSlotAt(pattern, i, &length)) {
      if (!words.empty()) pieces.push_back({std::move(words), false});
      // A moved-from string has no specified content, so it is emptied before it collects the next
      // run.
      words.clear();
      pieces.push_back({std::string(kNumberWords), true});
      i += length;
    } else {
      words += pattern[i++];
    }
  }
  if (!words.empty()) pieces.push_back({std::move(words), false});
  return pieces;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first place a note writes what `pattern` describes, its slots standing for any number
// ("{w}" for once, twice or three times); nothing when no note does.
std::optional<std::string> asWrittenInNotes(std::string_view pattern,
                                            const std::vector<std::string>& texts) {
  if (pattern.empty() || texts.empty()) return std::nullopt;
  std::string source;
  // A \b holds only between a word character and something else, so it is added just where the
  // pattern's edge is a word character or a slot brace. At an edge such as "(" it would demand a
  // letter or digit outside the match.
  if (isWordByte(pattern.front()) || pattern.front() == '{') source += "\\b";
  for (size_t i = 0; i < pattern.size();) {
    size_t length = 0;
    if (isSlotAt(pattern, i, &length)) {
      source += pattern.substr(i, length) == "{w}" ? "(?:once|twice|thrice|three times)"
                                                   : "\\d+(?:\\.\\d+)?";
      i += length;
    } else {
      // Escaped so that a literal "." or "+" in the pattern matches itself. With the slots filled
      // in, "Pain {n}/10" finds "pain 6/10", case ignored, and the note's own spelling is
      // returned.
      source += escapeRegex(pattern.substr(i, 1));
      ++i;
    }
  }
  if (isWordByte(pattern.back()) || pattern.back() == '}') source += "\\b";
  const Regex re(source, "i");
  for (const std::string& text : texts) {
    if (auto m = re.exec(text)) return std::string(m->str());
  }
  return std::nullopt;
}

std::string inWords(const std::vector<LinePiece>& pieces) {
  std::string out;
  for (const LinePiece& piece : pieces) out += piece.text;
  return out;
}

// A phrase of a learned pattern as the notes write it, else in words with "a number".
std::string shownPhrase(std::string_view pattern, const std::vector<std::string>& texts) {
  if (auto written = asWrittenInNotes(pattern, texts)) return *written;
  return inWords(piecesOf(pattern));
}

std::string headerPreviewLine(const HeaderLine& line) {
  // Lines without fields carry fixed text and pass through as they are.
  if (line.kind != HeaderLineKind::kFields) return line.text;
  std::string text;
  for (size_t i = 0; i < line.fields.size(); ++i) {
    const HeaderField& field = line.fields[i];
    if (i > 0) text += line.gap.empty() ? std::string(4, ' ') : line.gap;
    // A name, date of birth, date or visit number is the visit's, whatever the notes held.
    const bool visitFills = field.slot != "provider" && field.slot != "other";
    std::string value;
    // Only provider and other fields may show a learned constant. Without one, a provider reads
    // "[provider]", the same bracketed slot name that a patient field gets.
    if (field.constant && !visitFills) {
      value = *field.constant;
    } else if (field.slot == "other") {
      value = "[carried from last note]";
    } else if (field.slot == "date") {
      value = "[date of service]";
    } else {
      value = "[" + field.slot + "]";
    }
    text += field.label + field.sep + value;
  }
  return text;
}

}  // namespace

FormatView viewFormat(const Template& tmpl, const std::vector<std::string>& sampleTexts) {
  FormatView view;
  for (const TemplateSection& section : tmpl.sections) {
    std::vector<RepeatedLineView> lines;
    for (const StockLine& stock : section.stock) lines.push_back({piecesOf(stock.text), stock.always});
    // A section without stock lines still adds an empty list, so that repeated[i] stays in step
    // with sections[i].
    view.repeated.push_back(std::move(lines));
  }

  std::set<std::string> shownPhrases;
  for (const auto& [kind, phrases] : tmpl.measureStyle.evidence) {
    for (const std::string& phrase : phrases) {
      // This leaves only the inner loop, yet the cap of eight holds: the size no longer changes,
      // so each later kind stops at its first phrase.
      if (view.numberPhrases.size() == 8) break;
      std::string shown = shownPhrase(phrase, sampleTexts);
      // Compared as shown, because different patterns can come out as the same words.
      if (shownPhrases.insert(shown).second) view.numberPhrases.push_back(std::move(shown));
    }
  }

  std::set<std::string> shortForms;
  for (const auto& [longForm, shortForm] : tmpl.phrasing.abbreviations) {
    // The first long form met for a short form wins; later ones are dropped.
    if (shortForms.insert(shortForm).second) view.abbreviations.emplace_back(shortForm, longForm);
  }

  const PhrasingExpressions& e = tmpl.phrasing.expressions;
  // This is the order of display. An expression that was not learned is an empty optional and is
  // skipped.
  for (const auto* expression : {&e.freq, &e.duration, &e.minutes, &e.setsReps, &e.perDay}) {
    if (*expression) view.doses.push_back(shownPhrase(**expression, sampleTexts));
  }

  for (const HeaderLine& line : tmpl.header) view.header.push_back(headerPreviewLine(line));
  return view;
}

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
      // Brackets set off the changing numbers: "Pain {n}/10" is shown as "Pain [a number]/10".
      std::string shown;
      for (const LinePiece& piece : piecesOf(stock.text))
        shown += piece.number ? "[" + piece.text + "]" : piece.text;
      lines.push_back("    repeated: \"" + shown + "\"" + (stock.always ? " (every note)" : ""));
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
    for (const HeaderLine& line : tmpl.header) lines.push_back("  " + headerPreviewLine(line));
  }
  if (!tmpl.signoff.empty()) {
    lines.push_back("Sign-off:");
    for (const std::string& line : tmpl.signoff) lines.push_back("  " + line);
  }
  // A fixed sample date keeps the output the same from day to day.
  lines.push_back("Dates are written " + tmpl.dateFormat + " (for example " +
                  formatDate("2026-03-14", tmpl.dateFormat) + ").");

  const Phrasing& phrasing = tmpl.phrasing;
  std::string wording = "Wording: the patient is \"" + phrasing.patientTerm +
                        "\", findings open with \"" + phrasing.opener + "\"";
  // Only the abbreviations are read here, and they do not depend on the notes, so an empty list of
  // texts will do; with no texts asWrittenInNotes returns at once.
  const FormatView view = viewFormat(tmpl, {});
  if (!view.abbreviations.empty()) {
    wording += "; abbreviations:";
    for (size_t i = 0; i < view.abbreviations.size(); ++i) {
      const auto& [shortForm, longForm] = view.abbreviations[i];
      wording += (i == 0 ? " " : ", ") + shortForm + " for " + longForm;
    }
  }
  lines.push_back(wording + ".");
  for (const std::string& warning : tmpl.warnings) lines.push_back("Note: " + warning);
  return lines;
}

}  // namespace quillon
