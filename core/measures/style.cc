// Measure style: learning by a vote over the measures of sample notes, and rendering a measure
// in the learned style. Each property is voted separately; ties go to the candidate seen first.
#include "core/measures/style.h"

#include <charconv>
#include <string>
#include <vector>

#include "core/common/json_fields.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/measures/extract.h"
#include "core/measures/vocabulary.h"
#include "core/text/stats.h"

namespace quillon {
namespace {

// Templates by kind text. Range of motion and strength have none because renderMeasure hands them
// to their own renderers. Besides seeding the default style, the table is renderMeasure's fallback
// for a style that holds no template for a kind.
const OrderedMap<std::string>& defaultExemplars() {
  static const OrderedMap<std::string> exemplars = {
      {"pain", "Pain {v}/10"},     {"bp", "BP {v}/{v2} mmHg"},
      {"hr", "HR {v} bpm"},        {"rr", "RR {v}/min"},
      {"spo2", "SpO2 {v}%"},       {"temp", "Temp {v} °F"},
      {"odi", "ODI {v}%"},         {"ndi", "NDI {v}%"},
      {"girth", "{label} {v} {unit}"}, {"distance", "{label} {v} {unit}"},
      {"weight", "Weight {v} lb"},
  };
  return exemplars;
}

// Doubles as renderRom's test for a spinal region: only regions listed here follow the learned
// region form, all others are written in full.
const OrderedMap<std::string>& spineLetters() {
  static const OrderedMap<std::string> letters = {
      {"cervical", "C"}, {"thoracic", "T"}, {"lumbar", "L"}};
  return letters;
}

// Stock short forms, for a style that abbreviates motions but has learned no abbreviation for the
// one being written.
const OrderedMap<std::string>& motionAbbreviations() {
  static const OrderedMap<std::string> abbreviations = {
      {"flexion", "flex"},          {"extension", "ext"},
      {"rotation", "rot"},          {"lateral flexion", "lat flex"},
      {"abduction", "abd"},         {"adduction", "add"},
      {"internal rotation", "IR"},  {"external rotation", "ER"},
      {"dorsiflexion", "DF"},       {"plantarflexion", "PF"},
  };
  return abbreviations;
}

// Replaces the first occurrence of `needle` (literally, no substitution patterns).
void replaceFirst(std::string& text, std::string_view needle, std::string_view replacement) {
  // A needle that does not occur leaves the text as it is, so the renderers can offer every
  // placeholder to any pattern.
  const size_t at = text.find(needle);
  if (at != std::string::npos) text.replace(at, needle.size(), replacement);
}

std::string collapseWhitespaceRuns(std::string_view text) {
  // Needs two or more characters, so a lone tab or newline stays; collapseAllWhitespace turns that
  // into a space as well.
  static const Regex runs(R"(\s{2,})");
  return runs.replace(text, " ");
}

std::string collapseAllWhitespace(std::string_view text) {
  static const Regex runs(R"(\s+)");
  return runs.replace(text, " ");
}

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

// Looks at the first byte only and changes only ASCII letters: a text opening with a bracket, a
// digit or a multi-byte character comes back unchanged.
std::string upperFirst(std::string text) {
  if (!text.empty() && isLowerAscii(text[0])) text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && isUpperAscii(text[0])) text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// A pain score without a qualifier counts as current, so both share the "pain" template while all
// other qualifiers go to "painq".
bool isCurrentQualifier(const Measure& m) { return !m.qualifier || *m.qualifier == "current"; }

// Byte offset of every code point of `text`, plus the end: code-point offsets of measures index
// into it.
std::vector<size_t> codePointStarts(std::string_view text) {
  // "5°" is three bytes and gives {0, 1, 3}: the degree sign starts at byte 1, and the closing
  // entry lets the end offset of a measure that finishes the text be looked up like any other.
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    size_t length = 1;
    decodeAt(text, at, &length);
    // Moves at least one byte, since a decoded length of 0 would keep the loop in place forever.
    at += length == 0 ? 1 : length;
  }
  starts.push_back(text.size());
  return starts;
}

size_t byteAt(const std::vector<size_t>& starts, size_t code_point) {
  // An offset past the end maps to the end of the text. `starts` must not be empty;
  // codePointStarts always adds the closing entry.
  return code_point < starts.size() ? starts[code_point] : starts.back();
}

// Repeats do not use up the limit: with a limit of 3, the texts a, b, a, c, d give a, b, c. The
// linear search is fine for the limits of 3 and 4 used here.
std::vector<std::string> firstDistinct(const std::vector<std::string>& texts, size_t limit) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (out.size() == limit) break;
    bool seen = false;
    for (const std::string& kept : out) seen = seen || kept == text;
    if (!seen) out.push_back(text);
  }
  return out;
}

