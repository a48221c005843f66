// Visit summaries: what the lists of the screens show of each visit (the patient rail, the today
// screen, the patient screen), without the note itself. A practice that dictates for ten years
// holds tens of thousands of visits; reading every note whole to draw a list grows with every
// note written, so the store keeps one short row per visit beside the records, written in the
// same transaction as the visit and rebuilt with the search index when a file lacks it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// The fields of a Visit (records.h) that the lists need, under the same names. Never the
// section bodies, the transcript or the measures themselves.
struct VisitSummary {
  std::string id;
  std::string patientId;
  std::string date;
  int64_t visitNumber = 0;
  VisitStatus status = VisitStatus::kUnset;
  VisitSource source = VisitSource::kUnset;
  std::optional<std::string> file;  // imported visits: the path as the user picked it
  int64_t valueCount = 0;           // measures.size()
  std::string updatedAt;
  std::optional<std::string> finalizedAt;

  bool operator==(const VisitSummary&) const = default;
};

// The summary of one visit record.
VisitSummary summarizeVisit(const Visit& visit);

// The summary of every visit of the workspace in ascending `id`, the order of
// WorkspaceStore::all<Visit>(); empty for a workspace without visits. Fails only when the store
// cannot be read (or was closed). Thread-safe like the store.
Result<std::vector<VisitSummary>> visitSummaries(WorkspaceStore& store);

// How many visits the workspace holds.
Result<int64_t> countVisitSummaries(WorkspaceStore& store);

// The same summaries one by one, for lists too long to hold twice (the frame's list of a
// practice of ten years). The record handed to `visit` is reused for the next row: copy what
// is kept. The store stays locked until the last call returns, so `visit` must not use it.
Status forEachVisitSummary(WorkspaceStore& store,
                           const std::function<void(const VisitSummary&)>& visit);

// The visits of one patient, whole, in ascending `id` like WorkspaceStore::all<Visit>(); empty
// for a patient without visits or an unknown id. Found through the visit list's index by
// patient, so the cost follows the patient's own visits rather than the practice's: reading
// every visit to pick one patient's out costs seconds in a practice of ten years. Fails like
// WorkspaceStore::get when a row cannot be read. Thread-safe like the store.
Result<std::vector<Visit>> visitsOfPatient(WorkspaceStore& store, std::string_view patientId);

// A visit as a trend needs it: its summary and its stored measures, nothing of the note.
struct VisitMeasures {
  VisitSummary summary;
  std::vector<Measure> measures;
};

// The summary and stored measures of each visit of one patient, in ascending `id` like
// visitsOfPatient. Only the measures of each record are read: a trend over a hundred visits
// need not parse a hundred notes. Fails like visitsOfPatient, and names the visit whose
// measures cannot be read.
Result<std::vector<VisitMeasures>> measuresOfPatient(WorkspaceStore& store, std::string_view patientId);

// {"id", "patientId", "date", "visitNumber", "status", "source", "file"?, "valueCount",
//  "updatedAt", "finalizedAt"?}: the optional members are missing when absent, as in the
// Visit record.
Json visitSummaryToJson(const VisitSummary& summary);

// The same members as text, without the braces, appended to `out`: the one writer of a visit
// summary, used as it is where a list of tens of thousands is written as text.
void appendVisitSummaryMembers(std::string& out, const VisitSummary& summary);

}  // namespace quillon
