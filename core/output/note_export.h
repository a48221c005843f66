// From a stored visit to the printable note: the NoteDocument of a visit, its PDF bytes, and
// where the PDF goes in the deliverables folder.
//
// Pure apart from the times of finalizing and of addenda, which are shown in the reader's local
// time zone (TZ) in the one style the screen uses too (formatTimestamp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/format/template.h"
#include "core/output/note_pdf.h"
#include "core/records/records.h"

namespace quillon {

inline constexpr std::string_view kNotFinalizedLine = "Draft — not finalized";
inline constexpr std::string_view kApprovedPlanTitle = "Plan for next visit (approved)";

// "Finalized <local time> by <finalizedBy> · content fingerprint <finalizedHash>" for a visit
// with `finalizedAt`, the time by formatTimestamp in `dateFormat` ("Finalized 12/18/2026,
// 3:40 PM by Dr. Mara Lane · …"; no "by" when nobody was recorded); "Imported from <file name>" (no
// folders) for an imported visit, which is a signed past note and no draft; kNotFinalizedLine for
// any other.
std::string finalizedLine(const Visit& visit, std::string_view dateFormat);

// The printable document of `visit`: its header, sections, sign-off, its addenda under their
// dated titles, the approved plan as an appendix (none while the plan is a draft), the
// finalization line, and in the footer the patient's name with the date of service in the
// template's date format.
NoteDocument noteDocument(const Visit& visit, const Patient& patient, const Template& tmpl,
                          bool synthetic);

// renderNotePdf(noteDocument(...)): the bytes of the visit's PDF, or the PDF library's failure.
Result<std::string> buildNotePdf(const Visit& visit, const Patient& patient, const Template& tmpl,
                                 bool synthetic);

// The folder parts of a visit's PDF beneath the deliverables folder: the patient's name and
// "visit-<number>". saveDeliverable makes them safe.
std::vector<std::string> notePdfFolder(const Patient& patient, const Visit& visit);

// "<name with each run of white space as "-">-<date>-visit-<number>.pdf". A changed date of
// service therefore gives a new name, so its next export starts again at v1.
std::string notePdfFileName(const Patient& patient, const Visit& visit);

}  // namespace quillon