// Keeps every vote, repeats included and in the order cast, because the winner is found by
// counting and a tie goes to the earliest. A key's list is created with its first vote, so no list
// in `votes` is empty.
void vote(OrderedMap<std::vector<std::string>>& votes, std::string_view key, std::string value) {
  for (auto& [k, list] : votes) {
    if (k == key) {
      list.push_back(std::move(value));
      return;
    }
  }
  votes.emplace_back(std::string(key), std::vector<std::string>{std::move(value)});
}

std::string winner(const std::vector<std::string>& candidates) {
  return mostFrequent(candidates).value_or("");
}

// The votes of one line of a sample note: layout and, for inline lines, the joiner.
void voteLine(std::string_view line, const std::vector<const Measure*>& inside,
              const std::vector<size_t>& starts, size_t line_byte_start,
              const std::string& role, OrderedMap<std::vector<std::string>>& layout_votes,
              OrderedMap<std::vector<std::string>>& join_votes) {
  // `inside` must hold at least one measure, as inside[0] is read on both paths; the caller skips
  // lines without any. The gap between the first two measures speaks for the whole line.
  if (inside.size() >= 2) {
    vote(layout_votes, role, "inline");
    // Measure offsets count code points of the whole note, while `line` is a byte slice of it: map
    // to bytes first, then subtract the start of the line.
    const size_t from = byteAt(starts, inside[0]->end) - line_byte_start;
    const size_t to = byteAt(starts, inside[1]->start) - line_byte_start;
    const std::string_view between = from <= to && to <= line.size()
                                         ? line.substr(from, to - from)
                                         : std::string_view();
    // Only a gap that opens with one of these four marks sets the joiner, rewritten with standard
    // spacing: "HR 72 ;BP 120/80" votes "; ". Any other gap, such as " and ", votes the default ",
    // ".
    static const Regex joiner(R"(^\s*([,;|/])\s*)");
    std::string join = ", ";
    if (const auto m = joiner.exec(between)) {
      const char c = m->group(1)[0];
      join = c == ',' ? ", " : c == ';' ? "; " : c == '|' ? " | " : " / ";
    }
    vote(join_votes, role, join);
    return;
  }
  // Takes the measure and then any bullet or dash off the line, and judges what is left. "- "
  // leaves nothing and votes for a list; a remainder of 12 or more code points, as in a sentence,
  // casts no layout vote at all.
  std::string rest(line);
  replaceFirst(rest, inside[0]->raw, "");
  static const Regex leading(R"(^[\s\-•*·–]+)");
  rest = leading.replace(rest, "", false);
  // A line that holds little besides its one value is a list entry ("- NDI: 22%").
  if (codePointCount(trimJs(rest)) < 12) vote(layout_votes, role, "list");
}

}  // namespace

// Built once, on the first call. Learning copies it and overwrites only what the sample notes
// speak for.
const MeasureStyle& defaultMeasureStyle() {
  static const MeasureStyle style = [] {
    MeasureStyle s;
    s.exemplar = defaultExemplars();
    return s;
  }();
  return style;
}

// ---------------------------------------------------------------------------------------------
// Learning

std::string exemplarFromMeasure(const Measure& m) {
  // One template serves all measures of a kind, but the raw text of these names one particular
  // site or distance, so the label placeholder stands in for the wording.
  if (m.kind == MeasureKind::kGirth || m.kind == MeasureKind::kDistance)
    return "{label} {v} {unit}";
  std::string text = collapseAllWhitespace(trimJs(m.raw));
  if (m.kind == MeasureKind::kBp) {
    // The order matters when both numbers are equal: in "BP 80/80" the first search takes the
    // systolic place, which leaves the second 80 for {v2}.
    replaceFirst(text, formatNumber(m.value), "{v}");
    if (m.value2) replaceFirst(text, formatNumber(*m.value2), "{v2}");
    return text;
  }
  if (m.kind == MeasureKind::kPain && !isCurrentQualifier(m)) {
    // Case-insensitive search: ASCII lower-casing keeps byte offsets. The extractor writes
    // "avg" as "average", so look for the written form too.
    const std::string lower = asciiLower(text);
    // "Avg pain 5/10" with the qualifier "average" is found through "avg" and becomes "{q} pain
    // 5/10", then "{q} pain {v}/10" once the number is replaced.
    size_t at = lower.find(asciiLower(*m.qualifier));
    size_t length = m.qualifier->size();
    if (at == std::string::npos && *m.qualifier == "average") {
      at = lower.find("avg");
      length = 3;
    }
    if (at != std::string::npos) text.replace(at, length, "{q}");
  }
  // The value is the first number that stands on its own: the 2 of "SpO2" is part of a word,
  // and the scale's 10 comes after the value. Prefer the number that reads as the value, in
  // case a stray number precedes it.
  static const Regex number(R"((?<![\w.{}])\d+(?:\.\d+)?)");
  const std::vector<Match> numbers = number.matchAll(text);
  const Match* chosen = nullptr;
  for (const Match& n : numbers) {
    double value = 0;
    std::from_chars(n.str().data(), n.str().data() + n.str().size(), value);
    // Both sides go through formatNumber, so a number matches when it would be written the same
    // way as the stored value, whatever its spelling in the note.
    if (formatNumber(value) == formatNumber(m.value)) {
      chosen = &n;
      break;
    }
  }
  if (!chosen && !numbers.empty()) chosen = &numbers.front();
  // Cut at the match's own offsets instead of searching for the digits: in "T10 pain 10/10" a
  // plain search for "10" would hit the T10.
  if (chosen) text = text.substr(0, chosen->start()) + "{v}" + text.substr(chosen->end());

  // "Pain is currently 6/10" ends as "Pain {v}/10". This has to follow the qualifier step: run
  // earlier, it would strip the "at" from "at rest", and the qualifier would no longer be found.
  static const Regex fillers(R"(\b(is|was|of|at|today|currently|now|rated)\b\s*)", "i");
  text = fillers.replace(text, "");
  return std::string(trimJs(collapseAllWhitespace(text)));
}

