/*
 * Builds the next-visit suggestion from the visits on record. suggestPlan sorts the visits, turns
 * their measures into series, and reads frequency, duration, re-evaluation and home program out of
 * the latest non-empty plan text with patterns. The add functions then append to one shared
 * PlanSuggestion, so the order of the calls is the order the lines are read in. Sorted visits are
 * pointers into the caller's vector, which must stay unchanged while they are in use.
 */
#include "core/trends/plan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/common/dates.h"
#include "core/common/json.h"
#include "core/common/regex.h"
#include "core/text/review.h"
#include "core/trends/series.h"

namespace quillon {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The number of the first group of `match` that took part, as JavaScript's parseInt reads a
// run of digits (correctly rounded beyond 2^53).
std::optional<double> firstGroupNumber(const Match& match) {
  // The patterns put the number in a different group for each wording, and only the alternative
  // that matched has its group set. The copy to std::string gives strtod the terminating null it
  // needs.
  for (int i = 1; i <= match.groupCount(); ++i) {
    if (match.matched(i)) return std::strtod(std::string(match.group(i)).c_str(), nullptr);
  }
  return std::nullopt;
}

// A visits-per-week or weeks figure of 0 says nothing about the plan of care.
std::optional<double> positive(std::optional<double> number) {
  // Dropping 0 here also keeps addVisitCount from working with a course of no visits.
  if (number && *number == 0) return std::nullopt;
  return number;
}

// "3x/wk" fills group 1, "3 times a week" or "3x per week" group 2, and "3x weekly" group 3. The
// leftmost match in the text is used.
std::optional<double> visitsPerWeek(std::string_view planText) {
  static const Regex kFrequencyPattern(
      R"((\d+)\s*x\s*\/\s*(?:wk|week)|(\d+)\s*(?:times|x)\s*(?:a|per)\s*week|(\d+)x weekly)", "i");
  const auto match = kFrequencyPattern.exec(planText);
  return match ? positive(firstGroupNumber(*match)) : std::nullopt;
}

// In "2x/wk x 6 weeks" the first "x" is followed by "/", not a number, so the match falls on "x 6
// weeks" and gives 6.
std::optional<double> planWeeks(std::string_view planText) {
  static const Regex kDurationPattern(R"(x\s*(\d+)\s*(?:wks?|weeks)|for\s*(\d+)\s*weeks)", "i");
  const auto match = kDurationPattern.exec(planText);
  return match ? positive(firstGroupNumber(*match)) : std::nullopt;
}

// The interval counts weeks when inWeeks is true and visits otherwise.
struct Reevaluation {
  double interval = 0;
  bool inWeeks = false;
};

// "Re-evaluation in 4 weeks" gives 4 with inWeeks true, "re-eval at 10 visits" gives 10 with it
// false. Unlike the frequency and duration, an interval of 0 is kept.
std::optional<Reevaluation> reevaluation(std::string_view planText) {
  static const Regex kReevalPattern(R"(re-?eval\w*\s*(?:in|at)?\s*(\d+)\s*(wks?|weeks|visits?))",
                                    "i");
  static const Regex kWeekUnit(R"(wk|week)", "i");
  const auto match = kReevalPattern.exec(planText);
  if (!match) return std::nullopt;
  // Neither group is optional, so both are set whenever the pattern matches.
  return Reevaluation{std::strtod(std::string(match->group(1)).c_str(), nullptr),
                      kWeekUnit.test(match->group(2))};
}

// The plan sentence about the home program, without its "HEP reviewed:" lead and final period.
std::optional<std::string> homeProgram(std::string_view planText) {
  // The lookbehind leaves the period with its sentence and matches only the space after it. A line
  // break with no period before it does not split.
  static const Regex kSentenceBreak(R"((?<=\.)\s+)");
  static const Regex kHomeProgram(R"(\bHEP\b|home (?:exercise|program))", "i");
  static const Regex kHomeProgramLead(R"(^HEP\s*(?:reviewed)?:?\s*)", "i");
  std::optional<std::string> found;
  size_t sentenceStart = 0;
  // Returns true while the search should go on, and false once a sentence about the home program
  // has been stored, so the first such sentence wins.
  auto consider = [&](std::string_view sentence) {
    if (!kHomeProgram.test(sentence)) return true;
    std::string text = kHomeProgramLead.replace(sentence, "", false);
    // The caller puts its own period after the text, so "HEP reviewed: heel slides daily." is
    // stored as "heel slides daily".
    if (!text.empty() && text.back() == '.') text.pop_back();
    found = std::move(text);
    return false;
  };
  bool searching = true;
  kSentenceBreak.forEachMatch(planText, [&](const Match& match) {
    searching = consider(planText.substr(sentenceStart, match.start() - sentenceStart));
    sentenceStart = match.end();
    return searching;
  });
  // The last sentence has no break after it, and a text without breaks is one sentence, so the
  // remainder needs its own look.
  if (searching) consider(planText.substr(sentenceStart));
  return found;
}

// The comparison ignores ASCII case, and the label keeps its own case in what remains. The suffix
// begins with a space, so a label that is just "Strength" is too short to match and is returned
// whole.
std::string withoutTrailingStrength(const std::string& label) {
  static constexpr std::string_view kSuffix = " strength";
  if (label.size() < kSuffix.size()) return label;
  const std::string_view tail = std::string_view(label).substr(label.size() - kSuffix.size());
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != kSuffix[i]) return label;
  }
  return label.substr(0, label.size() - kSuffix.size());
}

