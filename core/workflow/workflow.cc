/*
 * Carries a visit from its creation through writing, editing and locking to its addenda, and files
 * the patient it belongs to. Each change to an existing visit runs in one store transaction that
 * reads the visit afresh, tests what the step requires, puts the changed record and appends to its
 * chain of actions, so that record and chain move together. A note starts as a dictation composed
 * under the layout in use with the values its patient carries; finalizing hands header values back
 * to that patient for the next note. Exports, copies and transcriptions add an entry and leave the
 * visit as it is.
 */
#include "core/records/summaries.h"
#include "core/workflow/workflow.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/common/hash.h"
#include "core/common/ids.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/compose/compose.h"
#include "core/measures/extract.h"
#include "core/records/audit.h"
#include "core/text/stats.h"
#include "core/workflow/sealing.h"

namespace quillon {
namespace {

constexpr std::string_view kSeparator = " · ";

// White space trimmed as JavaScript's String.trim does (Unicode spaces included).
std::string trimText(std::string_view text) {
  static const Regex kEdges(R"(^\s+|\s+$)");
  return kEdges.replace(text, "");
}

// `doing` completes the sentence "only a draft can be …", so callers pass a participle such as
// "edited". They call this on the visit read inside their transaction, so the status cannot change
// between the test and the put.
Status requireDraft(const Visit& visit, std::string_view doing) {
  if (visit.status == VisitStatus::kDraft) return okStatus();
  return invalidArgument("Visit " + std::to_string(visit.visitNumber) + " is " +
                         std::string(enumText(visit.status)) + "; only a draft can be " +
                         std::string(doing) + ".");
}

Status requireDate(std::string_view date, std::string_view what) {
  if (isValidDate(date)) return okStatus();
  return invalidArgument("The " + std::string(what) + " must be a calendar date YYYY-MM-DD, not \"" +
                         sanitizeUtf8(date) + "\".");
}

// A date of birth after today is a typing slip (a wrong year); no one is born tomorrow.
Status requirePastBirth(std::string_view dob) {
  // Compared as text, which is date order only for YYYY-MM-DD; requireDate therefore has to run
  // first. Today itself passes.
  const std::string today = todayDate();
  if (dob <= today) return okStatus();
  return invalidArgument("The date of birth " + std::string(dob) + " is after today (" + today +
                         "); check the year.");
}

// Visits are booked ahead, but not by more than a year: a later date is taken for a slip of
// the year, which would put the note out of order in the patient's course.
Status requireNearDateOfService(std::string_view date) {
  const std::string today = todayDate();
  CivilDate next_year = *parseDate(today);
  ++next_year.year;
  // The limit itself still passes: on 2025-05-10 a visit may be dated up to and including
  // 2026-05-10.
  const std::string yearAhead = isoDate(next_year);
  if (date <= yearAhead) return okStatus();
  return invalidArgument("The date of service " + std::string(date) +
                         " is more than a year after today (" + today + "); check the year.");
}

// Names compared as a person reads them: case and runs of white space do not matter.
std::string nameKey(std::string_view name) {
  // "  Ann\t LEE " becomes "ann lee": the ends are trimmed first, and a space is added only when
  // the key does not already end in one. Only A–Z is folded; the bytes of other letters are
  // compared as they are.
  std::string key;
  for (char c : trimText(sanitizeUtf8(name))) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space) {
      if (!key.empty() && key.back() != ' ') key += ' ';
    } else {
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return key;
}

Status append(WorkspaceStore& store, const Visit& visit, std::string_view actor,
              AuditAction action, std::string_view detail) {
  // Callers run this inside their own transaction, after the put, and return its error from there,
  // so a failed entry fails the whole step instead of leaving a change without its entry.
  if (auto entry = appendAuditEntry(store, visit.id, actor, action, detail); !entry.ok())
    return entry.error();
  return okStatus();
}

// `insert(...).second` is true only the first time a key is met, so of several measures with one
// key the earliest in the list stays, and the list keeps its order.
std::vector<Measure> firstOfEachKeyDetached(const std::vector<Measure>& measures) {
  std::vector<Measure> kept;
  std::unordered_set<std::string> seen;
  for (const Measure& measure : measures) {
    if (seen.insert(measure.key).second) kept.push_back(detachMeasure(measure));
  }
  return kept;
}

NoteSection toStoredSection(const compose::NoteSection& section) {
  // Filled by position, so the order here has to follow the member order of the stored
  // NoteSection.
  return NoteSection{section.key,        section.heading,         section.role,
                     section.body,       section.fromFormat,      section.standardWording,
                     section.typicalWords};
}

// The labelled values of the header lines, added to what the patient already carries. Fields
// that identify the patient or the visit are never carried: each note fills them afresh.
CarriedValues carryHeaderValues(CarriedValues carried, const std::vector<std::string>& header) {
  // A label starts with a capital and has at most 25 characters; its value runs to the next gap of
  // two or more spaces or to the end of the line. "MRN: 4471    Room: 12" gives MRN = 4471 and
  // Room = 12.
  static const Regex kHeaderField(R"(([A-Z][A-Za-z#./ ]{0,24}?):\s*([^:]+?)(?=\s{2,}|$))");
  // Matches anywhere in the label and in any case, so "Referral Date" is left out as well as
  // "Date".
  static const Regex kOwnField(R"(patient|name|dob|date|visit|provider)", "i");
  for (const std::string& line : header) {
    kHeaderField.forEachMatch(line, [&](const Match& match) {
      const std::string label = trimText(match.group(1));
      const std::string value = trimText(match.group(2));
      // A label with nothing behind it can still match with blank space as its value, as "MRN:"
      // does in "MRN:    Room: 4". Skipping it keeps an older value from being overwritten with
      // nothing.
      if (kOwnField.test(label) || value.empty()) return true;
      bool replaced = false;
      // A known label is updated in place and keeps its position. Labels this header does not
      // mention keep the value carried from earlier notes.
      for (auto& [known, old] : carried) {
        if (known == label) {
          old = value;
          replaced = true;
          break;
        }
      }
      if (!replaced) carried.emplace_back(label, value);
      return true;
    });
  }
  return carried;
}

// The heading as the record of actions names it: "1. REASON FOR VISIT:" → "REASON FOR VISIT".
std::string plainHeading(std::string_view heading) {
  std::string kept;
  for (char c : heading) {
    if (c != ':' && c != '.' && !(c >= '0' && c <= '9')) kept += c;
  }
  return trimText(kept);
}

// Whole seconds, halves up, as Math.round writes them.
std::string wholeSeconds(double seconds) {
  // NaN, infinity and negative lengths count as 0, so the entry always shows a plain number. 12.4
  // gives 12 and 12.5 gives 13.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  return formatNumber(std::floor(seconds + 0.5));
}

}  // namespace

// The positions refer to the text the measure was found in. For noteMeasures that is a joined
// string which is gone after the call, so a stored measure keeps none.
Measure detachMeasure(const Measure& measure) {
  Measure detached = measure;
  detached.start = 0;
  detached.end = 0;
  return detached;
}

// Only section bodies are read, not their headings. The line end between them keeps the last word
// of one body from running into the first of the next. Section order matters: when two sections
// give a value with the same key, the earlier section's is kept.
std::vector<Measure> noteMeasures(const std::vector<NoteSection>& sections) {
  std::string text;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) text += '\n';
    text += sections[i].body;
  }
  return firstOfEachKeyDetached(extractMeasures(text));
}

