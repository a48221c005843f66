/*
 * Copies a visit, its patient and its template's date format into a plain NoteDocument, which
 * renderNotePdf then lays out. The folder parts and file name are built separately, in the shape
 * saveDeliverable takes. The records are only read, and nothing is written to disk here.
 */
#include "core/output/note_export.h"

#include "core/common/regex.h"

namespace quillon {
namespace {

// Empty lines are kept: "a\n\nb" gives "a", "", "b", and empty text gives one empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string finalizedLine(const Visit& visit, std::string_view dateFormat) {
  if (!visit.finalizedAt) {
    // Status matters only without a finalizing time; a visit that has one gets the "Finalized"
    // line even if imported.
    if (visit.status != VisitStatus::kImported) return std::string(kNotFinalizedLine);
    // Only the name: the folders say where the archive sat on some computer, not what it is.
    const std::string& file = visit.file.value_or("");
    // Either separator counts, so "C:\in\a.zip" and "/in/a.zip" both give "a.zip".
    const size_t slash = file.find_last_of("/\\");
    return "Imported from " + (slash == std::string::npos ? file : file.substr(slash + 1));
  }
  std::string line = "Finalized " + formatTimestamp(*visit.finalizedAt, dateFormat);
  if (visit.finalizedBy && !visit.finalizedBy->empty()) {
    line += " by " + *visit.finalizedBy;
  }
  return line + " · content fingerprint " + visit.finalizedHash.value_or("");
}

NoteDocument noteDocument(const Visit& visit, const Patient& patient, const Template& tmpl,
                          bool synthetic) {
  NoteDocument doc;
  doc.header = visit.header;
  doc.sections.reserve(visit.sections.size());
  for (const NoteSection& section : visit.sections) {
    // Sections with a blank body are copied too; renderNotePdf leaves them out.
    doc.sections.push_back({section.heading, section.body});
  }
  doc.signoff = visit.signoff;
  for (const Addendum& addendum : visit.addenda) {
    doc.addenda.push_back(
        {addendumTitle(addendum, formatTimestamp(addendum.at, tmpl.dateFormat)), addendum.text});
  }
  // Also becomes the PDF's title, and is the part the footer shortens when space runs out.
  doc.footLeft = patient.name + " · " + formatDate(visit.date, tmpl.dateFormat);
  doc.synthetic = synthetic;
  doc.finalizedLine = finalizedLine(visit, tmpl.dateFormat);
  // Otherwise the appendix stays unset and renderNotePdf draws none.
  if (visit.plan && visit.plan->status == PlanStatus::kApproved) {
    doc.appendix = std::vector<NoteAppendixBlock>{
        {std::string(kApprovedPlanTitle), splitLines(visit.plan->text)}};
  }
  return doc;
}

Result<std::string> buildNotePdf(const Visit& visit, const Patient& patient, const Template& tmpl,
                                 bool synthetic) {
  return renderNotePdf(noteDocument(visit, patient, tmpl, synthetic));
}

std::vector<std::string> notePdfFolder(const Patient& patient, const Visit& visit) {
  return {patient.name, "visit-" + std::to_string(visit.visitNumber)};
}

std::string notePdfFileName(const Patient& patient, const Visit& visit) {
  static const Regex whiteSpace(R"(\s+)");
  // "Ann  Lee" with date "2026-12-18" and visit 3 gives "Ann-Lee-2026-12-18-visit-3.pdf".
  // Characters such as "/" stay in until safeFileName replaces them.
  return whiteSpace.replace(patient.name, "-") + "-" + visit.date + "-visit-" +
         std::to_string(visit.visitNumber) + ".pdf";
}

}  // namespace quillon
