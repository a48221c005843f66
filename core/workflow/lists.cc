#include "core/workflow/lists.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/dates.h"
#include "core/common/json.h"
#include "core/format/template.h"
#include "core/records/summaries.h"
#include "core/workflow/workflow.h"

namespace quillon {

// Each distinct date is formatted once: a practice has thousands of visits on a few
// thousand days.
Status writeWorkspaceLists(WorkspaceStore& store, std::string& out) {
  // A record that cannot be read is left out and named, so that it hides nothing else.
  std::vector<DamagedRecord> damaged;
  QUILLON_TRY(patients, store.allReadable<Patient>(damaged));
  std::optional<TemplateEntry> entry;
  Template tmpl = plainLayout();
  if (auto stored = store.get<TemplateEntry>("current"); !stored.ok()) {
    if (stored.error().code != ErrorCode::kIo) return stored.error();
    damaged.push_back({Store::kTemplates, "current", stored.error().message});
  } else if (*stored) {
    auto learned = templateInUse(store);
    if (!learned.ok()) {
      if (learned.error().code != ErrorCode::kIo) return learned.error();
      damaged.push_back({Store::kTemplates, "current", learned.error().message});
    } else {
      entry = std::move(*stored);
      tmpl = std::move(learned).value();
    }
  }
  QUILLON_TRY(visitCount, countVisitSummaries(store));
  // Room for the whole answer at once: growing a string of many megabytes copies it each time.
  out.reserve(out.size() + 4096 + patients.size() * 256 + static_cast<size_t>(visitCount) * 320);
  out += "{\"patients\":[";
  for (size_t i = 0; i < patients.size(); ++i) {
    Json json = patientToJson(patients[i]);
    if (patients[i].dob) json["dobText"] = formatDate(*patients[i].dob, tmpl.dateFormat);
    if (i > 0) out += ',';
    out += toJson(json);
  }
  out += "],\"visits\":[";
  std::unordered_map<std::string, std::string> dateTexts;
  bool first = true;
  const Status listed = forEachVisitSummary(store, [&](const VisitSummary& visit) {
    out += first ? "{" : ",{";
    first = false;
    appendVisitSummaryMembers(out, visit);
    out += ",\"dateText\":";
    auto [text, fresh] = dateTexts.try_emplace(visit.date);
    if (fresh) text->second = formatDate(visit.date, tmpl.dateFormat);
    appendJsonString(out, text->second);
    out += '}';
  });
  if (!listed.ok()) return listed.error();
  Json samples = Json::array();
  if (entry) {
    for (const TemplateSample& sample : entry->samples) {
      samples.push_back({{"name", sample.name}, {"text", sample.text}});
    }
  }
  out += "],\"template\":";
  out += toJson(templateToJson(tmpl));
  out += entry.has_value() ? ",\"learned\":true" : ",\"learned\":false";
  out += ",\"samples\":";
  out += toJson(samples);
  out += ",\"today\":";
  appendJsonString(out, todayDate());
  out += ",\"damaged\":";
  out += toJson(damagedRecordsToJson(damaged));
  out += '}';
  return {};
}

}  // namespace quillon
