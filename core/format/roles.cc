/*
 * Sorts the text of clinical notes into section roles and finds the section of a template that a
 * role's content goes to. Headings and spoken lead-ins run down an ordered pattern list where the
 * first match decides, while sentences add up weighted cue matches, with a literal scan first to
 * spare regex runs. The resulting role is then looked up in the template, directly or through its
 * fallback list. Heading detection combines line shape, role names and the share of measured
 * values. The tables and compiled patterns are function-local statics, built on first use and only
 * read afterwards, so the functions can be called in any order.
 */
#include "core/format/roles.h"


#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/format/internal/role_cues.h"
#include "core/measures/extract.h"
#include "core/text/stats.h"

namespace quillon {

namespace {

// The views point at string literals, so an entry owns no text. The order of the fallbacks
// matters: sectionIndexForRole tries them front to back.
struct RoleInfo {
  std::string_view role;
  std::string_view label;
  std::vector<std::string_view> fallbacks;
};

// Built on the first call and not changed afterwards, which is what lets findRole hand out
// pointers into it and roleFallbacks a reference. Fallback names are compared by plain equality
// with section roles, so a misspelt one would silently be passed over.
const std::vector<RoleInfo>& roleTable() {
  static const std::vector<RoleInfo> table = {
      {"complaint", "Reason for visit", {"subjective", "assessment"}},
      {"subjective", "History / subjective", {"complaint", "assessment"}},
      {"vitals", "Vitals", {"objective", "subjective"}},
      {"objective", "Exam / objective", {"assessment", "subjective"}},
      {"treatment", "Treatment", {"plan", "objective", "assessment"}},
      {"assessment", "Assessment", {"plan", "objective"}},
      {"plan", "Plan", {"assessment", "treatment"}},
      {"hep", "Home program", {"plan", "treatment"}},
      {"goals", "Goals", {"plan", "assessment"}},
      {"other", "Other", {"assessment", "plan", "subjective"}},
  };
  return table;
}

// Exact, case-sensitive comparison: "plan" is found, "Plan" gives nullptr.
const RoleInfo* findRole(std::string_view role) {
  for (const RoleInfo& info : roleTable())
    if (info.role == role) return &info;
  return nullptr;
}

// Arrays of these are searched in order and the first match wins, so moving an entry can change
// the result for text that fits two patterns.
struct RolePattern {
  std::string_view role;
  Regex pattern;
};

// Unlike a RolePattern, each matching entry contributes. Array order settles only the order of the
// scores and, through that, ties; the position is also the number by which CueOpenings knows the
// pattern.
struct CuePattern {
  std::string_view role;
  double weight;
  Regex pattern;
};

// The literal openings of a cue pattern's alternatives, for a scan that tells which patterns
// can match a sentence at all: a pattern "\b(a|b|...)\b" matches only at a word start where one
// of its alternatives' openings stands ("report" for "reports?", "re" for "re-?eval\w*", "s"
// for "s\/p"), or a digit for an alternative that opens with "\d" ("\d[+-]?\/5"). A pattern
// with an alternative that opens with anything else is always run. The scan runs at word starts only, comparing ASCII letters case-insensitively;
// a sentence holding a character that caseless matching takes for an ASCII letter ("ſ", the
// Kelvin sign) runs every pattern.
class CueOpenings {
 public:
  // Takes the array by reference so that N is deduced and the flags get one slot per pattern. Only
  // copied openings and positions are kept, so mayMatch's result must be indexed by the same array
  // in the same order.
  template <size_t N>
  explicit CueOpenings(const CuePattern (&cues)[N]) : always_(N, false), on_digit_(N, false) {
    for (size_t i = 0; i < N; ++i) {
      const std::optional<std::vector<std::string>> openings = openingsOf(cues[i].pattern.source());
      // A pattern that cannot be reduced to openings is run for each sentence: slower, but no
      // match is lost.
      if (!openings) {
        always_[i] = true;
        continue;
      }
      for (const std::string& opening : *openings) {
        // The digit marker has to be taken out before the letter index below, where "0" minus "a"
        // would be negative and fall outside the 26 buckets.
        if (opening == kDigit) {
          on_digit_[i] = true;
          continue;
        }
        by_letter_[static_cast<size_t>(opening[0] - 'a')].push_back({opening, i});
      }
    }
  }

