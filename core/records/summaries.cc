/*
 * Reads and writes the short per-visit rows that lists and trends are drawn from. The functions
 * taking a WorkspaceStore pass the request to the store's engine and gather what comes back; the
 * ones taking a Database run the SQL on visit_summaries and turn rows into records by column
 * position, so each SELECT and the indexes below it must change together. Whole visits are fetched
 * in two stages, ids first and then one get per id, while measures come from a single joined
 * query. A summary becomes JSON through one text writer, which the Json form then parses.
 */
#include "core/records/summaries.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/measures/measure.h"
#include "core/records/internal/database.h"
#include "core/records/internal/stored.h"

namespace quillon {

using records_internal::Database;
using records_internal::Query;
using records_internal::storedChoice;

// Copies fields as they stand except valueCount, which is derived: a visit with three measures
// gets 3, one with none gets 0.
VisitSummary summarizeVisit(const Visit& visit) {
  return VisitSummary{
      .id = visit.id,
      .patientId = visit.patientId,
      .date = visit.date,
      .visitNumber = visit.visitNumber,
      .status = visit.status,
      .source = visit.source,
      .file = visit.file,
      .valueCount = static_cast<int64_t>(visit.measures.size()),
      .updatedAt = visit.updatedAt,
      .finalizedAt = visit.finalizedAt,
  };
}

Status forEachVisitSummary(WorkspaceStore& store,
                           const std::function<void(const VisitSummary&)>& visit) {
  return store.forEachVisitSummary(visit);
}

Result<int64_t> countVisitSummaries(WorkspaceStore& store) { return store.countVisitSummaries(); }

namespace records_internal {

Status forEachVisitSummarySqlite(Database& database,
                                 const std::function<void(const VisitSummary&)>& visit) {
  static constexpr std::string_view kDoing = "Could not read";
  Database* db = &database;
  // Columns 10 and 11 tell an absent file or finalizedAt from an empty text, which the text
  // columns alone would not show.
  QUILLON_TRY(
      statement,
      db->prepare("SELECT id, patient_id, date, visit_number, status, source, file, value_count, "
                  "updated_at, finalized_at, file IS NULL, finalized_at IS NULL "
                  "FROM visit_summaries ORDER BY id",
                  kDoing));
  Query query(*db, statement, kDoing);
  // One record, refilled row after row: its strings keep their room, so a long list costs no
  // allocation per visit.
  VisitSummary summary;
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) return {};
    // Copied out of the row at once, because SQLite's column memory lasts only until the next
    // step.
    summary.id.assign(query.textView(0));
    summary.patientId.assign(query.textView(1));
    summary.date.assign(query.textView(2));
    summary.visitNumber = query.integer(3);
    summary.status = storedChoice(kVisitStatusTexts, query.textView(4), VisitStatus::kUnset);
    summary.source = storedChoice(kVisitSourceTexts, query.textView(5), VisitSource::kUnset);
    // 0 means the column holds a value, even an empty one. Since the record is reused, the other
    // branch must clear the field: after a row with file "a.pdf", a row with NULL would otherwise
    // still report "a.pdf".
    if (query.integer(10) == 0) {
      // Emplaced only when absent, so a string that is already there keeps its buffer.
      if (!summary.file) summary.file.emplace();
      summary.file->assign(query.textView(6));
    } else {
      summary.file.reset();
    }
    summary.valueCount = query.integer(7);
    summary.updatedAt.assign(query.textView(8));
    if (query.integer(11) == 0) {
      if (!summary.finalizedAt) summary.finalizedAt.emplace();
      summary.finalizedAt->assign(query.textView(9));
    } else {
      summary.finalizedAt.reset();
    }
    visit(summary);
  }
}

Result<int64_t> countVisitSummariesSqlite(Database& database) {
  static constexpr std::string_view kDoing = "Could not read";
  Database* db = &database;
  QUILLON_TRY(statement, db->prepare("SELECT count(*) FROM visit_summaries", kDoing));
  Query query(*db, statement, kDoing);
  auto row = query.step();
  if (!row.ok()) return row.error();
  // count(*) gives one row even for an empty table, so no visits reads as 0 from the query itself;
  // the fallback covers a step without a row.
  return *row ? query.integer(0) : 0;
}

}  // namespace records_internal

Result<std::vector<VisitSummary>> visitSummaries(WorkspaceStore& store) {
  std::vector<VisitSummary> summaries;
  // push_back takes a copy, which is needed because the engine refills the same record for the
  // next row. After a failure midway the partial list is dropped.
  if (auto status = forEachVisitSummary(store, [&](const VisitSummary& s) { summaries.push_back(s); });
      !status.ok())
    return status.error();
  return summaries;
}

namespace records_internal {

Result<std::vector<std::string>> visitIdsOfPatientSqlite(Database& database,
                                                         std::string_view patientId) {
  static constexpr std::string_view kDoing = "Could not read";
  Database* db = &database;
  std::vector<std::string> ids;
  {
    QUILLON_TRY(
        statement,
        db->prepare("SELECT id FROM visit_summaries WHERE patient_id = ? ORDER BY id", kDoing));
    // SQLite counts bound parameters from 1 but result columns from 0.
    Query query(*db, statement, kDoing);
    query.bind(1, patientId);
    while (true) {
      auto row = query.step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      ids.push_back(query.text(0));
    }
  }
  return ids;
}

}  // namespace records_internal