// No stored entry means the plain layout, but an entry that cannot be read is an error. Callers
// stop there, so a note is not composed or sealed in a layout other than the one learned.
Result<Template> templateInUse(WorkspaceStore& store) {
  QUILLON_TRY(entry, store.get<TemplateEntry>("current"));
  if (!entry) return plainLayout();
  auto tmpl = templateFromJson(entry->templateRecord);
  if (!tmpl.ok()) {
    return Error{ErrorCode::kIo,
                 "The learned note format of this workspace cannot be read: " + tmpl.error().message};
  }
  return tmpl;
}

std::string visitNoteText(const Visit& visit, const Template& tmpl) {
  return renderNoteText(visit.header, visit.sections, visit.signoff, tmpl.headingStyle.inlineBody);
}

// A failed read is passed on with the store's own error and only an absent row becomes "not
// found", so callers can tell the two apart. The id is sanitized because the message repeats it.
Result<Visit> requireVisit(WorkspaceStore& store, std::string_view visitId) {
  QUILLON_TRY(visit, store.get<Visit>(visitId));
  if (!visit)
    return notFound("There is no visit \"" + sanitizeUtf8(visitId) + "\" in this workspace.");
  return std::move(*visit);
}

Result<Patient> requirePatient(WorkspaceStore& store, std::string_view patientId) {
  QUILLON_TRY(patient, store.get<Patient>(patientId));
  if (!patient) {
    return notFound("There is no patient \"" + sanitizeUtf8(patientId) + "\" in this workspace.");
  }
  return std::move(*patient);
}