  // Per pattern: whether it may match `sentence`.
  std::vector<bool> mayMatch(std::string_view sentence) const {
    // The answer errs on one side only. "Restless" turns on the plan pattern through the opening
    // "re" although no plan cue matches it, which costs one regex run; a wrong false would lose a
    // score.
    std::vector<bool> may = always_;
    // The UTF-8 bytes of the two characters named above. The byte comparison below cannot pair
    // them with "s" or "k", so the scan gives up and lets each pattern run.
    if (sentence.find("\xC5\xBF") != std::string_view::npos ||
        sentence.find("\xE2\x84\xAA") != std::string_view::npos) {
      may.assign(may.size(), true);
      return may;
    }
    for (size_t p = 0; p < sentence.size(); ++p) {
      const char c = asciiLower(sentence[p]);
      // A cue pattern begins with a word boundary, so a letter or digit in the middle of a word
      // cannot start a match: the "rom" in "from" is passed over.
      if (p > 0 && isAsciiWordChar(sentence[p - 1])) continue;
      if (isAsciiDigit(c)) {
        for (size_t i = 0; i < may.size(); ++i) may[i] = may[i] || on_digit_[i];
        continue;
      }
      if (c < 'a' || c > 'z') continue;
      for (const Opening& o : by_letter_[static_cast<size_t>(c - 'a')]) {
        // The length check keeps the comparison below inside the sentence; patterns already
        // switched on need no second look.
        if (may[o.cue] || sentence.size() - p < o.text.size()) continue;
        bool same = true;
        // Starts at 1 because the bucket has already settled the first letter.
        for (size_t k = 1; k < o.text.size() && same; ++k) same = asciiLower(sentence[p + k]) == o.text[k];
        if (same) may[o.cue] = true;
      }
    }
    return may;
  }

 private:
  struct Opening {
    std::string text;
    size_t cue;
  };

  // The openings of "\b(alt|alt|...)\b", or nothing when some alternative opens with
  // anything but a letter.
  static std::optional<std::vector<std::string>> openingsOf(std::string_view pattern) {
    // Cuts three characters from each end, the boundary and the bracket. Another shape has no list
    // of alternatives to read, so the pattern stays unfiltered.
    if (!pattern.starts_with("\\b(") || !pattern.ends_with(")\\b")) return std::nullopt;
    const std::string_view body = pattern.substr(3, pattern.size() - 6);
    std::vector<std::string> openings;
    int depth = 0;
    bool in_class = false;
    bool at_start = true;  // at the start of a top-level alternative
    std::string opening;
    // True while characters still belong to the fixed start of the current alternative. Once false
    // it stays so until the next top-level bar, and the rest is only parsed for its structure.
    bool taking = true;
    // An empty opening means the alternative gives no literal to look for. The whole pattern then
    // has to go unfiltered, since leaving out just that alternative would lose its matches.
    const auto finish = [&]() -> bool {
      if (opening.empty()) return false;
      openings.push_back(opening);
      return true;
    };
    for (size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (c == '\\') {
        if (at_start && i + 1 < body.size() && body[i + 1] == 'd') opening.push_back(kDigit[0]);
        taking = false;
        // Steps over the escaped character so that it is not read as syntax or as a letter: in
        // "s\/p" the opening ends at "s".
        ++i;
        at_start = false;
        continue;
      }
      // Brackets, bars and quantifier signs inside a character class are plain characters, so they
      // must not touch the depth or split an alternative.
      if (in_class) {
        if (c == ']') in_class = false;
        continue;
      }
      if (c == '[') {
        in_class = true;
        taking = false;
      } else if (c == '(') {
        // Depth keeps the bar in "presents? (?:with|for)" from ending the alternative. The opening
        // stops at the group, because its branches differ and it may be optional.
        ++depth;
        taking = false;
      } else if (c == ')') {
        --depth;
      } else if (c == '|' && depth == 0) {
        if (!finish()) return std::nullopt;
        opening.clear();
        taking = true;
        at_start = true;
        continue;
      } else if (c == '?' || c == '*' || c == '{') {
        // The character before is optional: the opening ends before it.
        if (taking && !opening.empty()) opening.pop_back();
        // Nothing after an optional character may be added. "re-?eval" would otherwise give
        // "reeval" and miss "re-eval"; stopping at "re" covers both spellings.
        taking = false;
      } else if (c == '+' || c == '.' || c == '^' || c == '$') {
        taking = false;
      } else if (taking && ((c >= 'a' && c <= 'z') || c == ' ' || c == '-' || c == '\'')) {
        // mayMatch looks up openings by their first letter, so one that begins with a space,
        // hyphen or apostrophe could not be found there.
        if (at_start && !(c >= 'a' && c <= 'z')) return std::nullopt;
        opening += c;
      } else {
        taking = false;
      }
      at_start = false;
    }
    // The last alternative has no bar after it, so it is closed here.
    if (!finish()) return std::nullopt;
    return openings;
  }

