// Drafting the next-visit plan of a visit and saving the clinician's edit or approval. Neither
// operation changes the visit's `updatedAt`: the note itself is untouched.
#pragma once

#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/format/template.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/trends/plan.h"

namespace quillon {

// What the suggester is given for `visits` (one patient's, in store order) when the plan is
// made for `forVisit`: every visit that is not a draft, and `forVisit` whatever its status,
// whose values are re-read from its note (the stored ones when the note yields none).
std::vector<PlanInputVisit> planInputs(const std::vector<Visit>& visits, const Visit& forVisit);

// Suggests the plan after the visit from all of its patient's visits and stores it on the
// visit as a new draft, replacing any earlier plan (an approved one included). Appends
// "plan-drafted" ("5 suggestions").
Result<Visit> draftPlan(WorkspaceStore& store, std::string_view visitId, std::string_view actor);

// Stores the clinician's plan text, approved or still a draft. A visit without a plan is
// returned unchanged and nothing is written or recorded. Appends "plan-approved" or
// "plan-edited" with the fingerprint of the text.
Result<Visit> savePlan(WorkspaceStore& store, std::string_view visitId, std::string_view text,
                       bool approve, std::string_view actor);

}  // namespace quillon
