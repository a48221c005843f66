// What the window's frame lists for a workspace, read in one go: every patient, a summary of
// every visit, the format in use and what the screens show alongside them.
#pragma once

#include <string>

#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon {

// Appends the lists to `out` as one JSON object:
//   {"patients": [patient…, each with "dobText" when it has a date of birth],
//    "visits": [visit summary…, each as visitSummaryToJson writes it, then "dateText"],
//    "template": the format in use (the plain layout before one is learned),
//    "learned": whether one was, "samples": [{"name", "text"}…] it was learned from,
//    "today": the local calendar date, "damaged": [{"store", "id", "message"}…]}
// Dates are written in the format's date style. A patient, visit or format record that
// cannot be read is left out and named in "damaged", so that it hides nothing else; only a
// store that cannot be read at all fails. Written as text: with 50,000 visits, building the
// answer as a JSON tree first cost more than reading the visits.
Status writeWorkspaceLists(WorkspaceStore& store, std::string& out);

}  // namespace quillon