  // The opening of an alternative that starts with a digit.
  static constexpr std::string_view kDigit = "0";

  // Patterns without usable openings; mayMatch starts from a copy of these flags.
  std::vector<bool> always_;
  std::vector<bool> on_digit_;
  // Openings grouped by first letter, so each word start is compared only with the few that could
  // fit. One pattern can appear in many buckets.
  std::array<std::vector<Opening>, 26> by_letter_;
};

}  // namespace

bool isSectionRole(std::string_view role) { return findRole(role) != nullptr; }

std::string_view roleLabel(std::string_view role) {
  const RoleInfo* info = findRole(role);
  return info ? info->label : std::string_view();
}

const std::vector<std::string_view>& roleFallbacks(std::string_view role) {
  // A static empty list, so the returned reference stays valid for an unknown role too.
  static const std::vector<std::string_view> none;
  const RoleInfo* info = findRole(role);
  return info ? info->fallbacks : none;
}

std::optional<std::string> headingRole(std::string_view heading) {
  // The table's order decides between overlapping names: "Treatment plan" is treatment,
  // "Home exercise plan" is hep, "Chief complaint / history" is complaint.
  static const RolePattern patterns[] = {
      {"complaint", Regex(R"(\b(chief complaint|reason for (?:the )?(?:visit|encounter)|presenting (?:complaint|problem)|^cc$|^cc\b|purpose of visit|referral reason)\b)", "i")},
      {"vitals", Regex(R"(\b(vital|vitals|vital signs)\b)", "i")},
      {"hep", Regex(R"(\b(home exercise|home program|hep\b|home instructions|patient instructions|self[- ]care)\b)", "i")},
      {"goals", Regex(R"(\b(goals?|stg|ltg)\b)", "i")},
      {"treatment", Regex(R"(\b(treatment|procedures?|interventions?|rendered|services|modalities|therapy (?:provided|performed)|adjustments?|manipulation|cmt|tx\b)\b)", "i")},
      {"subjective", Regex(R"(\b(subjective|history|hpi|interval|patient report|^s$|^s:|complaints?|symptoms|since last visit)\b)", "i")},
      {"objective", Regex(R"(\b(objective|exam|examination|findings|physical|observation|palpation|range of motion|rom|measurements?|outcome measures?|neuro|orthopedic tests?|^o$|^o:)\b)", "i")},
      {"assessment", Regex(R"(\b(assessment|impression|diagnos[ie]s|dx|clinical impression|progress|prognosis|^a$|^a:)\b)", "i")},
      {"plan", Regex(R"(\b(plan|recommendations?|follow[- ]?up|disposition|next visit|^p$|^p:|orders?|referrals?)\b)", "i")},
  };
  std::string_view text = trimJs(heading);
  while (!text.empty() && (text.back() == '.' || text.back() == ':')) text.remove_suffix(1);
  // The second trim matters for the one-letter headings: "S :" loses its colon, then the space,
  // and only the bare "s" fits "^s$".
  const std::string normalised = asciiLower(trimJs(text));
  // First match wins. "Referral reason" also fits the plan pattern through "referral", but
  // complaint stands earlier.
  for (const RolePattern& p : patterns)
    if (p.pattern.test(normalised)) return std::string(p.role);
  return std::nullopt;
}

// A role's score is its number of cue matches times its weight: "Strength and sensation intact"
// has three objective cues, so 3 × 1.2 = 3.6. The prefilter flag is meant to change only how many
// regexes run. That holds as long as mayMatch leaves out no pattern that could match.
std::vector<RoleScore> sentenceRoleScores(std::string_view sentence, bool prefilter) {
  static const CuePattern cues[] = {
      {"complaint", 3, Regex(R"(\b(follow[- ]?up for|here for|presents? (?:with|for|today with|today for)|chief complaint|reason for (?:the )?visit|coming in for|new patient|initial (?:visit|evaluation|exam) for|returns? (?:today )?for|seen today for)\b)", "i")},
      {"subjective", 1, Regex(R"(\b(reports?|reported|states?|stated|says|said|feels?|felt|complain\w*|denies|notes? (?:that|some|mild|more|less)|sleep\w*|worse|flare\w*|aggravat\w*|reliev\w*|mornings?|stiff\w*|numb\w*|tingl\w*|radiat\w*|driving|sitting|standing|lifting|bending|able to|unable|difficulty|since (?:the )?last|this week|over the weekend|medication|ibuprofen|tylenol|history of|hx of|work(?:ing)? at|his job|her job|about the same|a little better|much better|somewhat better)\b)", "i")},
      {"objective", 1.2, Regex(R"(\b(on exam|side[- ]?bend\w*|exam\w*|palpat\w*|tender\w*|hypertonic\w*|spasms?|trigger points?|range of motion|rom\b|degrees|positive|negative|spurling\w*|slr|straight leg|kemp\w*|foraminal|compression test|distraction test|reflex\w*|dtrs?|sensation|dermatom\w*|myotom\w*|strength|\d[+-]?\/5|posture|observ\w*|inspection|swelling|edema|fixations?|subluxat\w*|restricted|restrictions?|guarding|antalgic|special tests?|intact|symmetric|wnl|within normal limits|gait)\b)", "i")},
      {"vitals", 2, Regex(R"(\b(blood pressure|bp\b|heart rate|pulse|respirat\w*|spo2|o2 sat|oxygen saturation|temperature|temp\b|weight|height|bmi)\b)", "i")},
      {"treatment", 1.5, Regex(R"(\b(adjust\w*|manipulat\w*|cmt|diversified|activator|thompson|gonstead|drop table|flexion[- ]distraction|mobiliz\w*|e-?stim|electric\w* stim\w*|ifc|tens\b|ultrasound|moist heat|hot packs?|cold packs?|ice\b|cryo\w*|traction|massage|soft tissue|myofascial release|iastm|graston|kinesio\w*|taping|dry needl\w*|ther(?:apeutic)? ex\w*|ther ex|neuromuscular re-?ed\w*|nmr\b|manual therapy|performed|administered|applied|treated|treatment today|today we|instructed in|educated|trained|minutes of)\b)", "i")},
      {"assessment", 1.3, Regex(R"(\b(assessment|impression|diagnos\w*|dx\b|consistent with|suggestive of|likely|improving|progressing|plateau\w*|responding|response to (?:care|treatment)|prognosis|sprain|strain|radiculopathy|stenosis|disc\b|herniat\w*|syndrome|dysfunction|tendin\w*|bursitis|myofascial|segmental|status post|s\/p|good candidate|slowly|steadily)\b)", "i")},
      {"plan", 1.4, Regex(R"(\b(plan\b|continue|return|follow[- ]?up (?:in|next)|next visit|re-?eval\w*|re-?exam\w*|reassess\w*|schedul\w*|times (?:a|per) week|x\/wk|refer\w*|order\w*|mri\b|x-?rays?|imaging|discharge|prn\b|as needed|will (?:continue|progress|add|see|reassess|recheck|follow)|see (?:him|her|them) back|next week|in \d+ weeks?)\b)", "i")},
      {"hep", 1.6, Regex(R"(\b(home exercises?|hep\b|home program|at home|sets? of|reps\b|repetitions|times a day|per day|daily|chin tucks?|bridges?|cat[- ]cow|mckenzie|stretch(?:es|ing)? (?:at home|daily))\b)", "i")},
      {"goals", 2, Regex(R"(\b(goals?\b|short[- ]term|long[- ]term|stg|ltg)\b)", "i")},
  };
  // Must stand after the cue array, whose pattern sources it reads when it is built. Static, so
  // the patterns are parsed once and not per sentence.
  static const CueOpenings openings(cues);
  const std::vector<bool> may_match = prefilter ? openings.mayMatch(sentence)
                                                : std::vector<bool>(std::size(cues), true);
  std::vector<RoleScore> scores;
  for (size_t i = 0; i < std::size(cues); ++i) {
    const CuePattern& cue = cues[i];
    if (!may_match[i]) continue;
    size_t count = 0;
    cue.pattern.forEachMatch(sentence, [&count](const Match&) {
      ++count;
      return true;
    });
    // Roles without a match get no entry, so an empty result means that no cue was found.
    if (count > 0) scores.push_back({std::string(cue.role), static_cast<double>(count) * cue.weight});
  }
  return scores;
}

std::vector<RoleScore> sentenceRoleScores(std::string_view sentence) {
  return sentenceRoleScores(sentence, true);
}

// The strict comparison keeps the earlier entry on a tie: "Goals: sitting and standing" scores
// subjective 2 × 1 and goals 1 × 2, and subjective wins. Scores in the list are above zero, so the
// fallback survives only when the list is empty.
RoleScore bestSentenceRole(std::string_view sentence, std::string_view fallback) {
  RoleScore best{std::string(fallback), 0};
  for (RoleScore& score : sentenceRoleScores(sentence))
    if (score.score > best.score) best = std::move(score);
  return best;
}

std::optional<SpokenLeadIn> spokenLeadIn(std::string_view sentence) {
  static const RolePattern patterns[] = {
      {"complaint", Regex(R"(^(?:chief complaint|reason for (?:the )?visit|cc)\b[\s,:.-]*)", "i")},
      {"subjective", Regex(R"(^(?:subjective(?:ly)?|history|interval history|hpi)\b[\s,:.-]*)", "i")},
      {"vitals", Regex(R"(^(?:vitals?|vital signs)\b[\s,:.-]*(?:are|were)?\s*)", "i")},
      {"objective", Regex(R"(^(?:objective(?:ly)?|on exam(?:ination)?|exam(?:ination)?(?: today)?(?: shows| reveals)?|physical exam|findings)\b[\s,:.-]*)", "i")},
      {"treatment", Regex(R"(^(?:treatment(?: today)?|today(?:'s)? treatment|procedures?(?: today)?|today we (?:did|performed)|we did)\b[\s,:.-]*)", "i")},
      {"assessment", Regex(R"(^(?:assessment|impression|diagnosis)\b[\s,:.-]*)", "i")},
      {"plan", Regex(R"(^(?:plan(?: is| will be)?|the plan is|recommendations?)\b[\s,:.-]*)", "i")},
      {"hep", Regex(R"(^(?:home exercises?|home program|hep)\b[\s,:.-]*)", "i")},
      {"goals", Regex(R"(^(?:goals?)\b[\s,:.-]*)", "i")},
  };
  // A lead-in that is really the sentence's own subject keeps the sentence whole: "Plan to
  // continue care", "Treatment was well tolerated", "Home exercises reviewed" (a verb straight
  // after it, with no comma or colon between).
  static const Regex starts_with_to(R"(^to\b)", "i");
  static const Regex starts_with_was_or_is(R"(^(?:was|is)\b)", "i");
  // The "ed" branch takes in past tenses such as "reviewed" without listing them, and with them
  // other words that end in "ed".
  static const Regex starts_with_verb(
      R"(^(?:was|were|is|are|has|have|had|will|remains?|continues?|[a-z]+ed)\b)", "i");

  const std::string_view text = trimJs(sentence);
  for (const RolePattern& p : patterns) {
    const std::optional<Match> m = p.pattern.exec(text);
    if (!m || m->length() == 0) continue;
    // The match also covers the punctuation and spaces after the lead-in, so "On exam, tender at
    // C5" leaves "tender at C5".
    const std::string_view rest = trimJs(text.substr(m->end()));
    // The lead-in phrases themselves contain none of these characters, so finding one means that
    // punctuation followed the phrase.
    const bool separated = m->str().find_first_of(",:.-") != std::string_view::npos;
    // Punctuation overrides only the general verb test: "Assessment: improved" gives "improved",
    // while "Plan: to continue care" stays whole because the plan and treatment tests ignore the
    // separator.
    const bool keep_whole = (p.role == "plan" && starts_with_to.test(rest)) ||
                            (p.role == "treatment" && starts_with_was_or_is.test(rest)) ||
                            (!separated && starts_with_verb.test(rest));
    return SpokenLeadIn{std::string(p.role), std::string(keep_whole ? text : rest)};
  }
  return std::nullopt;
}

// With sections subjective, objective, assessment and plan, "vitals" goes to index 1 through its
// first fallback and "hep" to index 3.
std::optional<size_t> sectionIndexForRole(std::string_view role, const Template& tmpl) {
  const auto& sections = tmpl.sections;
  if (sections.empty()) return std::nullopt;
  auto first_with = [&sections](std::string_view r) -> std::optional<size_t> {
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].role == r) return i;
    return std::nullopt;
  };
  if (auto i = first_with(role)) return i;
  // Only the role's own list is tried; a fallback's fallbacks are not followed. "goals" in a
  // template with just treatment and other sections ends up in the last one, although "plan"
  // itself would fall back to treatment.
  for (std::string_view fallback : roleFallbacks(role))
    if (auto i = first_with(fallback)) return i;
  return sections.size() - 1;
}

