/*
 * Links a note's audit entries into a SHA-256 chain and packs the seals of locked notes and
 * addenda into the entries' detail texts. An append seals its entry inside the store's callback,
 * from the entry before it, and verifyChain later recomputes the same payload and hash, so both
 * directions depend on entryPayload staying byte-for-byte stable. The detail builders and readers
 * are likewise pairs that share prefixes, separator and word order: a change to one side needs the
 * same change in the other. No state is held here; the chain lives in the store.
 */
#include "core/records/audit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/common/dates.h"
#include "core/common/hash.h"
#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/common/utf8.h"

namespace quillon {
namespace {

// Valid text passes through unchanged. sealEntry cleans what it stores and entryPayload cleans
// again, so hashing a stored entry later sees the same bytes as when it was sealed.
std::string clean(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : sanitizeUtf8(text);
}

}  // namespace

// Element order is part of the hash. `prevHash` is left out because callers prepend it. For note
// "v1", seq 0, the result looks like ["v1",0,"2026-05-04T09:00:00.000Z","desk","created","visit
// 3"].
std::optional<std::string> entryPayload(const AuditEntry& entry) {
  const auto ts = canonicalTimestamp(entry.ts);
  if (!ts) return std::nullopt;
  std::string out;
  // Brackets, commas, quotes and the 24-character timestamp take 41 of the 64, leaving 23 for
  // `seq`. Escapes may need more, and then the string simply grows.
  out.reserve(64 + entry.noteId.size() + entry.actor.size() + entry.action.size() +
              entry.detail.size());
  out += '[';
  appendJsonString(out, clean(entry.noteId));
  out += ',';
  out += std::to_string(entry.seq);
  out += ',';
  appendJsonString(out, *ts);
  out += ',';
  appendJsonString(out, clean(entry.actor));
  out += ',';
  appendJsonString(out, clean(entry.action));
  out += ',';
  appendJsonString(out, clean(entry.detail));
  out += ']';
  return out;
}

Result<AuditEntry> sealEntry(const std::optional<AuditEntry>& previous, std::string_view noteId,
                             std::string_view actor, std::string_view action,
                             std::string_view detail, std::optional<std::string_view> ts) {
  if (noteId.empty()) return invalidArgument("An audit entry needs the id of its note.");
  AuditEntry entry;
  entry.noteId = clean(noteId);
  // Compared with the cleaned id, since that is the form a sealed entry carries; the raw argument
  // could differ from it for ill-formed input.
  if (previous && previous->noteId != entry.noteId) {
    return invalidArgument("The previous entry belongs to another note (" + previous->noteId +
                           ").");
  }
  if (ts) {
    auto canonical = canonicalTimestamp(*ts);
    if (!canonical) {
      return invalidArgument("\"" + clean(*ts) + "\" is not a timestamp.");
    }
    entry.ts = std::move(*canonical);
  } else {
    entry.ts = nowTimestamp();
  }
  // After an entry with seq 4 in note "v1", this one gets seq 5 and id "v1:5"; without a
  // predecessor it gets seq 0.
  entry.seq = previous ? previous->seq + 1 : 0;
  entry.id = entry.noteId + ":" + std::to_string(entry.seq);
  entry.actor = clean(actor);
  entry.action = clean(action);
  entry.detail = clean(detail);
  // The hash below covers this value and the payload fields, so all of them must be final before
  // it is computed.
  entry.prevHash = previous ? previous->hash : std::string(kGenesisHash);
  // The timestamp was just made canonical, so the payload always exists.
  entry.hash = sha256Hex(entry.prevHash + *entryPayload(entry));
  return entry;
}

Result<AuditEntry> sealEntry(const std::optional<AuditEntry>& previous, std::string_view noteId,
                             std::string_view actor, AuditAction action,
                             std::string_view detail, std::optional<std::string_view> ts) {
  return sealEntry(previous, noteId, actor, enumText(action), detail, ts);
}

Result<AuditEntry> appendAuditEntry(WorkspaceStore& store, std::string_view noteId,
                                    std::string_view actor, std::string_view action,
                                    std::string_view detail) {
  // Sealing happens inside the callback so that `seq` and `prevHash` come from the entry that is
  // last at the moment of the insert. Sealing beforehand could give two writers the same position.
  return store.appendToChain(noteId, [&](const std::optional<AuditEntry>& previous) {
    return sealEntry(previous, noteId, actor, action, detail);
  });
}

Result<AuditEntry> appendAuditEntry(WorkspaceStore& store, std::string_view noteId,
                                    std::string_view actor, AuditAction action,
                                    std::string_view detail) {
  return appendAuditEntry(store, noteId, actor, enumText(action), detail);
}

Result<std::vector<AuditEntry>> listAuditEntries(WorkspaceStore& store, std::string_view noteId) {
  return store.chainOf(noteId);
}

namespace {

// The middle dot takes two bytes in UTF-8, so this separator is four bytes long; the readers step
// over it by size(), not by a count of characters.
constexpr std::string_view kFieldSeparator = " · ";
constexpr std::string_view kContentPrefix = "content ";
constexpr std::string_view kSealPrefix = "sealed ";
constexpr std::string_view kAddendumPrefix = "addendum ";

// The words are read back by position, so their order is fixed. The sixth word depends on
// `inlineHeadings` being set, not on the version number.
std::string sealField(const NoteSeal& seal) {
  std::string field = std::string(kSealPrefix) + std::to_string(seal.version) + " " +
                      seal.patientId + " " + seal.patientName + " " + seal.date + " " +
                      seal.values;
  if (seal.inlineHeadings) {
    field += ' ';
    field += *seal.inlineHeadings ? kSealedInlineHeadings : kSealedOwnLineHeadings;
  }
  return field;
}

// Upper-case digits are refused.
bool isFingerprint(std::string_view text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Reads "sealed <version> <four fingerprints>" into `seal`; false when `field` is no seal.
bool readSealField(std::string_view field, NoteSeal& seal) {
  if (field.substr(0, kSealPrefix.size()) != kSealPrefix) return false;
  std::vector<std::string_view> words;
  // At the last word find() returns npos, which min() turns into the field's length; `start` then
  // passes the end and the loop stops. Two spaces in a row yield an empty word, which fails the
  // checks below if it falls among the first five.
  for (size_t start = kSealPrefix.size(); start <= field.size();) {
    const size_t stop = std::min(field.find(' ', start), field.size());
    words.push_back(field.substr(start, stop - start));
    start = stop + 1;
  }
  // A minimum, not an exact count: additional words from a newer version do not make the field
  // unreadable.
  if (words.size() < 5) return false;
  int version = 0;
  for (char c : words[0]) {
    // The limit is tested before each multiplication, so the largest version accepted is 10009 and
    // the int cannot overflow.
    if (c < '0' || c > '9' || version > 1000) return false;
    version = version * 10 + (c - '0');
  }
  if (version < 2) return false;
  for (size_t i = 1; i < 5; ++i) {
    if (!isFingerprint(words[i])) return false;
  }
  // `seal` is written only once every required word has passed, so a false return leaves the
  // caller's version 1 seal untouched.
  seal.version = version;
  seal.patientId = std::string(words[1]);
  seal.patientName = std::string(words[2]);
  seal.date = std::string(words[3]);
  seal.values = std::string(words[4]);
  // An unknown sixth word leaves `inlineHeadings` unset rather than rejecting the seal.
  if (version >= 3 && words.size() >= 6) {
    if (words[5] == kSealedInlineHeadings) seal.inlineHeadings = true;
    if (words[5] == kSealedOwnLineHeadings) seal.inlineHeadings = false;
  }
  return true;
}

}  // namespace

// Absent parts are written as null so each position keeps its meaning: key "bp", 120, 80, "mmHg"
// and no grade become ["bp",120,80,"mmHg",null].
std::string sealedValuesText(const std::vector<Measure>& measures) {
  Json values = Json::array();
  for (const Measure& m : measures) {
    values.push_back(Json::array({m.key, m.value, m.value2 ? Json(*m.value2) : Json(nullptr),
                                  m.unit, m.grade ? Json(*m.grade) : Json(nullptr)}));
  }
  return toJson(values);
}

// The patient id comes from the visit but the name from `patient`; the two are not compared here,
// so the caller must pass the visit's own patient.
NoteSeal sealNote(const Visit& visit, const Patient& patient, std::string content,
                  std::optional<bool> inlineHeadings) {
  NoteSeal seal;
  seal.version = inlineHeadings ? kNoteSealVersion : 2;
  seal.inlineHeadings = inlineHeadings;
  seal.content = std::move(content);
  seal.patientId = fingerprint(visit.patientId);
  seal.patientName = fingerprint(patient.name);
  seal.date = fingerprint(visit.date);
  seal.values = fingerprint(sealedValuesText(visit.measures));
  return seal;
}

// `checked` goes last because readNoteSeal takes the first two fields from the front; separators
// inside it therefore cannot shift the seal.
std::string finalizedDetail(const NoteSeal& seal, std::string_view checked) {
  std::string detail =
      std::string(kContentPrefix) + seal.content + std::string(kFieldSeparator) + sealField(seal);
  if (!checked.empty()) detail += std::string(kFieldSeparator) + std::string(checked);
  return detail;
}

std::string importedDetail(std::string_view fileName, size_t valueCount, const NoteSeal& seal) {
  return std::string(fileName) + std::string(kFieldSeparator) + std::to_string(valueCount) +
         " values" + std::string(kFieldSeparator) + seal.content + std::string(kFieldSeparator) +
         sealField(seal);
}

// Starts from version 1 and lets readSealField raise it. For a finalized entry that call's result
// is ignored on purpose: a missing or malformed seal field still leaves a version 1 seal with its
// content.
std::optional<NoteSeal> readNoteSeal(const AuditEntry& entry) {
  const std::string_view detail = entry.detail;
  NoteSeal seal;
  seal.version = 1;
  if (isAction(entry, AuditAction::kFinalized)) {
    if (detail.substr(0, kContentPrefix.size()) != kContentPrefix) return std::nullopt;
    const std::string_view rest = detail.substr(kContentPrefix.size());
    const size_t end = rest.find(kFieldSeparator);
    // With no separator `end` is npos, and substr then takes the whole remainder as content.
    seal.content = std::string(rest.substr(0, end));
    if (end != std::string_view::npos) {
      const std::string_view next = rest.substr(end + kFieldSeparator.size());
      readSealField(next.substr(0, next.find(kFieldSeparator)), seal);
    }
  } else if (isAction(entry, AuditAction::kImported)) {
    // Read from the end: the file name first in the detail may hold anything.
    size_t last = detail.rfind(kFieldSeparator);
    if (last == std::string_view::npos) return std::nullopt;
    // "a.txt · 3 values · H · sealed 2 ..." has its content H in the field before the seal; the
    // older "a.txt · 3 values · H" has it in the last field and stays version 1.
    if (readSealField(detail.substr(last + kFieldSeparator.size()), seal)) {
      const std::string_view before = detail.substr(0, last);
      last = before.rfind(kFieldSeparator);
      if (last == std::string_view::npos) return std::nullopt;
      seal.content = std::string(before.substr(last + kFieldSeparator.size()));
    } else {
      seal.content = std::string(detail.substr(last + kFieldSeparator.size()));
    }
  } else {
    return std::nullopt;
  }
  if (seal.content.empty()) return std::nullopt;
  return seal;
}

std::string addendumSealText(const Addendum& addendum) {
  return toJson(Json::array({addendum.at, addendum.author, addendum.text}));
}

std::string addendumDetail(size_t number, const Addendum& addendum) {
  return std::string(kAddendumPrefix) + std::to_string(number) + std::string(kFieldSeparator) +
         std::string(kContentPrefix) + fingerprint(addendumSealText(addendum));
}

std::optional<AddendumSeal> readAddendumSeal(const AuditEntry& entry) {
  if (!isAction(entry, AuditAction::kAddendumAdded)) return std::nullopt;
  std::string_view detail = entry.detail;
  if (detail.substr(0, kAddendumPrefix.size()) != kAddendumPrefix) return std::nullopt;
  detail.remove_prefix(kAddendumPrefix.size());
  const size_t separator = detail.find(kFieldSeparator);
  // `separator` equals the number of digits here, since the prefix is already gone. At most nine
  // keeps the number within 999999999, which fits even a 32-bit size_t.
  if (separator == std::string_view::npos || separator == 0 || separator > 9) return std::nullopt;
  AddendumSeal seal;
  for (char c : detail.substr(0, separator)) {
    if (c < '0' || c > '9') return std::nullopt;
    seal.number = seal.number * 10 + static_cast<size_t>(c - '0');
  }
  detail.remove_prefix(separator + kFieldSeparator.size());
  if (detail.substr(0, kContentPrefix.size()) != kContentPrefix) return std::nullopt;
  detail.remove_prefix(kContentPrefix.size());
  // The fingerprint must fill the rest of the detail, so trailing text makes the whole seal
  // unreadable, unlike in a finalized detail.
  if (seal.number == 0 || !isFingerprint(detail)) return std::nullopt;
  seal.content = std::string(detail);
  return seal;
}

// Takes the list by value so that sorting leaves the caller's order alone.
ChainCheck verifyChain(std::vector<AuditEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AuditEntry& a, const AuditEntry& b) { return a.seq < b.seq; });
  std::string expected(kGenesisHash);
  for (size_t n = 0; n < entries.size(); ++n) {
    const AuditEntry& e = entries[n];
    // After sorting, `seq` must equal the position. Sequences 0, 2 break at position 1; a
    // duplicate, as in 0, 1, 1, breaks at position 2 and is reported with the same reason.
    if (e.seq < 0 || static_cast<uint64_t>(e.seq) != n) {
      return ChainCheck{false, n, std::string(kEntryMissing)};
    }
    if (e.prevHash != expected) return ChainCheck{false, n, std::string(kEntryOutOfPlace)};
    const auto payload = entryPayload(e);
    // `expected` equals the entry's `prevHash` by now, so this repeats sealEntry's computation. An
    // unreadable timestamp has no payload and counts as changed.
    if (!payload || sha256Hex(expected + *payload) != e.hash) {
      return ChainCheck{false, n, std::string(kEntryChanged)};
    }
    expected = e.hash;
  }
  return ChainCheck{};
}

}  // namespace quillon
