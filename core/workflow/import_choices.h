// What the clinician decided for each patient group of an archive import: bring it in as a new
// patient, skip it, or file it under an existing patient. The decisions are checked whole
// before anything is imported, so a mistyped group key or patient id stops the import with
// nothing written instead of being passed over in silence.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/records/store.h"

namespace quillon {

inline constexpr std::string_view kImportChoiceNew = "new";
inline constexpr std::string_view kImportChoiceSkip = "skip";

// Group key → "new", "skip" or a patient id.
using ImportChoices = std::map<std::string, std::string, std::less<>>;

// Reads `choices` (see readImportChoices) without the archive or the store: only how each is
// written and keys given twice with different values. Lets a caller refuse a mistyped choice
// before reading anything.
Result<ImportChoices> parseImportChoices(const std::vector<std::string>& choices);

// Reads `choices`, each written "KEY=new", "KEY=skip" or "KEY=PATIENT_ID" (the last "=" splits,
// so a key may hold "="), against the keys of the groups found in the archive. Refused
// (kInvalidArgument, naming the choice) when a choice has no "=", an empty key or value, a key
// that names no group, a value that is neither "new", "skip" nor the id of a patient of the
// workspace, or a key given twice with different values. Reads the store, writes nothing.
Result<ImportChoices> readImportChoices(WorkspaceStore& store,
                                        const std::vector<std::string>& groupKeys,
                                        const std::vector<std::string>& choices);

}  // namespace quillon
