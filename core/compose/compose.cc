#include "core/compose/compose.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/format/phrasing.h"
#include "core/format/roles.h"
#include "core/measures/extract.h"
#include "core/measures/style.h"
#include "core/text/clean.h"
#include "core/text/ledger.h"
#include "core/text/stats.h"

namespace quillon {
namespace {

// ---------------------------------------------------------------------------------------
// Tables

// Where a kind of value goes when the clinician's style has not learned a home for it.
std::string_view builtInHome(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::kPain:
      return "subjective";
    case MeasureKind::kBp:
    case MeasureKind::kHr:
    case MeasureKind::kRr:
    case MeasureKind::kSpo2:
    case MeasureKind::kTemp:
    case MeasureKind::kWeight:
      return "vitals";
    default:
      return "objective";
  }
}

// Words that may stand beside values in a sentence that still counts as values only.
bool isMeasureFillerWord(std::string_view word) {
  static const std::unordered_set<std::string_view> words{
      "is",       "are",      "was",     "were",        "at",       "of",       "the",
      "and",      "with",     "on",      "exam",        "today",    "degrees",  "degree",
      "deg",      "range",    "motion",  "rom",         "strength", "grip",     "cervical",
      "lumbar",   "thoracic", "shoulder", "knee",       "hip",      "left",     "right",
      "bilateral", "bilaterally", "score", "index",     "measures", "measured", "about",
      "approximately", "his", "her",     "their",       "vitals",   "vital",    "signs",
      "blood",    "pressure", "heart",   "rate",        "pulse",    "also",     "then",
      "now",      "sats",     "saturation", "disability", "neck",   "oswestry", "ndi",
      "odi"};
  return words.count(word) > 0;
}

// The side or body part a measure filler word names ("" for words that name neither), as a
// measure's label writes it.
std::string_view namedPart(std::string_view word) {
  if (word == "left" || word == "right") return word;
  if (word == "bilateral" || word == "bilaterally") return "bilateral";
  static const std::unordered_set<std::string_view> parts{
      "cervical", "lumbar", "thoracic", "shoulder", "knee", "hip", "neck", "grip"};
  return parts.count(word) > 0 ? word : std::string_view();
}

// Stems that name the same treatment in different words.
std::string synonymStem(std::string stem) {
  static const std::array<std::pair<std::string_view, std::string_view>, 7> synonyms{{
      {"adjus", "cmt"},
      {"manip", "cmt"},
      {"chiro", "cmt"},
      {"elect", "estim"},
      {"stimu", "estim"},
      {"thera", "ther"},
      {"exerc", "ther"},
  }};
  for (const auto& [from, to] : synonyms)
    if (stem == from) return std::string(to);
  return stem;
}

// Stems a dictated piece may carry beyond a line's anchors ("tolerated it fine").
bool isFillerStem(std::string_view stem) {
  static const std::unordered_set<std::string_view> stems{
      "fine", "good",  "well",  "okay", "great", "witho", "issue",
      "probl", "again", "also", "today", "it",   "compl"};
  return stems.count(stem) > 0;
}

// A line that names a body part or activity must not stand in for a piece that does not:
// "neck" and "low back" lines are not interchangeable.
bool isBodyPartStem(std::string_view stem) {
  static const Regex body_part(
      R"(^(knee|neck|back|shoul|hip|ankle|wrist|elbow|lumba|cervi|thora|stair|walk|sitti|drivi|stand|heada|arm|arms|leg|legs|hand|hands|foot|feet|spine|trap|levat|paras|glute|butto|thigh|calf|finge|toe|toes|head|jaw|rib|ribs|chest|abdom|pelvi|sacra|sacro|scapu|lumbo|forea|quadr|hamst|rotat|flexi|exten|sleep|lifti|runni|typin|compu|night|morni))");
  return body_part.test(stem);
}

const Regex& negativeCue() {
  static const Regex cue(
      R"(\b(not|didn'?t|did not|poor\w*|unable|couldn'?t|worse|increas\w*|sore\w*|dizz\w*|nause\w*|flare\w*|stopped|discontinu\w*|declined|refused)\b)",
      "i");
  return cue;
}

// ---------------------------------------------------------------------------------------
// Small text helpers

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether a sentence holds anything worth placing. Beyond ASCII, letters of other scripts
// count; punctuation, symbols and spaces do not.
bool hasLetterOrDigit(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (isAsciiAlnum(static_cast<char>(byte))) return true;
      ++i;
      continue;
    }
    size_t length = 1;
    const char32_t c = decodeAt(text, i, &length);
    i += length;
    const bool symbol_or_space = c < 0xC0 || c == 0xD7 || c == 0xF7 ||
                                 (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
                                 (c >= 0xE000 && c <= 0xF8FF) || c == 0xFEFF || c == 0xFFFD;
    if (!symbol_or_space) return true;
  }
  return false;
}