// The pointer is good only while the template lives and its section list is not resized.
const TemplateSection* sectionForRole(std::string_view role, const Template& tmpl) {
  const std::optional<size_t> index = sectionIndexForRole(role, tmpl);
  return index ? &tmpl.sections[*index] : nullptr;
}

namespace {

// Offset past a leading run of "#" and the whitespace after it.
size_t skipHashes(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == '#') ++pos;
  // Without a "#" the offset is 0, so leading whitespace is left in place. No space is needed
  // after the marks: "#PLAN" gives 1.
  return pos == 0 ? 0 : skipJsSpaces(text, pos);
}

}  // namespace

std::string headingKey(std::string_view heading) {
  static const Regex number(R"(^(?:\d{1,2}[.)]|[ivx]{1,4}[.)]|[a-h][.)])\s+)");
  static const Regex trailing(R"([:.]+\s*$)");
  // Lowering comes first because the numbering pattern knows only small letters. The text view
  // below points into this string, so it has to live until the key is built.
  const std::string lower = asciiLower(heading);
  std::string_view text = lower;
  text.remove_prefix(skipHashes(text));
  if (const std::optional<Match> m = number.exec(text)) text.remove_prefix(m->end());
  if (const std::optional<Match> m = trailing.exec(text)) text = text.substr(0, m->start());
  // Runs of anything but a–z, 0–9, "/", "&" become one space; whitespace collapses; trimmed.
  std::string key;
  // A gap is only remembered here and written before the next kept character, so the key cannot
  // begin or end with a space. "## 2) Plan & Goals:" becomes "plan & goals".
  bool gap = false;
  for (char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '&';
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !key.empty()) key += ' ';
    gap = false;
    key += c;
  }
  return key;
}

