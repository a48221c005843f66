#include "core/records/internal/derived.h"

#include <iterator>
#include <string>
#include <vector>

#include "core/common/utf8.h"
#include "core/records/search.h"
#include "core/records/summaries.h"

namespace quillon::records_internal {
namespace {

// The search index is one row per searchable text (a patient's name, one section body, a
// transcript) rather than one per record, so that a query can never match across the end of
// one section and the start of the next. search_parts maps each row of the FTS5 table to its
// record and is indexed by record, so replacing a record's rows costs the same in a workspace
// of any size. The indexed text is folded (foldForSearch); the tokenizer is told to keep case
// so that the trigram and the two-character paths compare exactly the same text. The summaries
// are stored in id order (WITHOUT ROWID), so listing them all reads the table front to back
// instead of looking every row up from an index.
const std::vector<std::string>& derivedSchema() {
  static const std::vector<std::string> schema = {
      "CREATE TABLE search_parts (part INTEGER PRIMARY KEY, owner TEXT NOT NULL, "
      "kind INTEGER NOT NULL)",
      "CREATE INDEX search_parts_by_owner ON search_parts (owner)",
      "CREATE VIRTUAL TABLE search_text USING fts5(text, tokenize = 'trigram case_sensitive 1')",
      "CREATE TABLE visit_summaries (id TEXT PRIMARY KEY NOT NULL, patient_id TEXT NOT NULL, "
      "date TEXT NOT NULL, visit_number INTEGER NOT NULL, status TEXT NOT NULL, "
      "source TEXT NOT NULL, file TEXT, value_count INTEGER NOT NULL, updated_at TEXT NOT NULL, "
      "finalized_at TEXT) WITHOUT ROWID",
  };
  return schema;
}

// Indexes that only speed up reads of the derived tables. They are created on every open when
// missing, so a file whose tables were built before an index existed gets it too, without
// rebuilding what the tables hold. visit_summaries_newest lets a search walk the visits in the
// order it answers them, newest first, and stop once it has enough; search_parts_by_kind finds
// the patients' names without touching the far more numerous rows of the visits;
// visit_summaries_by_patient finds one patient's visits (visitsOfPatient).
const std::vector<std::string>& derivedIndexes() {
  static const std::vector<std::string> indexes = {
      "CREATE INDEX IF NOT EXISTS visit_summaries_newest ON visit_summaries "
      "(date DESC, visit_number DESC, id)",
      "CREATE INDEX IF NOT EXISTS search_parts_by_kind ON search_parts (kind, owner)",
      "CREATE INDEX IF NOT EXISTS visit_summaries_by_patient ON visit_summaries "
      "(patient_id, id)",
  };
  return indexes;
}

Status ensureDerivedIndexes(Database& db) {
  for (const auto& sql : derivedIndexes()) {
    if (Status s = db.run(sql, "Could not set up"); !s.ok()) return s;
  }
  return okStatus();
}

constexpr const char* kDerivedTables[] = {"search_parts", "search_text", "visit_summaries"};

std::string storedId(const std::string& id) { return isValidUtf8(id) ? id : sanitizeUtf8(id); }

Status addPart(Database& db, const std::string& owner, int64_t kind, std::string_view text) {
  static constexpr std::string_view kDoing = "Could not update the search index of";
  std::string folded = foldForSearch(isValidUtf8(text) ? text : sanitizeUtf8(text));
  if (folded.empty()) return okStatus();
  int64_t part = 0;
  {
    auto statement =
        db.prepare("INSERT INTO search_parts (owner, kind) VALUES (?1, ?2) RETURNING part", kDoing);
    if (!statement.ok()) return statement.error();
    Query query(db, *statement, kDoing);
    query.bind(1, owner);
    query.bind(2, kind);
    auto row = query.step();
    if (!row.ok()) return row.error();
    part = query.integer(0);
    // RETURNING gives its row before the statement is finished; run it to the end.
    while (*row) {
      row = query.step();
      if (!row.ok()) return row.error();
    }
  }
  QUILLON_TRY(statement,
              db.prepare("INSERT INTO search_text (rowid, text) VALUES (?1, ?2)", kDoing));
  Query query(db, statement, kDoing);
  query.bind(1, part);
  query.bind(2, folded);
  auto done = query.step();
  if (!done.ok()) return done.error();
  return okStatus();
}

Status dropParts(Database& db, const std::string& owner) {
  static constexpr std::string_view kDoing = "Could not update the search index of";
  std::vector<int64_t> parts;
  {
    QUILLON_TRY(statement, db.prepare("SELECT part FROM search_parts WHERE owner = ?1", kDoing));
    Query query(db, statement, kDoing);
    query.bind(1, owner);
    while (true) {
      auto row = query.step();
      if (!row.ok()) return row.error();
      if (!*row) break;
      parts.push_back(query.integer(0));
    }
  }
  if (parts.empty()) return okStatus();
  // One rowid at a time: FTS5 looks a rowid up directly, where an IN over a subquery could
  // make it scan.
  QUILLON_TRY(statement, db.prepare("DELETE FROM search_text WHERE rowid = ?1", kDoing));
  for (const int64_t part : parts) {
    Query query(db, statement, kDoing);
    query.bind(1, part);
    auto done = query.step();
    if (!done.ok()) return done.error();
  }
  return db.run("DELETE FROM search_parts WHERE owner = ?1", kDoing, owner);
}

Status writeSummary(Database& db, const VisitSummary& summary) {
  static constexpr std::string_view kDoing = "Could not update the visit list of";
  QUILLON_TRY(
      statement,
      db.prepare(
          "INSERT OR REPLACE INTO visit_summaries (id, patient_id, date, visit_number, status, "
          "source, file, value_count, updated_at, finalized_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
          kDoing));
  Query query(db, statement, kDoing);
  query.bind(1, storedId(summary.id));
  query.bind(2, sanitizeUtf8(summary.patientId));
  query.bind(3, sanitizeUtf8(summary.date));
  query.bind(4, summary.visitNumber);
  query.bind(5, enumText(summary.status));
  query.bind(6, enumText(summary.source));
  if (summary.file) query.bind(7, sanitizeUtf8(*summary.file));
  query.bind(8, summary.valueCount);
  query.bind(9, sanitizeUtf8(summary.updatedAt));
  if (summary.finalizedAt) query.bind(10, sanitizeUtf8(*summary.finalizedAt));
  auto done = query.step();
  if (!done.ok()) return done.error();
  return okStatus();
}

Result<bool> hasAllDerivedTables(Database& db) {
  static constexpr std::string_view kDoing = "Could not open";
  QUILLON_TRY(statement,
              db.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                         "('search_parts', 'search_text', 'visit_summaries')",
                         kDoing));
  Query query(db, statement, kDoing);
  auto row = query.step();
  if (!row.ok()) return row.error();
  return *row && query.integer(0) == static_cast<int64_t>(std::size(kDerivedTables));
}

// Calls `each` with every row of `table` that reads as a record of its kind.
template <typename Record, typename FromJson, typename Each>
Status forEachStored(Database& db, const std::string& table, FromJson fromJson, Each each) {
  static constexpr std::string_view kDoing = "Could not build the search index of";
  QUILLON_TRY(statement, db.prepare("SELECT id, json FROM " + table, kDoing));
  Query query(db, statement, kDoing);
  while (true) {
    auto row = query.step();
    if (!row.ok()) return row.error();
    if (!*row) return okStatus();
    auto json = parseJson(query.text(1), kStoredJsonLimits);
    if (!json.ok() || !json->is_object()) continue;
    Record record = fromJson(*json);
    if (record.id != query.text(0)) continue;
    if (Status s = each(record); !s.ok()) return s;
  }
}

}  // namespace