std::string strengthPatternFromText(std::string_view input) {
  // Swaps the parts of one strength text for placeholders, step by step: "Right quad 4+/5" becomes
  // "Right quad {grade}/5", then "{Side} quad {grade}/5", then "{Side} {muscle} {grade}/5". The
  // case of a placeholder's first letter records the case to write, which renderStrength follows.
  std::string text(trimJs(input));
  static const Regex grade(R"(\b(\d)([+-])?\s*\/\s*5\b)");
  text = grade.replace(text, "{grade}/5", false);

  // Comes before the bare side words, whose pattern would also match the word inside the brackets.
  static const Regex paren_side(R"(\((?:L|R|B|left|right)\))", "i");
  text = paren_side.replace(
      text,
      [](const Match& m) {
        const std::string_view s = m.str();
        return std::string(s == "(L)" || s == "(R)" || s == "(B)" ? "({S})" : "({Side})");
      },
      false);

  static const Regex side_word(R"(\b(?:left|right|bilateral)\b)", "i");
  text = side_word.replace(
      text, [](const Match& m) { return std::string(isUpperAscii(m.str()[0]) ? "{Side}" : "{side}"); },
      false);

  // Case-sensitive, unlike the steps around it, so a stray lower-case l is not taken for a side.
  // The space before the letter is captured and put back by $1, the one after it is only looked
  // at: "L quad" becomes "{S} quad".
  static const Regex side_letter(R"((^|\s)([LR])(?=\s))");
  text = side_letter.replace(text, "$1{S}", false);

  static const Regex muscle(concat({R"(\b()", MUSCLE_WORDS, R"()\b)"}), "i");
  text = muscle.replace(
      text,
      [](const Match& m) { return std::string(isUpperAscii(m.str()[0]) ? "{Muscle}" : "{muscle}"); },
      false);

  static const Regex fillers(R"(\b(is|was|at|graded)\b\s*)", "i");
  return fillers.replace(text, "");
}

