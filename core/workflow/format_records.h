// Storing the note format learned from the clinician's sample notes. The workspace holds one
// learned format at a time: the TemplateEntry "current" of the templates store.
#pragma once

#include <vector>

#include "core/common/result.h"
#include "core/format/template.h"
#include "core/records/store.h"
#include "core/text/document.h"

namespace quillon {

// Learns a template from `notes` (in upload order) and stores it as the TemplateEntry
// "current", together with every note's name and its text as joinLines gives it. The earlier
// entry is replaced whole: nothing of an older format or its samples is kept. No audit entry is
// written, since the record of actions belongs to notes, not to the format.
//
// An empty list is refused (kInvalidArgument) and nothing is written: learning from no note
// would replace the clinician's format with the plain layout without a word. A failed write is
// returned unchanged and the stored entry stays as it was.
Result<Template> learnAndSaveFormat(WorkspaceStore& store,
                                    const std::vector<ExtractedDocument>& notes);

}  // namespace quillon
