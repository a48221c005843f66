// The next-visit plan suggestion: continue, progress, reassess or re-evaluate, with the visit
// count of the current plan of care, open strength deficits, values to recheck, the home
// program to review and screening cues from the last dictation. Every line is a suggestion for
// the clinician to edit and approve; the basis says why.
//
// Pure and deterministic: the only dates used are those stored in the visits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/measures/measure.h"

namespace quillon {

// What the suggester is told about one visit.
struct PlanInputVisit {
  std::string id;
  std::string date;  // "YYYY-MM-DD"
  std::optional<int64_t> visitNumber;
  std::vector<Measure> measures;
  std::optional<std::string> planText;    // body of the note's plan section
  std::optional<std::string> transcript;  // the dictation

  bool operator==(const PlanInputVisit&) const = default;
};

struct PlanSuggestion {
  std::vector<std::string> lines;
  std::vector<std::string> basis;  // reasons for the lines as a whole, not one per line

  bool operator==(const PlanSuggestion&) const = default;
};

// Writes a "YYYY-MM-DD" date in the clinician's date format.
using DateFormatter = std::function<std::string(std::string_view)>;

// The plan for the visit after the latest of `visits` (by date, then visit number). No visits
// give the single line "Record a visit first." and no basis. Never fails.
PlanSuggestion suggestPlan(const std::vector<PlanInputVisit>& visits,
                           const DateFormatter& formatDate);

// {"lines": [...], "basis": [...]}.
Json planSuggestionToJson(const PlanSuggestion& suggestion);

}  // namespace quillon