std::string headingText(std::string_view heading) {
  static const Regex number(R"(^\s*(?:\d{1,2}[.)]|[IVX]{1,4}[.)]|[A-H][.)])\s+)");
  std::string_view text = heading;
  text.remove_prefix(skipHashes(text));
  if (const std::optional<Match> m = number.exec(text)) text.remove_prefix(m->end());
  // A trailing colon with the whitespace around it.
  const size_t end = trimJsEnd(text).size();
  // Removes a single colon, so "PLAN :" becomes "PLAN" but "PLAN::" keeps one.
  if (end > 0 && text[end - 1] == ':') text = trimJsEnd(text.substr(0, end - 1));
  return std::string(trimJs(text));
}

// One lower-case letter settles it as false. The minimum of two means that a lone "S" or "A" does
// not count as capitals, while "ROM 60" does.
bool isAllCaps(std::string_view text) {
  size_t letters = 0;
  for (char c : text) {
    if (!isAsciiLetter(c)) continue;
    if (c >= 'a' && c <= 'z') return false;
    ++letters;
  }
  return letters >= 2;
}

bool isMostlyMeasures(std::string_view text) {
  // Every measured value is written with digits; most lines of a note have none, and the
  // extractor is the costly part of inspecting a line.
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const std::vector<Measure> measures = extractMeasures(text);
  if (measures.empty()) return false;
  size_t measured = 0;
  // Counted in code points, like the length below, so a multi-byte sign such as "°" weighs the
  // same on both sides of the ratio.
  for (const Measure& m : measures) measured += codePointCount(m.raw);
  // The bullet in front of a value line is layout, not text.
  size_t begin = 0;
  while (begin < text.size()) {
    if (size_t n = jsSpaceLengthAt(text, begin)) {
      begin += n;
    } else if (text[begin] == '-' || text[begin] == '*') {
      ++begin;
    } else if (text.substr(begin).starts_with("\u2022")) {
      // The bullet takes three bytes in UTF-8.
      begin += 3;
    } else {
      break;
    }
  }
  const size_t length = std::max<size_t>(1, codePointCount(text.substr(begin)));
  // Strictly more than the limit: 10 measured characters out of 20 pass at 0.5, while 9 out of 20
  // give exactly 0.45 and do not.
  return static_cast<double>(measured) / static_cast<double>(length) > 0.45;
}

