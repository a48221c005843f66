// Tables the store derives from its records: the search index (search.h) and the visit
// summaries (summaries.h). They hold nothing that is not in the patients and visits, are
// written in the same transaction as the record they come from, and are built again from the
// records whenever a file lacks any of them. Not API.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/result.h"
#include "core/records/internal/database.h"
#include "core/records/records.h"

namespace quillon::records_internal {

// What a row of the search index belongs to (column search_parts.kind).
inline constexpr int64_t kPartOfPatient = 0;  // the patient's name
inline constexpr int64_t kPartOfVisit = 1;    // a section body or the transcript

// Replace the derived rows of one record (inside the caller's write transaction).
Status deriveFrom(Database& db, const Patient& patient);
Status deriveFrom(Database& db, const Visit& visit);

// Drops the derived rows of the patient or visit with that id (nothing when there are none).
Status dropDerived(Database& db, std::string_view id);

// Creates the derived tables when any is missing and fills them from the stored records
// (inside the caller's write transaction). A row that cannot be read as a record is left out
// of the derived tables rather than failing the open: reading it fails later where it is used.
Status ensureDerivedTables(Database& db);

}  // namespace quillon::records_internal