// Lower case for comparing names: ASCII and the Latin-1 capitals, which cover the names a
// practice enters; both sides of a comparison go through the same function.
std::string lowerName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a')
                                          : static_cast<char>(byte);
      ++i;
      continue;
    }
    size_t length = 1;
    char32_t c = decodeAt(text, i, &length);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 0x20;
    appendCodePoint(out, c);
    i += length;
  }
  return out;
}

std::string_view withoutTrailingPeriod(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

std::string firstWord(std::string_view text) {
  text = trimJs(text);
  size_t end = 0;
  while (end < text.size() && jsSpaceLengthAt(text, end) == 0) ++end;
  return std::string(text.substr(0, end));
}

// Byte offsets of the given code-point offsets (ascending), in one pass over the text.
std::vector<size_t> byteOffsets(std::string_view text, const std::vector<size_t>& code_points) {
  std::vector<size_t> out;
  out.reserve(code_points.size());
  size_t byte = 0;
  size_t count = 0;
  for (size_t target : code_points) {
    if (target < count) {  // not ascending: start over
      byte = 0;
      count = 0;
    }
    while (count < target && byte < text.size()) {
      byte = forwardCodePoints(text, byte, 1);
      ++count;
    }
    out.push_back(byte);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Routing

// The sentence with its spoken section name taken off, and the role that name sets.
struct Routed {
  std::string text;
  std::optional<std::string> spokenRole;
};

// Whether `sentence` opens with `heading` (ASCII case folded) followed by a word boundary.
bool startsWithHeading(std::string_view sentence, std::string_view heading) {
  if (heading.empty() || heading.size() > sentence.size()) return false;
  for (size_t i = 0; i < heading.size(); ++i) {
    char a = sentence[i];
    char b = heading[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  const auto is_word = [](char c) { return isAsciiAlnum(c) || c == '_'; };
  const bool before = is_word(heading.back());
  const bool after = heading.size() < sentence.size() && is_word(sentence[heading.size()]);
  return before != after;
}

Routed routeSentence(std::string_view sentence, const Template& tmpl) {
  sentence = trimJs(sentence);
  if (auto lead_in = spokenLeadIn(sentence)) {
    // The lead-in's words go only where a heading of their own says them: "Home exercises,
    // ..." in a format without a home-exercise section lands under Plan and keeps them.
    const std::optional<size_t> home = sectionIndexForRole(lead_in->role, tmpl);
    const bool own_heading = home && tmpl.sections[*home].role == lead_in->role;
    return {own_heading ? std::move(lead_in->rest) : std::string(sentence),
            std::move(lead_in->role)};
  }
  for (const TemplateSection& section : tmpl.sections) {
    // A heading with a number in it is no lead-in to drop: the number was said.
    if (std::any_of(section.heading.begin(), section.heading.end(), isAsciiDigit)) continue;
    if (!startsWithHeading(sentence, section.heading)) continue;
    size_t cut = section.heading.size();
    while (cut < sentence.size()) {
      const size_t space = jsSpaceLengthAt(sentence, cut);
      if (space > 0) {
        cut += space;
        continue;
      }
      const char c = sentence[cut];
      if (c != ',' && c != ':' && c != '.' && c != '-') break;
      ++cut;
    }
    return {std::string(sentence.substr(cut)), section.role};
  }
  return {std::string(sentence), std::nullopt};
}

bool onlyNamesPatient(std::string_view sentence, const ComposeContext& context) {
  static const Regex introduction(R"(^(?:this is|patient is|patient|pt\.?)\s+)", "i");
  const std::string full = lowerName(trimJs(context.patientName));
  if (full.empty()) return false;
  std::string_view rest = sentence;
  if (auto m = introduction.exec(rest)) rest.remove_prefix(m->end());
  while (!rest.empty() && (rest.back() == '.' || rest.back() == ',' || rest.back() == '!' ||
                           rest.back() == '?'))
    rest.remove_suffix(1);
  rest = trimJs(rest);
  const std::string first = lowerName(firstWord(context.patientName));
  // Lower-casing keeps the length in bytes, so a sentence of another length names more.
  if (rest.size() != full.size() && rest.size() != first.size()) return false;
  const std::string said = lowerName(rest);
  return said == full || said == first;
}

std::string decideRole(std::string_view sentence, size_t index,
                       const std::optional<std::string>& spoken_role,
                       const std::string& last_role) {
  if (spoken_role) return *spoken_role;
  static const Regex opening(
      R"(\b(follow[- ]?up|here for|presents?|returns?|for (?:his|her|their)?\s*\w+ pain)\b)", "i");
  auto best = bestSentenceRole(sentence, last_role);
  std::string role = best.score > 0 ? std::string(best.role) : last_role;
  if (index == 0 && opening.test(sentence)) role = "complaint";
  return role;
}

std::string measureHome(const Measure& measure, const MeasureStyle& style) {
  if (const std::string* home = findEntry(style.home, kindText(measure))) return *home;
  return std::string(builtInHome(measure.kind));
}

// Words that qualify a value ("approximately 40", "limited to 90") and that no written value
// carries: a value said with one stays in the clinician's words.
bool isHedged(const Measure& m) {
  static const Regex hedge(
      R"(\b(?:approx(?:imately)?|about|around|roughly|nearly|almost|limited|only|just)\b|~)", "i");
  return hedge.test(m.raw);
}

// How a value is written inside a sentence that says more than values.
std::string rewrittenMeasure(const Measure& m, const MeasureStyle& style, bool at_start) {
  // A pain score read from a bare number out of ten ("pain at rest 2/10", "knee hurts, 6/10")
  // owes its meaning to the words before it. Written with the style's label it would name pain
  // a second time and change what the sentence says ("Pain at rest Pain 2/10" reads as pain at
  // rest), so it keeps its bare form.
  if (m.kind == MeasureKind::kPain && std::none_of(m.raw.begin(), m.raw.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      })) {
    return displayValue(m);
  }
  // "Walked 300 feet" is part of what the sentence tells; a label would take its verb away.
  if (m.kind == MeasureKind::kDistance || isHedged(m)) return m.raw;
  std::string out = renderMeasure(m, style);
  // Inside a sentence a label reads in lower case as it was said ("right knee pain 4/10"),
  // while an abbreviation ("BP", "ROM") keeps its capitals.
  if (!at_start && !m.raw.empty() && isAsciiLower(m.raw[0]) && out.size() > 1 &&
      isAsciiUpper(out[0]) && isAsciiLower(out[1]))
    out[0] = asciiLower(out[0]);
  return out;
}

// The sentence with every measure written in the clinician's style, last first so that the
// offsets of the earlier ones stay valid.
std::string rewriteMeasures(std::string_view sentence, const std::vector<Measure>& measures,
                            const MeasureStyle& style) {
  std::vector<size_t> code_points;
  code_points.reserve(measures.size() * 2);
  for (const Measure& m : measures) {
    code_points.push_back(m.start);
    code_points.push_back(m.end);
  }
  const std::vector<size_t> bytes = byteOffsets(sentence, code_points);
  std::string out(sentence);
  for (size_t i = measures.size(); i-- > 0;) {
    const size_t start = bytes[2 * i];
    const size_t end = std::max(start, bytes[2 * i + 1]);
    out.replace(start, end - start, rewrittenMeasure(measures[i], style, start == 0));
  }
  return out;
}

// Whether the values as written (`rendered`) carry exactly the numbers `said`.
bool valuesCarry(const std::vector<std::string>& rendered, const std::vector<std::string>& said) {
  std::string written;
  for (const std::string& value : rendered) {
    written += value;
    written += " \n";
  }
  return numberMultiset(written) == said;
}

std::vector<std::string> cutIntoPieces(std::string_view sentence, const TemplateSection& target) {
  if (target.style == "bullets" && target.role == "treatment")
    return splitTreatmentList(withoutTrailingPeriod(sentence));
  if (target.stock.empty()) return {std::string(sentence)};
  static const Regex separator(R"(,\s+(?=[A-Za-z])|;\s+)");
  const std::string_view text = withoutTrailingPeriod(sentence);
  std::vector<std::string> pieces;
  size_t begin = 0;
  separator.forEachMatch(text, [&](const Match& m) {
    pieces.emplace_back(text.substr(begin, m.start() - begin));
    begin = m.end();
    return true;
  });
  pieces.emplace_back(text.substr(begin));
  return pieces;
}

// ---------------------------------------------------------------------------------------
// Assembly

struct Item {
  std::string text;
  bool standard = false;
  bool fromFormat = false;
};

struct SectionWork {
  std::vector<Item> items;
  std::vector<Measure> measures;
  std::vector<std::string> rendered;  // each measure in the clinician's style
};

bool itemsCarry(const std::vector<Item>& items, const std::vector<std::string>& said) {
  std::string written;
  for (const Item& item : items) {
    written += item.text;
    written += " \n";
  }
  return numberMultiset(written) == said;
}

bool hasSlots(const StockLine& line) {
  return line.slots > 0 || line.text.find("{n}") != std::string::npos;
}

std::set<std::string> synonymStems(std::string_view text) {
  std::set<std::string> stems;
  for (const std::string& stem : stemSet(text)) stems.insert(synonymStem(stem));
  return stems;
}

// Whether adding `line` would contradict what was dictated: a routine line must not be added
// next to a dictated report of a problem about the same thing ("did not tolerate it" and
// "tolerated treatment well").
bool contradictsDictation(const StockLine& line, const std::vector<Item>& items, size_t dictated) {
  if (negativeCue().test(line.text)) return false;
  for (size_t i = 0; i < dictated; ++i) {
    if (items[i].standard || !negativeCue().test(items[i].text)) continue;
    const std::set<std::string> stems = synonymStems(items[i].text);
    for (const std::string& anchor : line.anchors)
      if (stems.count(synonymStem(anchor))) return true;
  }
  return false;
}

void addLinesFromFormat(const TemplateSection& section, SectionWork& work) {
  if (section.role != "treatment" && section.role != "assessment" && section.role != "plan")
    return;
  if (work.items.empty() && work.measures.empty()) return;
  const size_t dictated = work.items.size();
  for (const StockLine& line : section.stock) {
    if (!line.always || hasSlots(line)) continue;
    const bool present = std::any_of(work.items.begin(), work.items.begin() + dictated,
                                     [&](const Item& item) { return item.text == line.text; });
    if (present || contradictsDictation(line, work.items, dictated)) continue;
    work.items.push_back({line.text, false, true});
  }
}

compose::NoteSection assembleSection(const Template& tmpl, size_t index, const SectionWork& work) {
  const TemplateSection& section = tmpl.sections[index];
  const MeasureStyle& style = tmpl.measureStyle;
  const bool bullets = section.style == "bullets";
  const std::string* learned_layout = findEntry(style.layout, section.role);
  const std::string layout = learned_layout ? *learned_layout : (bullets ? "list" : "inline");
  const std::string* learned_join = findEntry(style.inlineJoin, section.role);
  const std::string joiner = learned_join ? *learned_join : ", ";

  std::vector<std::string> values;
  values = work.rendered;
  const auto join = [](const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += sep;
      out += parts[i];
    }
    return out;
  };

  compose::NoteSection out;
  out.key = section.key;
  out.heading = renderHeading(section, index, tmpl.headingStyle);
  out.role = section.role;
  out.typicalWords = section.medianWords;
  for (const Item& item : work.items) {
    if (item.fromFormat) out.fromFormat.push_back(item.text);
    if (item.standard) out.standardWording.push_back(item.text);
  }

  std::vector<std::string> item_texts;
  item_texts.reserve(work.items.size());
  for (const Item& item : work.items) item_texts.push_back(item.text);

  if (bullets) {
    std::vector<std::string> value_entries;
    if (!values.empty()) {
      if (layout == "inline") {
        value_entries.push_back(join(values, joiner));
      } else {
        value_entries = values;
      }
    }
    std::vector<std::string> entries;
    const auto append = [&](const std::vector<std::string>& from) {
      entries.insert(entries.end(), from.begin(), from.end());
    };
    if (section.measuresFirst) {
      append(value_entries);
      append(item_texts);
    } else {
      append(item_texts);
      append(value_entries);
    }
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string marker =
          section.bullet == "1." ? std::to_string(i + 1) + "." : section.bullet;
      lines.push_back(marker + " " + entries[i]);
    }
    out.body = join(lines, "\n");
    return out;
  }

  std::vector<std::string> parts;
  std::string value_sentence;
  if (!values.empty())
    value_sentence = finishSentence(join(values, layout == "inline" ? joiner : ", "));
  if (section.measuresFirst && !value_sentence.empty()) parts.push_back(value_sentence);
  parts.insert(parts.end(), item_texts.begin(), item_texts.end());
  if (!section.measuresFirst && !value_sentence.empty()) parts.push_back(value_sentence);
  out.body = join(parts, " ");
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Public functions

bool isOnlyMeasures(std::string_view sentence, const std::vector<Measure>& measures) {
  if (measures.empty()) return false;
  std::string rest(sentence);
  for (const Measure& m : measures) {
    if (isHedged(m)) return false;
    if (m.raw.empty()) continue;
    const size_t at = rest.find(m.raw);
    if (at != std::string::npos) rest.replace(at, m.raw.size(), " ");
  }
  std::string carried;  // what the values themselves name, to check side and region words by
  for (const std::string& word : contentWords(rest)) {
    if (!isMeasureFillerWord(word)) return false;
    // A side or a body part is a filler only when a value carries it: "right knee pain 4/10"
    // is about the knee, which "Pain 4/10" would not say.
    const std::string_view named = namedPart(word);
    if (named.empty()) continue;
    if (carried.empty()) {
      for (const Measure& m : measures) {
        carried += ' ';
        carried += asciiLower(m.label.empty() ? measureLabel(m) : m.label);
      }
    }
    if (carried.find(named) == std::string::npos) return false;
  }
  return true;
}

std::vector<std::string> splitTreatmentList(std::string_view sentence) {
  static const Regex separator(R"([,;]\s+)");
  static const Regex item_start(
      R"(^(?:and\s+)?(?:diversified|cmt|adjust|manipulat|activator|drop|flexion[- ]distraction|mobiliz|e-?stim|electric|ifc|tens|ultrasound|us\b|moist heat|heat|ice|cold|cryo|traction|massage|soft tissue|myofascial|iastm|graston|kinesio|tap|dry needl|ther ex|therapeutic|nmr|neuromuscular|manual|trigger point|stretch|gait|balance|hep))",
      "i");
  static const Regex leading_and(R"(^and\s+)", "i");

  std::vector<std::string_view> parts;
  size_t begin = 0;
  separator.forEachMatch(sentence, [&](const Match& m) {
    parts.push_back(sentence.substr(begin, m.start() - begin));
    begin = m.end();
    return true;
  });
  parts.push_back(sentence.substr(begin));
  if (parts.size() < 2) return {std::string(sentence)};

  const auto opening = [&](std::string_view part) {
    part = trimJs(part);
    if (auto m = leading_and.exec(part)) part.remove_prefix(m->end());
    return std::string(part);
  };
  std::vector<std::string> items{opening(parts[0])};
  for (size_t i = 1; i < parts.size(); ++i) {
    if (item_start.test(trimJs(parts[i]))) {
      items.push_back(opening(parts[i]));
    } else {
      items.back() += ", ";
      items.back() += parts[i];
    }
  }
  if (items.size() == 1) return {std::string(sentence)};
  return items;
}

std::optional<std::string> matchStockLine(std::string_view piece,
                                          const std::vector<StockLine>& stock) {
  static const Regex number(R"(\d+(?:\.\d+)?)");
  if (stock.empty()) return std::nullopt;
  std::vector<std::string> numbers;
  number.forEachMatch(piece, [&](const Match& m) {
    numbers.emplace_back(m.str());
    return true;
  });
  // Most pieces have no line with the right number of slots; they need no stems.
  const bool any_candidate = std::any_of(stock.begin(), stock.end(), [&](const StockLine& line) {
    return !line.anchors.empty() && static_cast<size_t>(line.slots) == numbers.size();
  });
  if (!any_candidate) return std::nullopt;
  const std::set<std::string> stems = synonymStems(piece);
  const bool piece_negative = negativeCue().test(piece);

  const StockLine* best = nullptr;
  double best_score = 0;
  for (const StockLine& line : stock) {
    if (line.anchors.empty()) continue;
    if (static_cast<size_t>(line.slots) != numbers.size()) continue;
    // Both ways: a reported problem must not become a routine line, and a routine piece must
    // not become a line that reports a problem.
    if (piece_negative != negativeCue().test(line.text)) continue;

    std::vector<std::string> anchors;
    anchors.reserve(line.anchors.size());
    for (const std::string& anchor : line.anchors) anchors.push_back(synonymStem(anchor));
    size_t hits = 0;
    bool missing_body_part = false;
    for (const std::string& anchor : anchors) {
      if (stems.count(anchor)) {
        ++hits;
      } else if (isBodyPartStem(anchor)) {
        missing_body_part = true;
      }
    }
    if (hits == 0 || missing_body_part) continue;
    const bool stray_stem = std::any_of(stems.begin(), stems.end(), [&](const std::string& stem) {
      return !isFillerStem(stem) && std::find(anchors.begin(), anchors.end(), stem) == anchors.end();
    });
    if (stray_stem) continue;

    const double denominator =
        static_cast<double>(std::max<size_t>(1, std::min(anchors.size(), stems.size())));
    const double score = static_cast<double>(hits) / denominator;
    if (score >= 0.5 && (best == nullptr || score > best_score)) {
      best = &line;
      best_score = score;
    }
  }
  if (best == nullptr) return std::nullopt;

  std::string out;
  size_t next_number = 0;
  const std::string& text = best->text;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "{n}") == 0) {
      if (next_number < numbers.size()) out += numbers[next_number];
      ++next_number;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> renderHeader(const Template& tmpl, const ComposeContext& context,
                                      std::string_view formattedDate) {
  const auto carried = [&](const std::string& label) -> std::string {
    auto it = context.carried.find(label);
    return it == context.carried.end() ? std::string() : it->second;
  };
  if (tmpl.header.empty()) {
    return {"Patient: " + context.patientName, "Date of service: " + std::string(formattedDate)};
  }
  std::vector<std::string> lines;
  lines.reserve(tmpl.header.size());
  for (const HeaderLine& line : tmpl.header) {
    if (line.kind != HeaderLineKind::kFields) {
      lines.push_back(line.text);
      continue;
    }
    const std::string gap = line.gap.empty() ? std::string(4, ' ') : line.gap;
    std::string text;
    for (size_t i = 0; i < line.fields.size(); ++i) {
      const HeaderField& field = line.fields[i];
      std::string value;
      if (field.slot == "patient") {
        value = context.patientName;
      } else if (field.slot == "dob") {
        value = context.dob && !context.dob->empty() ? formatDate(*context.dob, tmpl.dateFormat)
                                                     : carried(field.label);
      } else if (field.slot == "date") {
        value = formattedDate;
      } else if (field.slot == "visit") {
        value = context.visitNumber > 0 ? std::to_string(context.visitNumber) : "";
      } else {
        value = field.constant ? *field.constant : carried(field.label);
      }
      if (i > 0) text += gap;
      text += trimJsEnd(field.label + field.sep + value);
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

std::string renderNoteText(const std::vector<std::string>& header,
                           const std::vector<NoteTextSection>& sections,
                           const std::vector<std::string>& signoff, bool inlineHeadings) {
  const auto join_lines = [](const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    return out;
  };
  std::vector<std::string> blocks;
  if (!header.empty()) blocks.push_back(join_lines(header));
  for (const NoteTextSection& section : sections) {
    if (trimJs(section.body).empty()) continue;
    std::string block(section.heading);
    block += inlineHeadings && section.body.find('\n') == std::string_view::npos ? ' ' : '\n';
    block += section.body;
    blocks.push_back(std::move(block));
  }
  if (!signoff.empty()) blocks.push_back(join_lines(signoff));
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

ComposedNote composeNote(std::string_view dictation, const Template& tmpl,
                         const ComposeContext& context) {
  std::string text(dictation);
  std::erase(text, '\r');
  const std::vector<std::string> sentences =
      splitSentences(normalizeSpokenNumbers(removeFillers(text)));

  ComposedNote note;
  note.stats.sentences = static_cast<int>(sentences.size());
  std::vector<SectionWork> work(tmpl.sections.size());
  std::vector<Measure> found;
  std::optional<std::string> spoken_role;
  std::string last_role = "complaint";

  for (size_t index = 0; index < sentences.size(); ++index) {
    // The ledger: every number of the cleaned dictation, with the words it was said in. No
    // lead-in or heading taken off a sentence holds a digit, so these are also the numbers of
    // what is left of the sentence.
    const std::vector<LedgerNumber> numbers = numbersInText(sentences[index]);
    for (const LedgerNumber& n : numbers)
      note.said.push_back({n.value, numberContext(sentences[index], n)});

    Routed routed = routeSentence(sentences[index], tmpl);
    if (routed.spokenRole) spoken_role = std::move(routed.spokenRole);
    const std::string& sentence = routed.text;
    if (trimJs(sentence).empty() || !hasLetterOrDigit(sentence)) continue;
    if (onlyNamesPatient(sentence, context)) continue;

    MeasureReading reading = readMeasures(sentence);
    std::vector<Measure>& measures = reading.measures;
    found.insert(found.end(), measures.begin(), measures.end());
    note.implausible.insert(note.implausible.end(), reading.implausible.begin(),
                            reading.implausible.end());

    const std::string role = decideRole(sentence, index, spoken_role, last_role);
    last_role = role;

    // The numbers the sentence said: whatever it becomes must carry them all.
    std::vector<std::string> said;
    for (const LedgerNumber& n : numbers) said.push_back(n.value);
    std::sort(said.begin(), said.end());
    std::vector<std::string> rendered;
    if (isOnlyMeasures(sentence, measures)) {
      for (const Measure& m : measures) rendered.push_back(renderMeasure(m, tmpl.measureStyle));
    }
    if (!rendered.empty() && valuesCarry(rendered, said)) {
      bool any = false;
      for (size_t i = 0; i < measures.size(); ++i) {
        if (auto home = sectionIndexForRole(measureHome(measures[i], tmpl.measureStyle), tmpl)) {
          work[*home].measures.push_back(measures[i]);
          work[*home].rendered.push_back(std::move(rendered[i]));
          any = true;
        }
      }
      if (any) ++note.stats.placed;
      continue;
    }

    const std::string rewritten = rewriteMeasures(sentence, measures, tmpl.measureStyle);
    const auto target_index = sectionIndexForRole(role, tmpl);
    if (!target_index) continue;
    const TemplateSection& target = tmpl.sections[*target_index];
    const std::string phrased = applyPhrasing(rewritten, target.role, tmpl, context.patientName);
    const bool treatment_bullets = target.style == "bullets" && target.role == "treatment";

    std::vector<Item> items;
    int stock_used = 0;
    for (const std::string& piece : cutIntoPieces(phrased, target)) {
      if (auto line = matchStockLine(piece, target.stock)) {
        items.push_back({std::move(*line), true, false});
        ++stock_used;
      } else if (!items.empty() && !items.back().standard && !treatment_bullets) {
        items.back().text += ", ";
        items.back().text += piece;
      } else {
        items.push_back({piece, false, false});
      }
    }
    if (!itemsCarry(items, said)) {
      // Something on the way (a value's style, a wording habit, a standard line) would lose
      // or change a number: the sentence is kept as it was said.
      items = {{std::string(trimJs(sentence)), false, false}};
      stock_used = 0;
    }
    note.stats.stockUsed += stock_used;
    bool placed = false;
    for (Item& item : items) {
      const std::string_view trimmed = trimJs(item.text);
      if (trimmed.empty()) continue;
      item.text = finishSentence(capitalizeFirstLetter(trimmed));
      work[*target_index].items.push_back(std::move(item));
      placed = true;
    }
    if (placed) ++note.stats.placed;
  }

  for (size_t i = 0; i < tmpl.sections.size(); ++i) addLinesFromFormat(tmpl.sections[i], work[i]);
  note.sections.reserve(tmpl.sections.size());
  for (size_t i = 0; i < tmpl.sections.size(); ++i)
    note.sections.push_back(assembleSection(tmpl, i, work[i]));

  const std::string date = formatDate(context.dateOfService, tmpl.dateFormat);
  note.header = renderHeader(tmpl, context, date);
  note.signoff.reserve(tmpl.signoff.size());
  for (const std::string& line : tmpl.signoff) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = line.find("{date}", from)) != std::string::npos; from = at + 6) {
      out.append(line, from, at - from);
      out += date;
    }
    out.append(line, from);
    note.signoff.push_back(std::move(out));
  }

  note.stats.values = static_cast<int>(found.size());
  note.dictated = found;
  std::unordered_set<std::string> keys;
  for (Measure& m : found)
    if (keys.insert(m.key).second) note.measures.push_back(std::move(m));
  return note;
}

Json composedSectionToJson(const compose::NoteSection& section) {
  return {{"key", section.key},
          {"heading", section.heading},
          {"role", section.role},
          {"body", section.body},
          {"fromFormat", section.fromFormat},
          {"standardWording", section.standardWording},
          {"typicalWords", section.typicalWords}};
}

Json composedNoteToJson(const ComposedNote& note) {
  Json sections = Json::array();
  for (const compose::NoteSection& section : note.sections)
    sections.push_back(composedSectionToJson(section));
  Json measures = Json::array();
  for (const Measure& m : note.measures) measures.push_back(measureToJson(m));
  return {{"header", note.header},
          {"sections", std::move(sections)},
          {"signoff", note.signoff},
          {"measures", std::move(measures)},
          {"stats",
           {{"sentences", note.stats.sentences},
            {"placed", note.stats.placed},
            {"stockUsed", note.stats.stockUsed},
            {"values", note.stats.values}}}};
}

}  // namespace quillon