namespace {

// What a single range-of-motion text shows of its writer's habits. regionForm and joiner count
// only when regionFound is set, and an empty sidePos or sideForm means that no side was written;
// learnRomStyle then casts no vote for them.
struct RomReading {
  bool regionFound = false;
  RomRegionForm regionForm = RomRegionForm::kNone;
  std::string joiner = " ";
  RomMotionForm motionForm = RomMotionForm::kFull;
  OrderedMap<std::string> motionAbbr;
  std::optional<RomSidePos> sidePos;
  std::optional<RomSideForm> sideForm;
  std::string sep = " ";
  std::string unit;
  RomCaps caps = RomCaps::kUpperFirst;
};

// The most frequent value, votes counted by stored text as every other style vote is.
template <typename E, size_t N>
E winner(const std::vector<E>& candidates, const EnumTexts<E, N>& texts) {
  // `candidates` must not be empty: the argument of value_or is evaluated even when there is a
  // winner, so front() is always called.
  return mostFrequent(candidates, [&texts](E value) {
           return std::string(enumText(texts, value));
         }).value_or(candidates.front());
}

// Reads each habit on its own. "Cervical rot (L): 60 deg", with "rot" known as rotation, gives a
// full region joined by a space, an abbreviated motion with rotation kept as "rot", the side as a
// bracketed letter after the motion, the separator ": " and the unit " deg".
RomReading readRomText(std::string_view text) {
  RomReading r;
  static const Regex motion_re(concat({R"(\b()", MOTION_WORDS, R"()\b)"}), "i");
  const std::optional<Match> motion = motion_re.exec(text);
  if (motion) {
    const std::optional<std::string> canonical = canonicalMotion(motion->str());
    // Any spelling other than the canonical one counts as an abbreviation and is kept as written;
    // a difference in case alone does not, so "Flexion" is still the full form.
    if (canonical && asciiLower(motion->str()) != *canonical) {
      r.motionForm = RomMotionForm::kAbbr;
      setEntry(r.motionAbbr, *canonical, std::string(motion->str()));
    }
  }

  // The region is looked for only in front of the motion word; without a motion this is empty and
  // no region is found.
  const std::string_view before = motion ? text.substr(0, motion->start()) : std::string_view();
  static const Regex region_end(
      R"(\b(cervical|thoracic|lumbar|shoulder|knee|hip|elbow|wrist|ankle|C|T|L|Cx|Tx|Lx)\b([-/ ]?)\s*$)",
      "i");
  static const Regex region_start(
      R"(^(cervical|thoracic|lumbar|shoulder|knee|hip|elbow|wrist|ankle|C|T|L|Cx|Tx|Lx)([-/ ]?))",
      "i");
  std::optional<Match> region = region_end.exec(before);
  if (!region) region = region_start.exec(before);
  std::string region_text;
  if (region) {
    r.regionFound = true;
    region_text = std::string(region->group(1));
    // The length tells the forms apart: one character is a plain letter, two ending in x are "Cx"
    // and its like, anything longer is a full name. Setting bit 0x20 folds X to x, so "CX" counts
    // too.
    r.regionForm = region_text.size() == 1 ? RomRegionForm::kLetter
                   : region_text.size() == 2 && (region_text[1] | 0x20) == 'x'
                       ? RomRegionForm::kLetterX
                       : RomRegionForm::kFull;
    r.joiner = std::string(region->group(2));
  }

  // The number has to close the text, with or without a unit. "45" leaves the unit empty, which is
  // itself a vote for writing none; "45°" gives "°", "45 °" gives " °", and both "45 Deg" and
  // "45deg" give " deg".
  static const Regex unit_re(R"((\d{1,3})\s*(°|deg(?:rees)?)?\s*$)", "i");
  const std::optional<Match> number = unit_re.exec(text);
  if (number && number->matched(2)) {
    const std::string_view unit = number->group(2);
    static const Regex spaced_degree(R"(\s°)");
    if (unit == "°") {
      r.unit = spaced_degree.test(text) ? " °" : "°";
    } else {
      r.unit = " " + asciiLower(unit);
    }
  }

  const std::string_view head = number ? text.substr(0, number->start()) : text;
  // Whatever stands directly before the number is the separator, brought to one spacing: "flexion
  // :40" and "flexion: 40" both give ": ". With nothing to match, the single space from RomReading
  // stays.
  static const Regex sep_re(R"((\s*[:=]\s*|\s+)$)");
  if (const auto sep = sep_re.exec(head)) {
    const std::string_view run = sep->str();
    r.sep = run.find(':') != std::string_view::npos   ? ": "
            : run.find('=') != std::string_view::npos ? " = "
                                                      : " ";
  }

  static const Regex side_re(R"(\(([LR]|left|right)\)|\b(left|right|L|R)\b)", "i");
  if (const auto side = side_re.exec(text)) {
    const std::string_view s = side->str();
    if (s == "(L)" || s == "(R)") {
      r.sideForm = RomSideForm::kParenLetter;
    } else if (!s.empty() && s[0] == '(') {
      r.sideForm = RomSideForm::kParenWord;
    } else if (s == "L" || s == "R") {
      r.sideForm = RomSideForm::kLetter;
    } else {
      r.sideForm = RomSideForm::kWord;
    }
    // Positions decide the place of the side. In "Left cervical rotation" the side is at 0 and the
    // region at 5, so it comes before the region; in "Cervical left rotation" the region is at 0
    // and the side at 9, so it comes before the motion.
    const size_t motion_start = motion ? motion->start() : 0;
    if (side->start() > motion_start) {
      r.sidePos = RomSidePos::kAfterMotion;
    } else {
      size_t region_at = region ? before.find(region_text) : 0;
      if (region_at == std::string_view::npos) region_at = 0;
      r.sidePos = region && side->start() < region_at ? RomSidePos::kBeforeRegion
                                                      : RomSidePos::kBeforeMotion;
    }
  }

  const std::string_view trimmed = trimJs(text);
  // Only a lower-case first letter votes for lower case; a text opening with a digit or a bracket
  // counts as upper-first.
  r.caps = !trimmed.empty() && isLowerAscii(trimmed[0]) ? RomCaps::kLower : RomCaps::kUpperFirst;
  return r;
}

}  // namespace

