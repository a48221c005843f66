#include "core/output/note_export.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "core/common/dates.h"
#include "core/common/regex.h"
#include "core/records/audit.h"

namespace quillon {
namespace {

// The user's locale, loaded once. A LANG naming a locale that is not installed makes
// std::locale("") throw; the note is still printed, in the classic form.
const std::locale& userLocale() {
  static const std::locale locale = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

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

std::string localDateTime(std::string_view timestamp) {
  return localDateTime(timestamp, userLocale());
}

std::string localDateTime(std::string_view timestamp, const std::locale& locale) {
  const std::optional<std::string> canonical = canonicalTimestamp(timestamp);
  if (!canonical) return std::string(timestamp);
  std::tm utc{};
  std::istringstream in(*canonical);
  in.imbue(std::locale::classic());
  in >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%S");
  if (in.fail()) return std::string(timestamp);
  const std::time_t instant = timegm(&utc);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::string(timestamp);
  std::ostringstream out;
  out.imbue(locale);
  out << std::put_time(&local, "%c");
  return out.str();
}

std::string finalizedLine(const Visit& visit) {
  if (!visit.finalizedAt) {
    if (visit.status != VisitStatus::kImported) return std::string(kNotFinalizedLine);
    // Only the name: the folders say where the archive sat on some computer, not what it is.
    const std::string& file = visit.file.value_or("");
    const size_t slash = file.find_last_of("/\\");
    return "Imported from " + (slash == std::string::npos ? file : file.substr(slash + 1));
  }
  return "Finalized " + localDateTime(*visit.finalizedAt) + " · content fingerprint " +
         visit.finalizedHash.value_or("");
}

NoteDocument noteDocument(const Visit& visit, const Patient& patient, const Template& tmpl,
                          bool synthetic) {
  NoteDocument doc;
  doc.header = visit.header;
  doc.sections.reserve(visit.sections.size());
  for (const NoteSection& section : visit.sections) {
    doc.sections.push_back({section.heading, section.body});
  }
  doc.signoff = visit.signoff;
  doc.footLeft = patient.name + " · " + formatDate(visit.date, tmpl.dateFormat);
  doc.synthetic = synthetic;
  doc.finalizedLine = finalizedLine(visit);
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
  return whiteSpace.replace(patient.name, "-") + "-" + visit.date + "-visit-" +
         std::to_string(visit.visitNumber) + ".pdf";
}

}  // namespace quillon