const Regex& bulletMarkerPattern() {
  // Whitespace is required after the marker, so "-5 degrees" and "1.5 miles" are not taken for
  // list items.
  static const Regex re(R"(^\s*([-•*·–▪◦►]|\d{1,2}[.)](?=\s))\s+)");
  return re;
}

const Regex& numberedLinePattern() {
  // Roman numerals use only I, V and X and the letters stop at H, so no marker fits both groups.
  // The lazy last group leaves trailing whitespace out of the text.
  static const Regex re(R"(^\s*(?:(\d{1,2})([.)])|([IVX]{1,4})[.)]|([A-H])[.)])\s+(.+?)\s*$)");
  return re;
}

const Regex& inlineLabelPattern() {
  // Whitespace and some text must follow the colon, so "PLAN:" alone and "10:30" do not match.
  // Numbering in front is accepted but stays outside the label.
  static const Regex re(R"(^\s*(?:(?:\d{1,2}[.)]|[IVX]{1,4}[.)])\s+)?([A-Za-z][A-Za-z /&()'-]{1,48}?)\s*:\s+(\S.*)$)");
  return re;
}

bool isHeaderFieldLabel(std::string_view label) {
  // Anchored at both ends, so "Patient" is a field label but "Patient report" is not.
  static const Regex re(R"(^(patient(?: name)?|name|pt(?: name)?|dob|d\.o\.b\.?|date of birth|date(?: of service)?|dos|visit(?: date| #| no\.?| number)?|provider|clinician|physician|therapist|doctor|treating (?:provider|clinician)|mrn|acct|account|insurance|age|sex|gender|referring(?: physician| provider)?|location|clinic|case(?: #)?|claim(?: #)?|time(?: in| out)?|practice)$)", "i");
  return re.test(trimJs(label));
}