RomStyle learnRomStyle(const std::vector<std::string>& texts) {
  RomStyle style;
  // Also guards the votes below: motion form and caps get one vote from each text, and their
  // winner needs at least one.
  if (texts.empty()) return style;
  std::vector<std::string> joiners, seps, units;
  std::vector<RomRegionForm> region_forms;
  std::vector<RomMotionForm> motion_forms;
  std::vector<RomCaps> caps;
  std::vector<RomSidePos> side_pos;
  std::vector<RomSideForm> side_forms;
  for (const std::string& text : texts) {
    RomReading r = readRomText(text);
    // "Cervical ROM: flexion 40, extension 50" yields "extension 50": the region was written
    // once for the clause, not left out. Such texts say nothing about how regions are written;
    // letting them vote "none" would write every spinal value without its region, and the
    // value would then be read back under another key.
    if (r.regionFound) {
      region_forms.push_back(r.regionForm);
      joiners.push_back(r.joiner);
    }
    motion_forms.push_back(r.motionForm);
    seps.push_back(r.sep);
    units.push_back(r.unit);
    caps.push_back(r.caps);
    if (r.sidePos) side_pos.push_back(*r.sidePos);
    if (r.sideForm) side_forms.push_back(*r.sideForm);
    // Abbreviations are recorded per motion, not put to the vote with the other properties.
    for (auto& [motion, abbr] : r.motionAbbr) setEntry(style.motionAbbr, motion, abbr);
  }
  // With no region in any text, kNone makes renderRom leave out the spinal regions; a shoulder or
  // knee is still named.
  style.regionForm =
      region_forms.empty() ? RomRegionForm::kNone : winner(region_forms, kRomRegionFormTexts);
  style.joiner = joiners.empty() ? " " : winner(joiners);
  style.motionForm = winner(motion_forms, kRomMotionFormTexts);
  style.sep = winner(seps);
  style.unit = winner(units);
  style.caps = winner(caps, kRomCapsTexts);
  // When no text names a side, position and form keep the defaults of RomStyle.
  if (!side_pos.empty()) style.sidePos = winner(side_pos, kRomSidePosTexts);
  if (!side_forms.empty()) style.sideForm = winner(side_forms, kRomSideFormTexts);
  return style;
}