Status deriveFrom(Database& db, const Patient& patient) {
  const std::string owner = storedId(patient.id);
  if (Status s = dropParts(db, owner); !s.ok()) return s;
  return addPart(db, owner, kPartOfPatient, patient.name);
}

Status deriveFrom(Database& db, const Visit& visit) {
  const std::string owner = storedId(visit.id);
  if (Status s = dropParts(db, owner); !s.ok()) return s;
  for (const auto& section : visit.sections) {
    if (Status s = addPart(db, owner, kPartOfVisit, section.body); !s.ok()) return s;
  }
  if (Status s = addPart(db, owner, kPartOfVisit, visit.transcript); !s.ok()) return s;
  return writeSummary(db, summarizeVisit(visit));
}

Status dropDerived(Database& db, std::string_view id) {
  const std::string owner = storedId(std::string(id));
  if (Status s = dropParts(db, owner); !s.ok()) return s;
  return db.run("DELETE FROM visit_summaries WHERE id = ?1", "Could not update the visit list of",
                owner);
}

Status ensureDerivedTables(Database& db) {
  QUILLON_TRY(complete, hasAllDerivedTables(db));
  if (complete) return ensureDerivedIndexes(db);
  // Some are missing: build all of them again, so that no table is left built from an older
  // state of the records than the others.
  for (const char* table : kDerivedTables) {
    if (Status s = db.run("DROP TABLE IF EXISTS " + std::string(table), "Could not set up");
        !s.ok()) {
      return s;
    }
  }
  for (const auto& sql : derivedSchema()) {
    if (Status s = db.run(sql, "Could not set up"); !s.ok()) return s;
  }
  if (Status s = ensureDerivedIndexes(db); !s.ok()) return s;
  if (Status s = forEachStored<Patient>(db, "patients", patientFromJson,
                                        [&](const Patient& p) { return deriveFrom(db, p); });
      !s.ok()) {
    return s;
  }
  return forEachStored<Visit>(db, "visits", visitFromJson,
                              [&](const Visit& v) { return deriveFrom(db, v); });
}

}  // namespace quillon::records_internal