std::vector<HeadingCandidate> findHeadingCandidates(const std::vector<ExtractedLine>& lines) {
  static const Regex marked_by_hashes(R"(^#{1,6}\s)");
  static const Regex sentence_end(R"([.!?]$)");
  std::vector<HeadingCandidate> candidates;

  // Shared by both inline cases below. The strings are copied, so candidates do not depend on the
  // lines afterwards; a heading-styled line does not make an inline label strong, only bold or
  // capitals do.
  auto inlineCandidate = [&candidates](size_t index, std::string_view raw, const Match& label_match,
                                        const ExtractedLine& line) {
    const std::string_view label = label_match.group(1);
    candidates.push_back({.line = index,
                          .key = headingKey(label),
                          .raw = std::string(raw),
                          .inlineBody = std::string(label_match.group(2)),
                          .own = false,
                          .strong = isAllCaps(label) || line.hint == LineHint::kBold});
  };

  for (size_t index = 0; index < lines.size(); ++index) {
    const ExtractedLine& line = lines[index];
    const std::string_view text = trimJs(line.text);
    if (text.empty()) continue;
    const std::optional<Match> numbered = numberedLinePattern().exec(text);
    // "1. PLAN" fits the bullet pattern as well, so numbered lines are let through here and judged
    // by their wording further down.
    if (!numbered && bulletMarkerPattern().test(text)) continue;

    // A known section name used as a label: "ASSESSMENT: Improving, responding to care."
    const std::optional<Match> label_match = inlineLabelPattern().exec(text);
    if (label_match) {
      const std::string_view label = label_match->group(1);
      if (wordCount(label) <= 4 && !isHeaderFieldLabel(label) && headingRole(label) &&
          !isMostlyMeasures(std::string(label) + ": x")) {
        inlineCandidate(index, text, *label_match, line);
        continue;
      }
    }

    // Applied only after the known-label case, whose line may carry a whole paragraph behind the
    // label.
    if (codePointCount(text) > 90) continue;

    const std::string display = headingText(text);
    const size_t words = wordCount(display);
    const bool marked = line.hint == LineHint::kHeading || line.hint == LineHint::kBold ||
                        marked_by_hashes.test(text);
    const bool all_caps = isAllCaps(display);
    // Tells a numbered heading from a numbered list item: "1. Home exercises" passes, "1. Ice the
    // neck daily." fails on its full stop.
    const bool short_numbered = numbered && words <= 5 && !sentence_end.test(text);
    const bool own_heading = words <= 7 && (all_caps || text.ends_with(':') || marked || short_numbered);
    // A label that names no role is still reported, as in "Gym routine: three sets", since
    // clinicians use headings of their own. Field labels stay out.
    const bool any_label = !own_heading && label_match && wordCount(label_match->group(1)) <= 5 &&
                           !isHeaderFieldLabel(label_match->group(1));
    // A line of values ("C-rot (L): 60 deg") is never a heading. Asked last: the extractor is
    // the costly part, and most lines are no heading anyway.
    if (!(own_heading || any_label) || isMostlyMeasures(text)) continue;

    if (own_heading) {
      // A line that qualifies only by its colon or its number is reported with strong false:
      // "Plan:" is weak, "PLAN:" strong.
      candidates.push_back({.line = index,
                            .key = headingKey(text),
                            .raw = std::string(text),
                            .inlineBody = std::nullopt,
                            .own = true,
                            .strong = marked || all_caps});
    } else {
      inlineCandidate(index, text, *label_match, line);
    }
  }
  return candidates;
}

}  // namespace quillon