MeasureStyle learnMeasureStyle(const std::vector<StyleSampleNote>& notes) {
  MeasureStyle style = defaultMeasureStyle();
  std::vector<std::string> rom_texts, strength_texts;
  // `candidates` is keyed by kind text plus "painq", `role_votes` by kind text, and the layout and
  // joiner votes by the role of the section.
  OrderedMap<std::vector<std::string>> candidates, role_votes, layout_votes, join_votes;

  for (const StyleSampleNote& note : notes) {
    const std::string_view text = note.text;
    // Takes a code-point offset, as measures carry it. A note without a role function gives no
    // role: its measures cast no vote for a home, and its lines are counted under "objective".
    const auto roleAt = [&](size_t offset) -> std::optional<std::string> {
      return note.roleAt ? note.roleAt(offset) : std::nullopt;
    };
    const std::vector<Measure> measures = extractMeasures(text);
    for (const Measure& m : measures) {
      if (const auto role = roleAt(m.start)) vote(role_votes, kindText(m), *role);
      if (m.kind == MeasureKind::kRom) {
        rom_texts.push_back(m.raw);
      } else if (m.kind == MeasureKind::kStrength) {
        strength_texts.push_back(m.raw);
      } else {
        const bool qualified = m.kind == MeasureKind::kPain && !isCurrentQualifier(m);
        // Qualified scores vote apart, so that many notes with "worst 7/10" do not shape how a
        // current pain score is written.
        vote(candidates, qualified ? "painq" : kindText(m), exemplarFromMeasure(m));
      }
    }

    // Layout votes, line by line; measure offsets are code points running on across lines.
    const std::vector<size_t> starts = codePointStarts(text);
    // Lines are counted in code points to compare with measures, while newlines are searched in
    // bytes. In "HR 72\nBP 120/80" the first line ends at 5 and the next starts at 6. As measures
    // are sorted by start, `next` only ever moves forward.
    size_t line_start = 0;  // code points
    size_t next = 0;        // first measure not yet behind us
    // The closing entry of `starts` keeps this in range for a text that ends with a newline: the
    // last line is then empty, finds no further newline and ends the loop.
    while (line_start < starts.size()) {
      const size_t line_byte = starts[line_start];
      const size_t newline = text.find('\n', line_byte);
      const size_t line_byte_end = newline == std::string_view::npos ? text.size() : newline;
      const size_t line_end = line_start + codePointCount(text.substr(line_byte, line_byte_end - line_byte));
      std::vector<const Measure*> inside;
      while (next < measures.size() && measures[next].start < line_start) ++next;
      for (size_t i = next; i < measures.size() && measures[i].start < line_end; ++i) {
        // A measure that runs over the line break belongs to no line: it is left out here, and the
        // next line skips it because it starts too early.
        if (measures[i].end <= line_end) inside.push_back(&measures[i]);
      }
      if (!inside.empty()) {
        // The first measure's role stands for the whole line.
        const std::string role = roleAt(inside[0]->start).value_or("objective");
        voteLine(text.substr(line_byte, line_byte_end - line_byte), inside, starts, line_byte, role,
                 layout_votes, join_votes);
      }
      if (newline == std::string_view::npos) break;
      line_start = line_end + 1;
    }
  }

  for (const auto& [key, list] : candidates) {
    setEntry(style.exemplar, key, winner(list));
    // "painq" is a template key, not a kind, so it gets no evidence entry. For these kinds the
    // evidence is the distinct templates; range of motion and strength below keep the raw texts.
    if (key != "painq") setEntry(style.evidence, key, firstDistinct(list, 3));
  }
  for (const auto& [kind, roles] : role_votes) setEntry(style.home, kind, winner(roles));
  for (const auto& [role, layouts] : layout_votes) setEntry(style.layout, role, winner(layouts));
  for (const auto& [role, joins] : join_votes) setEntry(style.inlineJoin, role, winner(joins));

  if (!rom_texts.empty()) {
    style.rom = learnRomStyle(rom_texts);
    setEntry(style.evidence, "rom", firstDistinct(rom_texts, 4));
  }
  if (!strength_texts.empty()) {
    // A continuation for the other side ("right quad 4/5, left 5/5") names no muscle; voted
    // in, its pattern would write every grade without one, and such a grade is not read back
    // as a strength value. Only patterns that place the muscle take part.
    std::vector<std::string> patterns;
    for (const std::string& text : strength_texts) {
      std::string pattern = strengthPatternFromText(text);
      if (pattern.find("{Muscle}") != std::string::npos ||
          pattern.find("{muscle}") != std::string::npos) {
        patterns.push_back(std::move(pattern));
      }
    }
    // If no text names a muscle, the default pattern stays, though the samples are still listed as
    // evidence.
    if (!patterns.empty()) style.strength.pattern = winner(patterns);
    setEntry(style.evidence, "strength", firstDistinct(strength_texts, 3));
  }
  return style;
}

// ---------------------------------------------------------------------------------------------
// Rendering

std::string renderSide(const std::optional<std::string>& side, RomSideForm form) {
  // An absent or unknown side gives an empty string, which the caller treats as no side. For "L"
  // the forms give "L", "(L)", "(left)" and "left".
  if (!side || (*side != "L" && *side != "R" && *side != "B")) return "";
  if (form == RomSideForm::kLetter) return *side;
  if (form == RomSideForm::kParenLetter) return "(" + *side + ")";
  const std::string word = sideWord(*side);
  if (form == RomSideForm::kParenWord) return "(" + word + ")";
  return word;
}

std::string renderSide(const std::optional<std::string>& side, std::string_view form) {
  // A form text outside the table falls back to the side word.
  return renderSide(side, enumFromText(kRomSideFormTexts, form).value_or(RomSideForm::kWord));
}

