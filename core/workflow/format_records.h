// Storing the note format learned from the clinician's sample notes. The workspace uses one
// learned format at a time, the TemplateEntry "current" of the templates store; the format it
// replaced is kept as the entry "previous", so a clinician who learned from the wrong notes can
// go back.
#pragma once

#include <optional>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/format/describe.h"
#include "core/format/learner.h"
#include "core/format/template.h"
#include "core/records/store.h"
#include "core/text/document.h"

namespace quillon {

// Learns a template from `notes` (in upload order) and stores it as the TemplateEntry
// "current", together with every note's name and its text as joinLines gives it. The entry it
// replaces becomes "previous" (an older "previous" is dropped), in the same transaction. No
// audit entry is written, since the record of actions belongs to notes, not to the format.
//
// An empty list is refused (kInvalidArgument) and nothing is written: learning from no note
// would replace the clinician's format with the plain layout without a word. A failed write is
// returned unchanged and the stored entry stays as it was.
Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes);

// Learning from an upload of sample notes, of which only `readable` (in upload order) could be
// read; the unreadable ones are the caller's to report. With none readable there is nothing to
// learn from and nullopt comes back: learning from no note would replace the clinician's format
// with the plain layout, so the format stays as it was. Every host (the your-format screen,
// `quillon learn` and `quillon format learn`) decides this here and only words the outcome.
//
// Learns without storing; `considered` as learnFormat fills it, left empty on nullopt.
std::optional<Template> learnFromReadableNotes(const std::vector<ExtractedDocument>& readable,
                                               std::vector<ConsideredLine>* considered = nullptr);
// Learns and stores as learnAndSaveFormat does; on nullopt nothing is written. When the format
// learned holds no section from any note, `considered` (when given) gets the lines weighed as
// headings, so the clinician can see what to change; otherwise it is left empty.
Result<std::optional<Template>> learnAndSaveFromReadableNotes(
    WorkspaceStore& store, const std::vector<ExtractedDocument>& readable,
    std::vector<ConsideredLine>* considered = nullptr);

// The format in use as the your-format screen shows it (see viewFormat), its phrases looked up
// in the notes it was learned from. The plain layout when none is learned.
Result<FormatView> formatViewInUse(WorkspaceStore& store);

// The format the one in use replaced: the notes it was learned from and when. Nothing when the
// workspace has none.
struct PreviousFormat {
  std::vector<std::string> learnedFrom;
  std::string createdAt;
};
Result<std::optional<PreviousFormat>> previousFormat(WorkspaceStore& store);

// What the your-format screen shows of the format in use, as the bridge answers it:
// {sections: [{key, repeated, writing}], headings, numberPhrases, abbreviations, doses, header,
// previous}, `headings` and each `writing` worded by headingStyleSummary and
// sectionWritingSummary, `previous` null or {learnedFrom, learnedOn} with the date written in
// the format's own date format.
Result<Json> formatViewInUseToJson(WorkspaceStore& store);

// Each section of the format in use, in order: {key, heading as printed, role, roleLabel}.
Result<Json> sectionLabelsInUse(WorkspaceStore& store);

// Puts the previous format back in use; the one in use becomes the previous, so going back can
// itself be undone. kNotFound (nothing written) when there is no previous format.
Status usePreviousFormat(WorkspaceStore& store);

}  // namespace quillon
