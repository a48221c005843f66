// Canonical names of regions, motions, sides and muscles, and the key, label and display of a
// measure built from them.
#include <array>
#include <initializer_list>
#include <utility>

#include "core/common/json.h"
#include "core/common/text.h"
#include "core/measures/extract.h"

namespace quillon {
namespace {

// The aliases member is a view of a backing array, not an owner. The tables below are static, so
// their arrays last as long as the program; an AliasList copied from a shorter-lived one would be
// left dangling.
struct AliasList {
  std::string_view canonical;
  std::initializer_list<std::string_view> aliases;
};

// Lists are tried in order and the first that holds the word wins, so the order matters where
// an alias could be read two ways ("ext" is extension, "ext rot" external rotation).
const std::array<AliasList, 10>& regionAliases() {
  // Built on the first call and then shared. The size appears both here and in the return type, so
  // adding a list means raising both: too many entries fail to compile, while too few leave empty
  // lists that match nothing.
  static const std::array<AliasList, 10> lists{{
      {"cervical", {"cervical", "c-spine", "cspine", "neck", "cx", "c"}},
      {"thoracic", {"thoracic", "t-spine", "tspine", "tx", "t"}},
      {"lumbar",
       {"lumbar", "l-spine", "lspine", "low back", "lower back", "lx", "lumbosacral", "l"}},
      {"shoulder", {"shoulder", "shld", "sh"}},
      {"knee", {"knee", "kn"}},
      {"hip", {"hip"}},
      {"elbow", {"elbow", "elb"}},
      {"wrist", {"wrist"}},
      {"ankle", {"ankle", "ank"}},
      {"trunk", {"trunk"}},
  }};
  return lists;
}

const std::array<AliasList, 10>& motionAliases() {
  // One-letter aliases such as "r" and "e" mean a motion only because the caller has already
  // decided that the word is one. canonicalSide reads the same "r" as right.
  static const std::array<AliasList, 10> lists{{
      {"lateral flexion",
       {"lateral flexion", "lateral bending", "lat flex", "lateral flex", "side bending",
        "sidebending", "side bend", "sidebend", "lateral bend", "sb", "lb", "lf", "lat bend"}},
      {"internal rotation", {"internal rotation", "int rot", "ir"}},
      {"external rotation", {"external rotation", "ext rot", "er"}},
      {"flexion", {"flexion", "flex", "fl", "f"}},
      {"extension", {"extension", "ext", "e"}},
      {"rotation", {"rotation", "rot", "r"}},
      {"abduction", {"abduction", "abd"}},
      {"adduction", {"adduction", "add"}},
      {"dorsiflexion", {"dorsiflexion", "df"}},
      {"plantarflexion", {"plantarflexion", "plantar flexion", "pf"}},
  }};
  return lists;
}

template <size_t N>
std::optional<std::string> lookUp(const std::array<AliasList, N>& lists, std::string_view text) {
  // The whole text has to equal an alias once its ends are trimmed and its case is lowered, so
  // "Ext Rot" finds "ext rot" and is not caught by "ext". Aliases must therefore be written in
  // lower case, or they can never match.
  const std::string word = asciiLower(trimJs(text));
  for (const AliasList& list : lists) {
    for (std::string_view alias : list.aliases) {
      if (word == alias) return std::string(list.canonical);
    }
  }
  return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr shortens the count when the text is shorter than the prefix, so a short or empty text
  // compares unequal instead of reading past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// Joins the non-empty parts with single spaces.
std::string joinParts(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// An absent field and an empty one look the same to callers. The view points into the optional's
// string, so the measure must outlive it.
std::string_view orEmpty(const std::optional<std::string>& field) {
  return field ? std::string_view(*field) : std::string_view();
}

}  // namespace

std::optional<std::string> canonicalRegion(std::string_view text) {
  return lookUp(regionAliases(), text);
}

std::optional<std::string> canonicalMotion(std::string_view text) {
  return lookUp(motionAliases(), text);
}

std::optional<std::string> canonicalSide(std::string_view text) {
  // Parentheses go before trimming, so that spaces inside them are trimmed too: "( Left )" becomes
  // " Left ", then "left", and gives "L".
  std::string without_parens;
  for (char c : text) {
    if (c != '(' && c != ')') without_parens += c;
  }
  const std::string side = asciiLower(trimJs(without_parens));
  if (side == "l" || side == "lt" || side == "left") return "L";
  if (side == "r" || side == "rt" || side == "right") return "R";
  if (side == "b" || side == "bil" || side == "bilat" || side == "bilateral" ||
      side == "bilaterally" || side == "both" || side == "right and left" ||
      side == "left and right") {
    return "B";
  }
  return std::nullopt;
}

// Unlike the other lookups, this one keeps a word it does not know, in lower case, and never
// returns nullopt; empty text gives an empty name. Prefixes are tested before the plural rule, so
// "Quads" returns "quadriceps" with its final "s" intact, while "Hip Flexors" becomes "hip
// flexor".
std::optional<std::string> canonicalMuscle(std::string_view text) {
  std::string muscle = asciiLower(trimJs(text));
  if (startsWith(muscle, "quad")) return "quadriceps";
  if (startsWith(muscle, "hamstring")) return "hamstrings";
  if (startsWith(muscle, "delt")) return "deltoid";
  if (startsWith(muscle, "glute")) return "gluteus medius";
  if (startsWith(muscle, "trap")) return "trapezius";
  // A plain plural loses its "s". The rule is blunt ("supraspinatus" becomes "supraspinatu"),
  // but keys line values up across visits, so it must never change once values are stored.
  if (!muscle.empty() && muscle.back() == 's') muscle.pop_back();
  return muscle;
}

// Meant for display and not for keys: "tricep" becomes "triceps" again, while "quadriceps" already
// ends in "s" and passes unchanged.
std::string muscleName(std::string_view canonical) {
  std::string name(canonical);
  // The key's form drops a final "s" that belongs to the word ("triceps", "supraspinatus").
  if (name.ends_with("cep") || name.ends_with("atu")) name += 's';
  return name;
}

std::string sideWord(std::string_view side) {
  if (side == "L") return "left";
  if (side == "R") return "right";
  if (side == "B") return "bilateral";
  return "";
}

// Only ASCII letters at the start of a word are raised; the other letters keep the case they came
// with.
std::string titleCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const bool at_boundary = i == 0 || !isAsciiWordChar(out[i - 1]);
    if (at_boundary && out[i] >= 'a' && out[i] <= 'z')
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

// Holds what was measured but not its value or unit, so repeated readings share a key. Empty parts
// leave no gap: a left quadriceps strength is the kind text followed by ".quadriceps.L". Changing
// the order of the parts would break matching with stored keys.
std::string measureKey(const Measure& measure) {
  std::string key;
  for (std::string_view part :
       {kindText(measure), orEmpty(measure.region), orEmpty(measure.motion),
        orEmpty(measure.muscle), orEmpty(measure.qualifier), orEmpty(measure.side)}) {
    if (part.empty()) continue;
    if (!key.empty()) key += '.';
    key += part;
  }
  return key;
}

std::string measureLabel(const Measure& m) {
  const std::string side = sideWord(orEmpty(m.side));
  switch (m.kind) {
    case MeasureKind::kRom:
      // The side stands between region and motion, as in "Lumbar Left Lateral Flexion"; strength
      // and girth put it first.
      return titleCase(joinParts({orEmpty(m.region), side, orEmpty(m.motion)}));
    case MeasureKind::kPain:
      // "current" is labelled like a score without a qualifier, although measureKey still keeps
      // the two apart.
      if (!m.qualifier || m.qualifier->empty() || *m.qualifier == "current") return "Pain";
      return "Pain (" + *m.qualifier + ")";
    case MeasureKind::kBp:
      return "Blood pressure";
    case MeasureKind::kHr:
      return "Heart rate";
    case MeasureKind::kRr:
      return "Respiratory rate";
    case MeasureKind::kSpo2:
      return "SpO2";
    case MeasureKind::kTemp:
      return "Temperature";
    case MeasureKind::kStrength:
      return titleCase(joinParts({side, muscleName(orEmpty(m.muscle)), "strength"}));
    case MeasureKind::kOdi:
      return "Oswestry (ODI)";
    case MeasureKind::kNdi:
      return "Neck Disability Index";
    case MeasureKind::kGirth:
      return titleCase(joinParts({side, orEmpty(m.region), "girth"}));
    case MeasureKind::kDistance:
      if (!m.qualifier || m.qualifier->empty()) return "Walking distance";
      return titleCase(*m.qualifier);
    case MeasureKind::kWeight:
      return "Weight";
    case MeasureKind::kOther:
      break;
  }
  // A kind this build does not know (a newer record) is shown by its own name.
  return m.otherKind;
}

// The kind is tested before the unit, so blood pressure, strength and pain ignore any stored unit.
std::string displayValue(const Measure& m) {
  const std::string value = formatNumber(m.value);
  if (m.kind == MeasureKind::kBp) {
    // A stored blood pressure without its diastolic value shows what it has rather than an
    // invented second number.
    return m.value2 ? value + "/" + formatNumber(*m.value2) : value;
  }
  // The grade text is preferred because it can carry a sign that a number cannot: "4+" shows as
  // "4+/5".
  if (m.kind == MeasureKind::kStrength) return (m.grade ? *m.grade : value) + "/5";
  if (m.kind == MeasureKind::kPain) return value + "/10";
  if (m.unit == "%") return value + "%";
  if (m.unit == "deg") return value + "°";
  if (!m.unit.empty()) return value + " " + m.unit;
  return value;
}

BetterDirection betterDirection(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::kRom:
    case MeasureKind::kStrength:
    case MeasureKind::kDistance:
      return BetterDirection::kUp;
    case MeasureKind::kPain:
    case MeasureKind::kOdi:
    case MeasureKind::kNdi:
    case MeasureKind::kGirth:
      return BetterDirection::kDown;
    // Kinds not listed above, including any added later, land here without a compile error and
    // count as having no better direction.
    default:
      return BetterDirection::kNone;
  }
}

}  // namespace quillon