// Puts region, side and motion in the learned order, then adds the value. With the letter form,
// joiner "-", the side as a word before the motion and the unit "°", a left cervical rotation of
// 60 becomes "C-left rotation 60°".
std::string renderRom(const Measure& m, const RomStyle& style) {
  const std::string motion = m.motion.value_or("");
  std::string motion_text = motion;
  if (style.motionForm == RomMotionForm::kAbbr) {
    // The writer's own abbreviation goes first, then the stock one; a motion found in neither is
    // written in full.
    if (const std::string* own = findEntry(style.motionAbbr, motion)) {
      motion_text = *own;
    } else if (const std::string* stock = findEntry(motionAbbreviations(), motion)) {
      motion_text = *stock;
    }
  }

  std::string region_text;
  if (m.region && *m.region != "unspecified" && !m.region->empty()) {
    if (const std::string* letter = findEntry(spineLetters(), *m.region)) {
      if (style.regionForm == RomRegionForm::kLetter) {
        region_text = *letter;
      } else if (style.regionForm == RomRegionForm::kLetterX) {
        region_text = *letter + "x";
      } else if (style.regionForm != RomRegionForm::kNone) {
        region_text = *m.region;
      }
    } else {
      region_text = *m.region;
    }
  }

  const std::string side = renderSide(m.side, style.sideForm);
  const bool lettered =
      style.regionForm == RomRegionForm::kLetter || style.regionForm == RomRegionForm::kLetterX;
  // The learned joiner applies only to letter forms; a full region name is followed by a space. An
  // empty joiner becomes "-", since "C" and "flexion" would otherwise run together.
  const std::string joiner =
      !region_text.empty() && lettered ? (style.joiner.empty() ? "-" : style.joiner) : " ";
  const std::string side_first = side.empty() ? "" : side + " ";

  std::string text;
  if (style.sidePos == RomSidePos::kAfterMotion) {
    text = region_text.empty() ? motion_text : region_text + joiner + motion_text;
    if (!side.empty()) text += " " + side;
  } else if (style.sidePos == RomSidePos::kBeforeRegion) {
    text = side_first + (region_text.empty() ? motion_text : region_text + joiner + motion_text);
  } else {
    text = region_text.empty() ? side_first + motion_text
                               : region_text + joiner + side_first + motion_text;
  }

  // Case is settled before value and unit are added, so these keep their own. Lower case applies
  // to the whole text and turns "IR" into "ir"; upper-first touches only the first letter.
  text = style.caps == RomCaps::kLower ? asciiLower(text) : upperFirst(std::move(text));
  text += style.sep + formatNumber(m.value) + style.unit;
  return collapseWhitespaceRuns(text);
}

std::string renderStrength(const Measure& m, std::string_view pattern) {
  std::string text(pattern);
  const std::string grade = m.grade.value_or(formatNumber(m.value));
  // An unknown side is treated as none, so all three side placeholders come out empty together.
  const std::string side_letter = m.side && (*m.side == "L" || *m.side == "R" || *m.side == "B")
                                      ? *m.side
                                      : std::string();
  const std::string side_word = sideWord(side_letter);
  const std::string muscle = muscleName(m.muscle.value_or(""));
  replaceFirst(text, "{grade}", grade);
  replaceFirst(text, "{S}", side_letter);
  replaceFirst(text, "{Side}", upperFirst(side_word));
  replaceFirst(text, "{side}", side_word);
  replaceFirst(text, "{Muscle}", upperFirst(muscle));
  // A pattern that opens with the side word opens a sentence: without a side, the muscle does.
  replaceFirst(text, "{muscle}",
               side_word.empty() && pattern.starts_with("{Side}") ? upperFirst(muscle) : muscle);
  // A pattern learned as "Grip (L)" keeps no empty "()" when the grade has no side.
  static const Regex empty_parens(R"(\(\s*\))");
  text = empty_parens.replace(text, "");
  // Removes the gaps left by empty placeholders: "{Side} {muscle} {grade}/5" without a side gives
  // " Triceps 4+/5" and, trimmed, "Triceps 4+/5".
  return std::string(trimJs(collapseAllWhitespace(text)));
}

// Picks a template in steps: "painq" for a qualified pain score, the style's template for the
// kind, the stock one, and last a generic form from label, value and unit. Then the placeholders
// are filled in and the spacing is tidied.
std::string renderMeasure(const Measure& m, const MeasureStyle& style) {
  if (m.kind == MeasureKind::kRom) return renderRom(m, style.rom);
  if (m.kind == MeasureKind::kStrength) return renderStrength(m, style.strength.pattern);

  const bool is_pain = m.kind == MeasureKind::kPain;
  const bool qualified = is_pain && !isCurrentQualifier(m);
  const std::string* chosen = nullptr;
  if (qualified) {
    chosen = findEntry(style.exemplar, "painq");
    // A painq template learned from "worst 7/10" carries no pain word. Only worst, best and
    // average scores are read back without one; "at rest 3/10" would be lost the next time the
    // note's values are read, so such a qualifier takes the pain template instead.
    static const Regex pain_word(R"(\b(?:pain|nprs|nrs|vas)\b)", "i");
    const std::string& q = *m.qualifier;
    if (chosen && q != "worst" && q != "best" && q != "average" && !pain_word.test(*chosen)) {
      chosen = nullptr;
    }
  }
  // kindText returns the stored text for a kind outside the table, so such a measure finds no
  // stock template and, unless the style has one, is written with its label.
  if (!chosen) chosen = findEntry(style.exemplar, kindText(m));
  if (!chosen) chosen = findEntry(defaultExemplars(), kindText(m));
  std::string text = chosen ? *chosen : "{label} {v} {unit}";

  replaceFirst(text, "{v2}", m.value2 ? formatNumber(*m.value2) : "");
  replaceFirst(text, "{v}", formatNumber(m.value));
  replaceFirst(text, "{label}", m.label);
  replaceFirst(text, "{unit}", m.unit);

  if (is_pain) {
    const std::string qualifier = qualified ? *m.qualifier : "";
    // A template without {q} gets the qualifier in front, with the capital moved along: "at rest"
    // and "Pain 3/10" give "At rest pain 3/10", while "pain 3/10" gives "at rest pain 3/10". An
    // unqualified score just empties the placeholder.
    if (text.find("{q}") != std::string::npos) {
      replaceFirst(text, "{q}", qualifier);
    } else if (qualified) {
      text = !text.empty() && isUpperAscii(text[0])
                 ? upperFirst(qualifier) + " " + lowerFirst(std::move(text))
                 : qualifier + " " + text;
    }
  }
  return std::string(trimJs(collapseWhitespaceRuns(text)));
}