// The visits by date, then visit number.
std::vector<const PlanInputVisit*> inVisitOrder(const std::vector<PlanInputVisit>& visits) {
  std::vector<const PlanInputVisit*> ordered;
  ordered.reserve(visits.size());
  for (const PlanInputVisit& visit : visits) ordered.push_back(&visit);
  // Dates are "YYYY-MM-DD", so comparing them as text puts them in calendar order. A visit without
  // a number counts as 0 and comes before the numbered visits of that day; full ties keep the
  // order of the input.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const PlanInputVisit* a, const PlanInputVisit* b) {
                     if (a->date != b->date) return a->date < b->date;
                     return a->visitNumber.value_or(0) < b->visitNumber.value_or(0);
                   });
  return ordered;
}

std::vector<MeasureSeries> seriesOf(const std::vector<const PlanInputVisit*>& ordered) {
  std::vector<SeriesVisitView> views;
  views.reserve(ordered.size());
  for (const PlanInputVisit* visit : ordered) {
    // A missing number becomes 0 here as in inVisitOrder, so the sort inside buildSeries agrees
    // with this one. The views point into the visits and copy nothing.
    views.push_back({&visit->id, &visit->date, visit->visitNumber.value_or(0), &visit->measures});
  }
  return buildSeries(views);
}

// The tracked values (vitals aside) that improved, worsened or levelled off, described.
struct Course {
  std::vector<std::string> improved, worsened, levelled;
};

// The first and last points decide improved or worsened; only a series that is neither is tested
// for levelling off. A value lands in one list at most, and may land in none: pain of 5, 8, 6, 5
// shows no overall change, yet its last three points differ by 3.
Course courseOf(const std::vector<MeasureSeries>& series) {
  Course course;
  for (const MeasureSeries& s : series) {
    if (s.points.size() < 2 || isVitalKind(s.kind)) continue;
    const SeriesPoint& first = s.points.front();
    const SeriesPoint& last = s.points.back();
    const Change change = classifyChange(s.kind, first.value, last.value);
    const std::string description = s.label + " " + first.display + " to " + last.display;
    if (change.meaningful && change.dir == ChangeDirection::kBetter) {
      course.improved.push_back(description);
    } else if (change.meaningful && change.dir == ChangeDirection::kWorse) {
      course.worsened.push_back(description);
    } else if (s.points.size() >= 3) {
      const size_t n = s.points.size();
      // The third point from the end is compared with the last. Pain of 6, 5, 5 moves by 1, under
      // its margin of 2, so it is listed as levelled with all three readings.
      if (!classifyChange(s.kind, s.points[n - 3].value, last.value).meaningful) {
        course.levelled.push_back(s.label + " (" + s.points[n - 3].display + ", " +
                                  s.points[n - 2].display + ", " + last.display + ")");
      }
    }
  }
  return course;
}

