// The workspace export file: every record of one workspace as one JSON text, for the
// clinician to keep or to move elsewhere.
//
// Format, as written (UTF-8, indented two spaces per level, numbers in JavaScript's shortest
// form), one object with these members in this order:
//   product     "Quillon"
//   exportedAt  timestamp of the export
//   workspace   {id, name, kind, synthetic}; synthetic is true when kind is "sample"
//   patients    every Patient record, ascending id
//   visits      every Visit record, ascending id
//   template    the learned Template record, or null when no format was learned (the sample
//               notes it was learned from are left out)
//   audit       every audit entry, ascending id as text, so one note's entries follow each
//               other and "…:10" sorts before "…:2"
// Records keep their stored field names; a field absent from a record is absent here too.
// Recordings are not exported. Readers must not depend on the order of fields in a record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

inline constexpr std::string_view kExportProduct = "Quillon";

// The export text of `workspace`, read from `store` with `exportedAt` now. Fails with
// kInvalidArgument when `store` is not the database of `workspace` (the file would carry one
// workspace's name over another's records), and passes storage failures on unchanged.
// A damaged record fails the call, or, when `skipped` is given, is left out of the file and
// described there, so that the rest can still be saved when one record is beyond reading.
Result<std::string> exportWorkspace(WorkspaceStore& store, const Workspace& workspace,
                                    std::vector<DamagedRecord>* skipped = nullptr);

// "quillon-records-" + "synthetic-" for the synthetic-records workspace + `date` + ".json".
std::string exportFileName(const Workspace& workspace, std::string_view date);

}  // namespace quillon