Result<std::vector<Visit>> visitsOfPatient(WorkspaceStore& store, std::string_view patientId) {
  QUILLON_TRY(ids, store.visitIdsOfPatient(patientId));
  std::vector<Visit> visits;
  visits.reserve(ids.size());
  // Each get is a call of its own, so another thread or process may delete a visit after the ids
  // were read. Such a visit is passed over, while a damaged one fails the whole call.
  for (const std::string& id : ids) {
    auto visit = store.get<Visit>(id);
    if (!visit.ok()) return visit.error();
    // The list and the records are written in one transaction, so a listed visit is there.
    if (*visit) visits.push_back(std::move(**visit));
  }
  return visits;
}

Result<std::vector<VisitMeasures>> measuresOfPatient(WorkspaceStore& store,
                                                     std::string_view patientId) {
  std::vector<VisitMeasures> visits;
  // The engine may have appended some visits before failing; returning the error discards them.
  if (Status s = store.measuresOfPatient(patientId, visits); !s.ok()) return s.error();
  return visits;
}

namespace records_internal {

Status measuresOfPatientSqlite(Database& database, std::string_view patientId,
                               std::vector<VisitMeasures>& visits) {
  static constexpr std::string_view kDoing = "Could not read";
  Database* db = &database;
  // json_extract lets SQLite cut the measures out of the record, so the note's text is not handed
  // over. The join drops a summary row that has no record in visits.
  QUILLON_TRY(
      statement,
      db->prepare(
          "SELECT s.id, s.patient_id, s.date, s.visit_number, s.status, s.source, s.file, "
          "s.value_count, s.updated_at, s.finalized_at, s.file IS NULL, s.finalized_at IS NULL, "
          "json_extract(v.json, '$.measures') "
          "FROM visit_summaries s JOIN visits v ON v.id = s.id WHERE s.patient_id = ? ORDER BY "
          "s.id",
          kDoing));
  Query query(*db, statement, kDoing);
  query.bind(1, patientId);
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
    // Appended before its measures are parsed, so on an error `visits` already holds this visit
    // and those before it.
    VisitMeasures& visit = visits.emplace_back();
    VisitSummary& summary = visit.summary;
    summary.id = query.text(0);
    summary.patientId = query.text(1);
    summary.date = query.text(2);
    summary.visitNumber = query.integer(3);
    summary.status = storedChoice(kVisitStatusTexts, query.textView(4), VisitStatus::kUnset);
    summary.source = storedChoice(kVisitSourceTexts, query.textView(5), VisitSource::kUnset);
    // No clearing branch is needed here, unlike in forEachVisitSummarySqlite: each row fills a new
    // record.
    if (query.integer(10) == 0) summary.file = query.text(6);
    summary.valueCount = query.integer(7);
    summary.updatedAt = query.text(8);
    if (query.integer(11) == 0) summary.finalizedAt = query.text(9);
    const std::string text = query.text(12);
    // json_extract yields NULL when the record has no measures member, read here as empty text.
    // The visit stays in the result with an empty list.
    if (text.empty()) continue;  // a visit stored without measures
    // The same words as a whole read of a damaged record (WorkspaceStore::get).
    const auto damaged = [&](std::string_view why) {
      return Error{ErrorCode::kIo, "Could not read the record store " + db->label() +
                                       ": the record \"" + summary.id + "\" of visits is damaged" +
                                       std::string(why)};
    };
    auto measures = parseJson(text, kStoredJsonLimits);
    // Text that parses but is no array, such as an object, counts as damage too.
    if (!measures.ok() || !measures->is_array()) return damaged("");
    for (const Json& json : *measures) {
      auto measure = readMeasure(json);
      // One unreadable measure fails the call; its reason follows the visit's id in parentheses.
      if (!measure.ok()) return damaged(" (" + measure.error().message + ")");
      visit.measures.push_back(std::move(measure).value());
    }
  }
}

}  // namespace records_internal

void appendVisitSummaryMembers(std::string& out, const VisitSummary& summary) {
  out += "\"id\":";
  appendJsonString(out, summary.id);
  // Puts the comma before each key, so id has to be written first and by hand, and an optional
  // member left out leaves no stray comma: "id":"a","patientId":"b".
  const auto member = [&out](std::string_view key) {
    out += ',';
    appendJsonString(out, key);
    out += ':';
  };
  member("patientId");
  appendJsonString(out, summary.patientId);
  member("date");
  appendJsonString(out, summary.date);
  member("visitNumber");
  out += std::to_string(summary.visitNumber);
  member("status");
  appendJsonString(out, enumText(summary.status));
  member("source");
  appendJsonString(out, enumText(summary.source));
  if (summary.file) {
    member("file");
    appendJsonString(out, *summary.file);
  }
  member("valueCount");
  out += std::to_string(summary.valueCount);
  member("updatedAt");
  appendJsonString(out, summary.updatedAt);
  if (summary.finalizedAt) {
    member("finalizedAt");
    appendJsonString(out, *summary.finalizedAt);
  }
}

Json visitSummaryToJson(const VisitSummary& summary) {
  std::string text = "{";
  appendVisitSummaryMembers(text, summary);
  text += '}';
  // Parsing the writer's own text keeps both forms identical. Should the text not parse, the
  // result is an empty object and the caller sees no error.
  auto json = parseJson(text);
  return json.ok() ? std::move(json).value() : Json::object();
}

}  // namespace quillon