// ---------------------------------------------------------------------------------------------
// Stored form

namespace {

Json textMapJson(const OrderedMap<std::string>& map) {
  // Starting from an object means that an empty map is stored as {} and not as null, so textMap
  // reads it back as an empty map.
  Json json = Json::object();
  for (const auto& [key, value] : map) json[key] = value;
  return json;
}

}  // namespace

// Enums are stored by their table text, not their number, so reordering the enumerators does not
// change what stored styles mean. The field names must stay in step with measureStyleFromJson.
Json measureStyleToJson(const MeasureStyle& style) {
  const RomStyle& r = style.rom;
  Json rom = Json::object();
  rom["regionForm"] = std::string(enumText(kRomRegionFormTexts, r.regionForm));
  rom["joiner"] = r.joiner;
  rom["motionForm"] = std::string(enumText(kRomMotionFormTexts, r.motionForm));
  rom["motionAbbr"] = textMapJson(r.motionAbbr);
  rom["sidePos"] = std::string(enumText(kRomSidePosTexts, r.sidePos));
  rom["sideForm"] = std::string(enumText(kRomSideFormTexts, r.sideForm));
  rom["sep"] = r.sep;
  rom["unit"] = r.unit;
  rom["caps"] = std::string(enumText(kRomCapsTexts, r.caps));

  Json evidence = Json::object();
  for (const auto& [key, texts] : style.evidence) evidence[key] = texts;

  Json json = Json::object();
  json["rom"] = std::move(rom);
  json["exemplar"] = textMapJson(style.exemplar);
  json["strength"] = Json{{"pattern", style.strength.pattern}};
  json["home"] = textMapJson(style.home);
  json["layout"] = textMapJson(style.layout);
  json["inlineJoin"] = textMapJson(style.inlineJoin);
  json["evidence"] = std::move(evidence);
  return json;
}

Result<MeasureStyle> measureStyleFromJson(const Json& json) {
  std::optional<Error> error;
  MeasureStyle style;
  // Returns at once, because a FieldReader may only be built on an object.
  if (!FieldReader::isObject(json, "measureStyle", error)) return *error;
  FieldReader fields(json, "measureStyle", error);
  // All readers share `error`. A "rom" of the wrong type is recorded by isObject and skipped here,
  // and the check at the end returns it; a missing or null one keeps the defaults.
  if (const Json* rom = fields.find("rom"); rom && FieldReader::isObject(*rom, "measureStyle.rom", error)) {
    FieldReader r(*rom, "measureStyle.rom", error);
    r.choice("regionForm", style.rom.regionForm, kRomRegionFormTexts);
    r.text("joiner", style.rom.joiner);
    r.choice("motionForm", style.rom.motionForm, kRomMotionFormTexts);
    r.textMap("motionAbbr", style.rom.motionAbbr);
    r.choice("sidePos", style.rom.sidePos, kRomSidePosTexts);
    r.choice("sideForm", style.rom.sideForm, kRomSideFormTexts);
    r.text("sep", style.rom.sep);
    r.text("unit", style.rom.unit);
    r.choice("caps", style.rom.caps, kRomCapsTexts);
  }
  fields.textMap("exemplar", style.exemplar);
  if (const Json* strength = fields.find("strength");
      strength && FieldReader::isObject(*strength, "measureStyle.strength", error)) {
    FieldReader(*strength, "measureStyle.strength", error).text("pattern", style.strength.pattern);
  }
  fields.textMap("home", style.home);
  fields.textMap("layout", style.layout);
  fields.textMap("inlineJoin", style.inlineJoin);
  fields.textListMap("evidence", style.evidence);
  // Checked once, after all fields: the first fault found in reading order is returned, and no
  // partly read style gets out.
  if (error) return *error;
  return style;
}

}  // namespace quillon