Result<PatientSource> readPatientSource(std::string_view text) {
  // "Unset" is refused in the same way as an unknown word, so a caller never gets it back as a
  // choice.
  const std::optional<PatientSource> source = enumFromText(kPatientSourceTexts, text);
  if (!source || *source == PatientSource::kUnset) {
    return invalidArgument("A patient's source is \"created\" or \"imported\", not \"" +
                           sanitizeUtf8(text) + "\".");
  }
  return *source;
}

// All tests come before the id is made, so a refused patient leaves nothing behind. It does not
// look for a patient of the same name; findSamePatient is the separate step for that.
Result<Patient> createPatient(WorkspaceStore& store, std::string_view name,
                              const std::optional<std::string>& dob, PatientSource source) {
  Patient patient;
  patient.name = trimText(sanitizeUtf8(name));
  if (patient.name.empty()) return invalidArgument("A patient needs a name.");
  if (dob) {
    if (Status s = requireDate(*dob, "date of birth"); !s.ok()) return s.error();
    if (Status s = requirePastBirth(*dob); !s.ok()) return s.error();
  }
  if (source == PatientSource::kUnset) {
    return invalidArgument("A patient's source is \"created\" or \"imported\", not unset.");
  }
  patient.id = newId("p_");
  patient.dob = dob;
  patient.createdAt = nowTimestamp();
  patient.source = source;
  if (Status s = store.put(patient); !s.ok()) return s.error();
  return patient;
}

Result<std::optional<Patient>> findSamePatient(WorkspaceStore& store, std::string_view name,
                                               const std::optional<std::string>& dob) {
  QUILLON_TRY(patients, store.all<Patient>());
  const std::string key = nameKey(name);
  for (Patient& patient : patients) {
    // Both have to agree. A search without a date of birth finds only a patient who has none
    // either, not one of the same name with a date. The first match in the store's order is
    // returned.
    if (patient.dob == dob && nameKey(patient.name) == key) {
      return std::optional<Patient>(std::move(patient));
    }
  }
  return std::optional<Patient>();
}

Result<Visit> createVisit(WorkspaceStore& store, std::string_view patientId,
                          std::string_view actor, const std::optional<std::string>& date) {
  // Tested before the transaction opens, so a bad date does not make other writers wait.
  if (date) {
    if (Status s = requireDate(*date, "date of service"); !s.ok()) return s.error();
    if (Status s = requireNearDateOfService(*date); !s.ok()) return s.error();
  }
  Visit visit;
  // Counting and writing in one transaction: two visits started at once cannot take the same
  // number.
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(patient, requirePatient(store, patientId));
    // The visit list holds every visit of the patient; reading the records themselves would
    // cost one read per earlier visit while other computers wait for this transaction.
    auto visits = store.visitIdsOfPatient(patient.id);
    if (!visits.ok()) return visits.error();
    // With three visits on file the new one is number 4. The count gives unused numbers only as
    // long as visits are never removed.
    const auto count = static_cast<int64_t>(visits->size());

    const std::string now = nowTimestamp();
    visit.id = newId("v_");
    visit.patientId = patient.id;
    visit.date = date ? *date : todayDate();
    visit.visitNumber = count + 1;
    visit.status = VisitStatus::kDraft;
    visit.source = VisitSource::kDictated;
    visit.createdAt = now;
    visit.updatedAt = now;
    if (Status s = store.put(visit); !s.ok()) return s;
    return append(store, visit, actor, AuditAction::kCreated, "visit " + std::to_string(visit.visitNumber));
  });
  if (!done.ok()) return done.error();
  return visit;
}