// The latest visit whose note has a plan, or none.
const PlanInputVisit* latestPlanVisit(const std::vector<const PlanInputVisit*>& ordered) {
  // Visits without plan text are passed over, so the plan in force may come from a visit earlier
  // than the latest one.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    if ((*it)->planText && !(*it)->planText->empty()) return *it;
  }
  return nullptr;
}

// The first line: reassess, continue, or reconsider a plateau.
void addDirection(PlanSuggestion& plan, const Course& course, std::optional<double> perWeek,
                  size_t visitCount) {
  const std::string at = perWeek ? " at " + formatNumber(*perWeek) + "x/wk" : "";
  // The order of the tests sets the priority. One worsened value outranks any improvement, and one
  // levelled value is enough to replace the advice to continue, even when others improved.
  if (!course.worsened.empty()) {
    plan.lines.push_back("Reassess before treating: " + join(course.worsened, "; ") +
                         ". Consider changing the approach or re-examining.");
    plan.basis.push_back(
        "A tracked value moved the wrong way by more than a meaningful-change margin.");
  } else if (!course.improved.empty() && course.levelled.empty()) {
    plan.lines.push_back("Continue the current plan" + at +
                         ". Progress the home program as tolerated.");
    plan.basis.push_back("Meaningful improvement: " + join(course.improved, "; ") + ".");
  } else if (!course.levelled.empty()) {
    plan.lines.push_back("Progress has levelled off: " + join(course.levelled, "; ") +
                         ". Consider a re-evaluation or a change in approach.");
    plan.basis.push_back("Three visits in a row without a meaningful change.");
  } else {
    plan.lines.push_back("Continue the current plan" + at + ".");
    // A single visit gives no series two points, so it ends up in this branch and needs its own
    // reason.
    plan.basis.push_back(visitCount == 1 ? "Only one visit on record, so there is no trend yet."
                                         : "No meaningful change either way yet.");
  }
}

// When the re-evaluation the last plan set is due.
void addReevaluation(PlanSuggestion& plan, const Reevaluation& reeval,
                     const PlanInputVisit& planVisit, const DateFormatter& formatDate) {
  const std::string setOn = formatDate(planVisit.date);
  const std::string interval = formatNumber(reeval.interval);
  // Four weeks become 28 days after the plan visit. The limit is tested on the double, before the
  // cast, because converting a double too large for int64_t is undefined.
  if (reeval.inWeeks) {
    // An interval too long to land on a writable date gives no due date rather than a
    // wrong one.
    const std::string due = reeval.interval * 7 <= static_cast<double>(kMaxDayShift)
                                ? addDays(planVisit.date, static_cast<int64_t>(reeval.interval) * 7)
                                : std::string();
    // The line and its reason are added together or not at all.
    if (!due.empty()) {
      plan.lines.push_back("Re-evaluation due by " + formatDate(due) + ".");
      plan.basis.push_back("Your plan on " + setOn + " said re-evaluate in " + interval +
                           " weeks.");
    }
  } else {
    // Visits have no known future dates, so the line gives a count and its starting date instead
    // of a due date.
    plan.lines.push_back("Re-evaluation due after " + interval + " visits from " + setOn + ".");
    plan.basis.push_back("Your plan on " + setOn + " set a re-evaluation by visit count.");
  }
}

// Which visit of the planned course this is, counted from the visit that set the frequency:
// the visits at or after it in the patient's order (date, then number), so that two visits of
// one day, or a second note the same day, count once each and in their place.
void addVisitCount(PlanSuggestion& plan, const std::vector<const PlanInputVisit*>& ordered,
                   const PlanInputVisit& planVisit, double perWeek, double weeks) {
  // The search compares addresses, so planVisit must be one of the pointers in this list and not a
  // copy of the visit.
  const auto at = std::find(ordered.begin(), ordered.end(), &planVisit);
  const double count = static_cast<double>(std::distance(at, ordered.end()));
  const double total = perWeek * weeks;
  // The count includes the plan visit itself, and one is added because the suggestion is for the
  // next visit. With the plan set at the third of five visits and 2x/wk for 6 weeks, that is 3 +
  // 1: "Visit 4 of 12". Past the end of the course the number stays at the total.
  plan.lines.push_back("Visit " + formatNumber(std::min(count + 1, total)) + " of " +
                       formatNumber(total) + " in the current plan (" +
                       formatNumber(perWeek) + "x/wk for " + formatNumber(weeks) +
                       " weeks).");
  plan.basis.push_back("Counted from the visit where the current frequency was set.");
}

