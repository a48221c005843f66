/*
 * Drafts a visit's plan from the patient's visits, and saves the clinician's edits or approval of
 * it. Drafting gathers the inputs, asks suggestPlan for lines and stores them as a draft; saving
 * replaces the text and sets the status. Both read the visit, write it and add the audit entry in
 * one transaction, so a plan change and its audit record stand or fall together.
 */
#include "core/records/summaries.h"
#include "core/workflow/plan_records.h"

#include <string>
#include <utility>

#include "core/common/hash.h"
#include "core/common/ids.h"
#include "core/common/utf8.h"
#include "core/records/audit.h"
#include "core/workflow/values.h"
#include "core/workflow/workflow.h"

namespace quillon {

std::vector<PlanInputVisit> planInputs(const std::vector<Visit>& visits, const Visit& forVisit) {
  std::vector<PlanInputVisit> inputs;
  bool included = false;
  auto add = [&](const Visit& visit) {
    PlanInputVisit input;
    input.id = visit.id;
    input.date = visit.date;
    input.visitNumber = visit.visitNumber;
    if (visit.id == forVisit.id) {
      // The visit being planned is measured from its note sections as they now read; its stored
      // measures serve only when the sections yield none.
      input.measures = noteMeasures(visit.sections);
      if (input.measures.empty()) input.measures = visit.measures;
    } else {
      input.measures = visit.measures;
    }
    for (const NoteSection& section : visit.sections) {
      if (section.role == "plan") {
        // The first section with the plan role wins, even when its body is empty.
        input.planText = section.body;
        break;
      }
    }
    input.transcript = visit.transcript;
    inputs.push_back(std::move(input));
  };
  for (const Visit& visit : visits) {
    if (visit.id == forVisit.id) {
      // The visit as the caller has it now, not as the list last read it.
      add(forVisit);
      included = true;
    } else if (countsForValues(visit.status)) {
      add(visit);
    }
  }
  // The planned visit skips the status test and is always among the inputs: in its own place when
  // listed, otherwise at the end.
  if (!included) add(forVisit);
  return inputs;
}

Result<Visit> draftPlan(WorkspaceStore& store, std::string_view visitId, std::string_view actor) {
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    auto patientVisits = visitsOfPatient(store, visit.patientId);
    if (!patientVisits.ok()) return patientVisits.error();
    auto tmpl = templateInUse(store);
    if (!tmpl.ok()) return tmpl.error();

    const std::string dateFormat = tmpl->dateFormat;
    const PlanSuggestion suggestion =
        suggestPlan(planInputs(*patientVisits, visit),
                    [&](std::string_view date) { return formatDate(date, dateFormat); });
    // A fresh Plan replaces any earlier one whole, so no edited text or approval carries over into
    // the new draft.
    Plan plan;
    plan.lines = suggestion.lines;
    plan.basis = suggestion.basis;
    for (size_t i = 0; i < suggestion.lines.size(); ++i) {
      // The newline goes between lines only: three suggestions give two newlines and none at the
      // end.
      if (i > 0) plan.text += '\n';
      plan.text += suggestion.lines[i];
    }
    plan.status = PlanStatus::kDraft;
    plan.draftedAt = nowTimestamp();
    visit.plan = std::move(plan);
    if (Status s = store.put(visit); !s.ok()) return s;
    auto entry = appendAuditEntry(store, visit.id, actor, AuditAction::kPlanDrafted,
                                  std::to_string(suggestion.lines.size()) + " suggestions");
    if (!entry.ok()) return entry.error();
    return okStatus();
  });
  if (!done.ok()) return done.error();
  return visit;
}

Result<Visit> savePlan(WorkspaceStore& store, std::string_view visitId, std::string_view text,
                       bool approve, std::string_view actor) {
  const std::string planText = sanitizeUtf8(text);
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    // Without a plan there is nothing to edit: the visit comes back as stored, with no write and
    // no audit entry.
    if (!visit.plan) return okStatus();
    // Only the text changes; `lines` and `basis` keep what was drafted.
    visit.plan->text = planText;
    visit.plan->status = approve ? PlanStatus::kApproved : PlanStatus::kDraft;
    if (approve) {
      visit.plan->approvedAt = nowTimestamp();
      visit.plan->approvedBy = sanitizeUtf8(actor);
    } else {
      // Saving without approval withdraws an earlier one, so a draft never names an approver.
      visit.plan->approvedAt.reset();
      visit.plan->approvedBy.reset();
    }
    if (Status s = store.put(visit); !s.ok()) return s;
    // The audit entry holds a fingerprint of the saved text, not the text itself.
    auto entry = appendAuditEntry(store, visit.id, actor,
                                  approve ? AuditAction::kPlanApproved : AuditAction::kPlanEdited,
                                  fingerprint(planText));
    if (!entry.ok()) return entry.error();
    return okStatus();
  });
  if (!done.ok()) return done.error();
  return visit;
}

}  // namespace quillon