namespace {

// writeNote and valueFidelity both take their context from here, so a dictation composed again
// later sees the same kinds of input as the first time.
ComposeContext composeContext(const Visit& visit, const Patient& patient) {
  ComposeContext context;
  context.patientName = patient.name;
  context.dob = patient.dob;
  context.dateOfService = visit.date;
  context.visitNumber = static_cast<int>(visit.visitNumber);
  for (const auto& [label, value] : patient.carried) context.carried[label] = value;
  return context;
}

// The dictated side is composed again from the transcript with the layout and patient passed in;
// the written side is read from the sections as they stand, edits included. With a blank
// transcript the dictated side stays empty.
FidelityReport valueFidelity(const Visit& visit, const Patient& patient, const Template& tmpl) {
  DictatedSide dictated;
  if (!trimText(visit.transcript).empty())
    dictated = dictatedSide(composeNote(visit.transcript, tmpl, composeContext(visit, patient)));
  return checkValueFidelity(dictated, writtenSide(visit.sections));
}

}  // namespace

namespace {

// Called with the visit as read inside the write's transaction, so no other write can come
// between this check and the put.
Status requireRevision(const Visit& visit, const std::optional<std::string>& basedOn) {
  // `updatedAt` serves as the revision and is compared for equality, not order: any write that
  // stamps it, attaching a recording included, makes a caller's older copy stale. Callers that
  // pass no `basedOn` skip the comparison.
  if (basedOn && *basedOn != visit.updatedAt) {
    return Error{ErrorCode::kUnavailable, std::string(kChangedElsewhere)};
  }
  return okStatus();
}

// Text dictated or typed into a note, as it is stored: valid UTF-8 without control characters
// other than tabs and line ends. A NUL ("\u0000" over the bridge) or an escape sequence says
// nothing in a note and would travel into every copy of it (the PDF, the export, a terminal).
std::string noteText(std::string_view text) {
  // Sanitizing comes first: in valid UTF-8 a byte below 0x20 or equal to 0x7F is a whole
  // character, so erasing single bytes cannot cut a longer one in two.
  std::string out = sanitizeUtf8(text);
  std::erase_if(out, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
  });
  return out;
}

}  // namespace

Result<Visit> writeNote(WorkspaceStore& store, std::string_view visitId, std::string_view dictation,
                        std::string_view actor, const std::optional<std::string>& basedOn) {
  // Emptiness is tested after control characters are removed, so a dictation made only of those is
  // refused too, before a transaction is opened.
  const std::string text = noteText(dictation);
  if (trimText(text).empty()) return invalidArgument("There is no dictation to write a note from.");
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    if (Status s = requireRevision(visit, basedOn); !s.ok()) return s;
    if (Status s = requireDraft(visit, "written"); !s.ok()) return s;
    auto patient = requirePatient(store, visit.patientId);
    if (!patient.ok()) return patient.error();
    auto tmpl = templateInUse(store);
    if (!tmpl.ok()) return tmpl.error();

    // Layout and patient were read in this same transaction, so the note matches what the store
    // holds when it is written.
    const ComposedNote note = composeNote(text, *tmpl, composeContext(visit, *patient));

    // Everything composed is replaced, not added to: a second dictation takes the place of the
    // first transcript and of section edits made since.
    visit.transcript = text;
    visit.header = note.header;
    visit.sections.clear();
    for (const compose::NoteSection& section : note.sections) {
      visit.sections.push_back(toStoredSection(section));
    }
    visit.signoff = note.signoff;
    visit.measures = firstOfEachKeyDetached(note.measures);
    visit.updatedAt = nowTimestamp();
    if (Status s = store.put(visit); !s.ok()) return s;
    // Two entries follow one write: first the dictation with its word count and fingerprint, then
    // the note made from it. The chain gets the fingerprint, not the dictated words.
    if (Status s = append(store, visit, actor, AuditAction::kDictationAdded,
                          std::to_string(wordCount(text)) + " words" + std::string(kSeparator) +
                              fingerprint(text));
        !s.ok()) {
      return s;
    }
    return append(store, visit, actor, AuditAction::kNoteWritten,
                  std::to_string(note.stats.placed) + " sentences placed" +
                      std::string(kSeparator) + std::to_string(note.stats.stockUsed) +
                      " in your standard wording" + std::string(kSeparator) +
                      std::to_string(note.measures.size()) + " values");
  });
  if (!done.ok()) return done.error();
  return visit;
}