// Strength below 5/5 at the last visit, and the values to measure again.
void addStrengthAndRecheck(PlanSuggestion& plan, const std::vector<MeasureSeries>& series) {
  std::vector<std::string> weak;
  for (const MeasureSeries& s : series) {
    // Grades are stored as numbers with a plus as 0.3, so 4+ is 4.3 and still counts as below 5.
    if (s.kind == MeasureKind::kStrength && !s.points.empty() && s.points.back().value < 5) {
      weak.push_back(withoutTrailingStrength(s.label) + " " + s.points.back().display);
    }
  }
  if (!weak.empty()) {
    plan.lines.push_back("Continue strengthening: " + join(weak, ", ") + ".");
    plan.basis.push_back("Strength below 5/5 at the last visit.");
  }

  std::vector<std::string> recheck;
  for (const MeasureSeries& s : series) {
    // The limit is tested before the kind, and vitals add nothing to the list, so they do not use
    // up its eight places. Series arrive sorted by kind and label, which decides which ones make
    // the cut.
    if (recheck.size() == 8) break;
    if (!isVitalKind(s.kind)) recheck.push_back(s.label);
  }
  if (!recheck.empty()) plan.lines.push_back("Recheck: " + join(recheck, ", ") + ".");
}

// A "Screen:" line for each review flag of the last dictation.
void addScreening(PlanSuggestion& plan, const PlanInputVisit& latest) {
  // A visit without a dictation is screened as empty text. The same reason is added again for each
  // flag, so the basis can hold repeats.
  for (const ReviewFlag& flag : reviewFlags(latest.transcript.value_or(""))) {
    plan.lines.push_back("Screen: \"" + flag.phrase + "\" — " + flag.rule);
    plan.basis.push_back("Screening cue in the last dictation.");
  }
}

}  // namespace

PlanSuggestion suggestPlan(const std::vector<PlanInputVisit>& visits,
                           const DateFormatter& formatDate) {
  PlanSuggestion plan;
  // The early return also protects ordered.back() below, which needs at least one visit.
  if (visits.empty()) {
    plan.lines.push_back("Record a visit first.");
    return plan;
  }
  const std::vector<const PlanInputVisit*> ordered = inVisitOrder(visits);
  const std::vector<MeasureSeries> series = seriesOf(ordered);

  const PlanInputVisit* planVisit = latestPlanVisit(ordered);
  // With no plan on record the text is empty, so the patterns find nothing and the lines that
  // depend on them are left out.
  const std::string_view planText = planVisit ? std::string_view(*planVisit->planText) : "";
  const std::optional<double> perWeek = visitsPerWeek(planText);
  const std::optional<double> weeks = planWeeks(planText);
  const std::optional<Reevaluation> reeval = reevaluation(planText);

  addDirection(plan, courseOf(series), perWeek, visits.size());
  if (reeval && planVisit) addReevaluation(plan, *reeval, *planVisit, formatDate);
  // The total is frequency times duration, so both figures must be present in the same plan text.
  if (perWeek && weeks && planVisit) addVisitCount(plan, ordered, *planVisit, *perWeek, *weeks);
  addStrengthAndRecheck(plan, series);
  if (const auto program = homeProgram(planText)) {
    plan.lines.push_back("Review home program: " + *program + ".");
  }
  // Screening uses the latest visit, which need not be the one whose plan was read above.
  addScreening(plan, *ordered.back());
  return plan;
}

// Both keys are written even when there is nothing in the lists, as with the basis when no visit
// is recorded.
Json planSuggestionToJson(const PlanSuggestion& suggestion) {
  Json json = Json::object();
  json["lines"] = suggestion.lines;
  json["basis"] = suggestion.basis;
  return json;
}

}  // namespace quillon