Result<Visit> editSection(WorkspaceStore& store, std::string_view visitId,
                          std::string_view sectionKey, std::string_view body,
                          std::string_view actor, const std::optional<std::string>& basedOn) {
  // Only the section body changes; the transcript stays as dictated, which is what lets
  // valueFidelity set the edited text against it later.
  const std::string newBody = noteText(body);
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    if (Status s = requireRevision(visit, basedOn); !s.ok()) return s;
    if (Status s = requireDraft(visit, "edited"); !s.ok()) return s;

    // The record of actions names the section by its heading without number and colon; the key
    // serves until the heading is found.
    std::string named(sectionKey);
    for (NoteSection& section : visit.sections) {
      if (section.key != sectionKey) continue;
      named = plainHeading(section.heading);
      section.body = newBody;
    }
    // Read again from all sections, not just the edited one: when the edit removes a value, a
    // later section's value with the same key may now be the first.
    visit.measures = noteMeasures(visit.sections);
    visit.updatedAt = nowTimestamp();
    if (Status s = store.put(visit); !s.ok()) return s;
    return append(store, visit, actor, AuditAction::kEdited,
                  named + std::string(kSeparator) + fingerprint(newBody));
  });
  if (!done.ok()) return done.error();
  return visit;
}

namespace {

// The header as a locked note keeps it: a field the visit had no value for ("DOB:" of a patient
// without a date of birth) is left out, as printed it reads as a form left half filled in. Only
// a line that is still as the format composes it (its fields, in order, split by its gap) is
// touched, and a field only when it is its bare label.
std::vector<std::string> withoutEmptyHeaderFields(const std::vector<std::string>& header,
                                                  const Template& tmpl) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < header.size(); ++i) {
    // The stored header is matched to the format by line index. Extra lines and lines that are not
    // made of fields are kept as they are.
    if (i >= tmpl.header.size() || tmpl.header[i].kind != HeaderLineKind::kFields) {
      kept.push_back(header[i]);
      continue;
    }
    const HeaderLine& format = tmpl.header[i];
    // An empty gap would be found at every position without moving `from` forward, and the split
    // below would never end.
    const std::string gap = format.gap.empty() ? std::string(4, ' ') : format.gap;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t at = header[i].find(gap, from);
      parts.push_back(header[i].substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + gap.size();
    }
    // Parts are matched to fields by position, so a different number of parts, as when a value
    // itself contains the gap, leaves the line whole.
    if (parts.size() != format.fields.size()) {
      kept.push_back(header[i]);
      continue;
    }
    std::string line;
    bool any = false;
    for (size_t f = 0; f < parts.size(); ++f) {
      const HeaderField& field = format.fields[f];
      // With the separator ": " and a gap of four spaces, "Name: Ann Lee    DOB:    Visit: 3"
      // splits into three parts; "DOB:" equals its trimmed label and is dropped, leaving "Name:
      // Ann Lee    Visit: 3". The trim is needed because the separator's own trailing space is not
      // part of the bare label.
      if (parts[f] == trimJsEnd(field.label + field.sep)) continue;
      if (any) line += gap;
      line += parts[f];
      any = true;
    }
    // A line whose fields were all bare disappears instead of leaving a blank line in the header.
    if (any) kept.push_back(std::move(line));
  }
  return kept;
}

}  // namespace

Result<Visit> finalizeVisit(WorkspaceStore& store, std::string_view visitId,
                            std::string_view actor, const std::optional<std::string>& basedOn) {
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    if (Status s = requireRevision(visit, basedOn); !s.ok()) return s;
    if (Status s = requireDraft(visit, "finalized"); !s.ok()) return s;
    if (!noteHasText(visit)) return invalidArgument(std::string(kNothingToFinalize));
    auto patient = requirePatient(store, visit.patientId);
    if (!patient.ok()) return patient.error();
    auto tmpl = templateInUse(store);
    if (!tmpl.ok()) return tmpl.error();

    // Has to come before the fingerprint: the seal covers the rendered header, and a later check
    // renders the header as stored here.
    visit.header = withoutEmptyHeaderFields(visit.header, *tmpl);
    const bool inlineHeadings = tmpl->headingStyle.inlineBody;
    // Taken while the status is still draft. sealedContent renders draft and finalized notes in
    // the same way, so the result still holds once the status has changed below.
    const std::string content = sealedContent(visit, inlineHeadings);
    std::string checked;
    // Runs before the patient takes over this note's header values, so the dictation is composed
    // with what the patient carried until now. A note without a transcript leaves `checked` empty.
    if (!trimText(visit.transcript).empty())
      checked = fidelityAuditDetail(valueFidelity(visit, *patient, *tmpl));
    const std::string now = nowTimestamp();
    visit.status = VisitStatus::kFinalized;
    visit.finalizedAt = now;
    visit.finalizedHash = content;
    visit.finalizedBy = sanitizeUtf8(actor);
    // Has to be set before both the put and sealNote: the check compares the sealed values with
    // the stored ones, so the two must be the same list.
    visit.measures = noteMeasures(visit.sections);
    visit.updatedAt = now;
    if (Status s = store.put(visit); !s.ok()) return s;

    // Sealed as stored: the values just read from the sections, the patient as named now.
    const std::string detail = finalizedDetail(sealNote(visit, *patient, content, inlineHeadings), checked);
    // The patient is moved out only after sealNote has read the name from it; the other way round
    // the seal would be made from an emptied record.
    Patient carried = std::move(patient).value();
    carried.carried = carryHeaderValues(std::move(carried.carried), visit.header);
    if (Status s = store.put(carried); !s.ok()) return s;
    return append(store, visit, actor, AuditAction::kFinalized, detail);
  });
  if (!done.ok()) return done.error();
  return visit;
}

// Only section bodies count. A note with a header and a sign-off but nothing except white space in
// its sections cannot be finalized.
bool noteHasText(const Visit& visit) {
  for (const NoteSection& section : visit.sections) {
    if (!trimText(section.body).empty()) return true;
  }
  return false;
}

Result<Visit> addAddendum(WorkspaceStore& store, std::string_view visitId, std::string_view text,
                          std::string_view actor) {
  Addendum addendum;
  addendum.text = trimText(sanitizeUtf8(text));
  if (addendum.text.empty()) return invalidArgument("An addendum needs some text.");
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    // Addenda are kept apart from header, sections and sign-off, which are all that sealedContent
    // reads, so adding one to a locked note leaves its content fingerprint valid.
    if (visit.status != VisitStatus::kFinalized && visit.status != VisitStatus::kImported) {
      return invalidArgument("Visit " + std::to_string(visit.visitNumber) +
                             " is not finalized yet; edit its note instead of adding an "
                             "addendum.");
    }
    // Time and author are set before the copy goes into the visit, so the stored addendum and the
    // one sealed below are identical.
    addendum.at = nowTimestamp();
    addendum.author = sanitizeUtf8(actor);
    visit.addenda.push_back(addendum);
    visit.updatedAt = addendum.at;
    if (Status s = store.put(visit); !s.ok()) return s;
    // The size is taken after the push, so the first addendum is number 1. The check expects the
    // nth addendum seal in the chain to carry the number n.
    return append(store, visit, actor, AuditAction::kAddendumAdded,
                  addendumDetail(visit.addenda.size(), addendum));
  });
  if (!done.ok()) return done.error();
  return visit;
}

// Addenda follow in stored order, each after a blank line. They are added only here; visitNoteText
// stays the bare note.
std::string visitNoteTextWithAddenda(const Visit& visit, const Template& tmpl) {
  std::string text = visitNoteText(visit, tmpl);
  for (const Addendum& addendum : visit.addenda) {
    text += "\n\n" + addendumTitle(addendum, formatTimestamp(addendum.at, tmpl.dateFormat)) + "\n" +
            addendum.text;
  }
  return text;
}

// Works for a visit of any status and stores nothing. It uses the layout and patient as they are
// now, so the report for an unchanged note can differ once either of them changes.
Result<FidelityReport> visitValueFidelity(WorkspaceStore& store, std::string_view visitId) {
  QUILLON_TRY(visit, requireVisit(store, visitId));
  auto patient = requirePatient(store, visit.patientId);
  if (!patient.ok()) return patient.error();
  auto tmpl = templateInUse(store);
  if (!tmpl.ok()) return tmpl.error();
  return valueFidelity(visit, *patient, *tmpl);
}

Result<Visit> attachRecording(WorkspaceStore& store, std::string_view visitId,
                              const Recording& recording, std::string_view actor) {
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);

    const std::string now = nowTimestamp();
    StoredFile file;
    file.id = newId("f_");
    // Any media type containing "mp4", such as "audio/mp4", is named .m4a; everything else, an
    // empty type included, is named .webm.
    file.name = "dictation-" + visit.id +
                (recording.mediaType.find("mp4") != std::string::npos ? ".m4a" : ".webm");
    file.type = sanitizeUtf8(recording.mediaType);
    file.blob = recording.bytes;
    file.createdAt = now;
    // The file goes in before the visit that names it, in the same transaction, so `audioId` does
    // not point to a row that was never stored.
    if (Status s = store.put(file); !s.ok()) return s;

    visit.audioId = file.id;
    visit.updatedAt = now;
    if (Status s = store.put(visit); !s.ok()) return s;
    return append(store, visit, actor, AuditAction::kAudioRecorded,
                  wholeSeconds(recording.seconds) + "s" + std::string(kSeparator) +
                      (file.type.empty() ? std::string("audio") : file.type));
  });
  if (!done.ok()) return done.error();
  return visit;
}

Result<Visit> setDateOfService(WorkspaceStore& store, std::string_view visitId,
                               std::string_view date, std::string_view actor,
                               const std::optional<std::string>& basedOn) {
  // The shape is tested before the range, because the range test compares the date as text.
  if (Status s = requireDate(date, "date of service"); !s.ok()) return s.error();
  if (Status s = requireNearDateOfService(date); !s.ok()) return s.error();
  Visit visit;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(current, requireVisit(store, visitId));
    visit = std::move(current);
    if (Status s = requireRevision(visit, basedOn); !s.ok()) return s;
    if (Status s = requireDraft(visit, "moved to another date"); !s.ok()) return s;
    // The visit number stays as given at creation. Comparisons between visits go by date first, so
    // a moved visit can come before one with a lower number.
    visit.date = std::string(date);
    visit.updatedAt = nowTimestamp();
    if (Status s = store.put(visit); !s.ok()) return s;
    return append(store, visit, actor, AuditAction::kDateSet, date);
  });
  if (!done.ok()) return done.error();
  return visit;
}

namespace {

// Appends an entry to an existing visit's record of actions without changing the visit.
Result<AuditEntry> recordOnly(WorkspaceStore& store, std::string_view visitId,
                              std::string_view actor, AuditAction action,
                              std::string_view detail) {
  // Filled inside the transaction and read only after it succeeded, when it is sure to hold an
  // entry. The visit is looked up first so that no chain starts for an id that names none, and its
  // `updatedAt` stays, so an editor's `basedOn` remains valid.
  std::optional<AuditEntry> entry;
  Status done = store.inTransaction([&]() -> Status {
    QUILLON_TRY(visit, requireVisit(store, visitId));
    auto appended = appendAuditEntry(store, visit.id, actor, action, detail);
    if (!appended.ok()) return appended.error();
    entry = std::move(appended).value();
    return okStatus();
  });
  if (!done.ok()) return done.error();
  return std::move(*entry);
}

}  // namespace

Result<AuditEntry> recordTranscribed(WorkspaceStore& store, std::string_view visitId,
                                     std::string_view transcript, std::string_view actor,
                                     std::string_view by) {
  // The transcript is only counted here, not stored. 140 words with an empty `by` are recorded as
  // "140 words"; otherwise `by` follows after the separator.
  std::string detail = std::to_string(wordCount(sanitizeUtf8(transcript))) + " words";
  if (!by.empty()) detail += " · " + sanitizeUtf8(by);
  return recordOnly(store, visitId, actor, AuditAction::kTranscribed, detail);
}

Result<AuditEntry> recordExported(WorkspaceStore& store, std::string_view visitId,
                                  ExportDestination destination, std::string_view actor) {
  // Any destination other than Documents is recorded as a download.
  return recordOnly(store, visitId, actor, AuditAction::kExported,
                    destination == ExportDestination::kDocuments ? "PDF · saved to Documents"
                                                                 : "PDF · downloaded");
}

// Records that a copy was made, not what was copied; the detail is the same text each time.
Result<AuditEntry> recordCopied(WorkspaceStore& store, std::string_view visitId,
                                std::string_view actor) {
  return recordOnly(store, visitId, actor, AuditAction::kCopied, "note text copied for the chart");
}

}  // namespace quillon
