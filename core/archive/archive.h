// Bringing a folder of past notes in as imported visits.
//
// Each file is read (PDF, Word, text), the patient's name, date of birth and date of service
// are found in its first lines or its file name, and its values are extracted. The notes are
// then grouped by patient, each group matched to an existing patient where name (and date of
// birth) agree, and duplicates are recognised: the same note exported twice, a reprint with a
// print stamp, a note with the same date and values, or a note imported before (by body hash).
// The user confirms each group once; `importGroup` then files its notes as dated visits.
//
// The parsing and grouping functions are pure and never fail on any text. The operations that
// touch the record store return storage failures unchanged; `importGroup` is one transaction,
// so a failure leaves the workspace exactly as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/intake/extract.h"
#include "core/measures/measure.h"
#include "core/records/records.h"
#include "core/records/store.h"

namespace quillon {

// One past note as read from its file.
struct ParsedNote {
  std::string file;  // path relative to the chosen folder, or the bare file name
  std::string text;  // the extracted lines joined with joinLines
  std::optional<std::string> patientName;  // "First Last" form, words capitalised
  std::optional<std::string> dob;          // "YYYY-MM-DD" as written (range not checked)
  std::optional<std::string> date;         // date of service, same form
  std::vector<Measure> measures;           // every measure of the whole text
  std::string bodyKey;                     // bodyKeyOf(text)
  std::string hash;                        // first 16 hex characters of sha256Hex(bodyKey)

  bool operator==(const ParsedNote&) const = default;
};

// A note left out because it repeats another.
struct DuplicateNote {
  std::string file;  // the duplicate's path
  std::string of;    // the path of the note it repeats, or kAlreadyInQuillon

  bool operator==(const DuplicateNote&) const = default;
};

// What a duplicate repeats when the same note was imported on an earlier run.
inline constexpr std::string_view kAlreadyInQuillon = "a note already in Quillon";

// Another patient the notes of a group could belong to (see ImportGroup::sameName).
struct SameNamePatient {
  std::optional<std::string> dob;        // that patient's date of birth, when known
  std::optional<std::string> patientId;  // set for a patient already in Quillon; unset for one
                                         // found only in this archive

  bool operator==(const SameNamePatient&) const = default;
};

// Two notes of one date that differ in wording: possibly one visit written twice (a corrected
// note, a second export), possibly two visits. Both are in `notes`; the user keeps both or one.
struct PossibleRepeat {
  std::string file;  // the later note of the pair, in the group's order
  std::string of;    // the note of the same date before it

  bool operator==(const PossibleRepeat&) const = default;
};

// The notes of one patient, ready to be confirmed and brought in.
struct ImportGroup {
  std::string key;                 // name key of the first note, "|", its dob or ""
  std::string name;                // patient name of the first note
  std::optional<std::string> dob;  // first date of birth seen in the group
  std::vector<ParsedNote> notes;   // to import, in date order
  std::vector<DuplicateNote> duplicates;
  std::vector<std::string> undated;        // paths of notes without a date of service
  std::optional<std::string> matchId;      // the existing patient the group matches
  std::optional<std::string> matchReason;  // "Same name and date of birth" or "Same name"
  // Set when the notes give no date of birth and more than one patient (in Quillon or in this
  // archive) has their name: every such patient, in the order found. Such a group is never
  // matched (`matchId` unset) and is filed only where the user says (see needsChoice).
  std::vector<SameNamePatient> sameName;
  std::vector<PossibleRepeat> possibleRepeats;

  bool operator==(const ImportGroup&) const = default;
};

struct ArchiveGrouping {
  std::vector<ImportGroup> groups;    // sorted by name, accents folded, case ignored
  std::vector<ParsedNote> unmatched;  // notes in which no patient name was found

  bool operator==(const ArchiveGrouping&) const = default;
};

// Month abbreviations (lower case) and their numbers; "sep" and "sept" are both September.
inline constexpr std::array<std::pair<std::string_view, int>, 13> kMonthNumbers = {{{"jan", 1},
                                                                                    {"feb", 2},
                                                                                    {"mar", 3},
                                                                                    {"apr", 4},
                                                                                    {"may", 5},
                                                                                    {"jun", 6},
                                                                                    {"jul", 7},
                                                                                    {"aug", 8},
                                                                                    {"sep", 9},
                                                                                    {"sept", 9},
                                                                                    {"oct", 10},
                                                                                    {"nov", 11},
                                                                                    {"dec", 12}}};

// The first date found in `text` as "YYYY-MM-DD", trying in turn: 2026-04-20, 4/20/2026,
// 4/20/26 (always 20xx), Apr 20, 2026, 20 April 2026, 20-Apr-26 and 20260420. Each form is
// searched through the whole text before the next is tried. Month and day are not checked
// against the calendar ("13/45/2026" gives "2026-13-45"). Nothing when no form is found.
std::optional<std::string> parseArchiveDate(std::string_view text);

// "  mary   ann o'BRIEN-smith " → "Mary Ann O'Brien-Smith"; "mcdonald" → "McDonald". Accented
// Latin letters are lower-cased and capitalised like their plain forms.
std::string titleCaseName(std::string_view name);

// titleCaseName, after rewriting "Last, First [Middle]" as "First [Middle] Last".
std::string normalizePersonName(std::string_view name);

// "last|first" from the normalised name, ignoring case, punctuation, middle names and accents
// on Latin letters; "" when the name has no letters.
std::string nameKey(std::string_view name);

// True when both lists hold the same key=value pairs in any order; false when `a` is empty.
bool sameMeasures(const std::vector<Measure>& a, const std::vector<Measure>& b);

// Finds name, date of birth, date of service, values and body hash of one note.
ParsedNote parsePastNote(std::string_view path, std::string_view text);

// Groups parsed notes by patient against the workspace's patients (in store order) and the
// body hashes of notes imported before. A note is a duplicate, left out, when an earlier note
// of the import has the same body hash, or when its hash was imported before. Two notes of one
// group and one date of service that are not duplicates are both kept and listed as a
// possible repeat. Notes with a date of birth are grouped first; a note without one joins the
// only patient of its name, and when there are several (in the workspace or in the archive)
// its group lists them in `sameName` instead of guessing. Each group's notes are in date order.
// The notes are taken by value: a caller done with them moves them in instead of copying.
ArchiveGrouping groupPastNotes(std::vector<ParsedNote> notes, const std::vector<Patient>& patients,
                               const std::set<std::string, std::less<>>& importedHashes);

// One file picked for import: its path as the user sees it (relative to the chosen folder, or
// the bare name) and where its bytes come from.
struct ArchiveFile {
  std::string path;
  // Read from disk when set (so a large archive is never held in memory at once); otherwise
  // `bytes` holds the file.
  std::optional<std::filesystem::path> source;
  std::string bytes;
};

struct ArchiveRead {
  std::vector<ParsedNote> parsed;
  std::vector<std::string> errors;  // "<file name>: <message>", one per unreadable file
};

struct ArchiveReadOptions {
  // Called after each file with the number done and the total; may be empty.
  std::function<void(size_t done, size_t total)> progress;
};

// Reads and parses the files, several at a time on worker threads, into results in the given
// order. Only the parsed notes are kept: each file's bytes and lines are dropped once it is
// parsed. Never fails as a whole.
ArchiveRead readArchiveFiles(const std::vector<ArchiveFile>& files, DocumentLibraries& libraries,
                             const ArchiveReadOptions& options = {});

// The message for a folder without a single note file in it.
inline constexpr std::string_view kNoArchiveFiles = "No PDF, Word or text files were found there.";

struct ArchiveSelection {
  std::vector<ArchiveFile> files;   // with `source` set, no bytes read yet
  std::vector<std::string> errors;  // "<path>: <message>"
};

// The note files (.pdf, .docx, .txt, .text, .md in any letter case) of each path: a file is
// taken as it is (under its bare name), a folder is searched through all its sub-folders and
// its files are named by their path relative to it, sorted. Symbolic links are never followed
// into directories (no loops), and a linked file counts only when its target lies inside the
// chosen folder. A folder without note files gives the error "<folder>: " + kNoArchiveFiles.
ArchiveSelection collectArchiveFiles(const std::vector<std::filesystem::path>& paths);

// Groups parsed notes against the patients and earlier imports of the workspace. A damaged
// patient or visit record is passed over (it can be neither matched nor renumbered), so one
// damaged record of another patient does not stop an import; `audit verify` reports it.
Result<ArchiveGrouping> groupArchive(WorkspaceStore& store, std::vector<ParsedNote> notes);

struct ImportOutcome {
  Patient patient;    // the patient the notes were filed under
  int64_t added = 0;  // the number of visits added
};

// Files the group's notes as imported visits, each with an "imported" audit entry, then
// renumbers all of the patient's visits by date. `choice` is "new" or the id of an existing
// patient; an id that names no patient also makes a new one (from the group's name and date of
// birth, source "imported"). One transaction: on any failure nothing is written. A date of
// service or birth that is not a calendar date is not stored: the visit takes today's date and
// the patient no date of birth.
//
// `leaveOut` names notes of the group's possible repeats not to bring in; refused
// (kInvalidArgument, nothing written) when a file is not part of a possible repeat, or when
// both notes of one pair would be left out.
Result<ImportOutcome> importGroup(WorkspaceStore& store, const ImportGroup& group,
                                  std::string_view choice, std::string_view actor,
                                  const std::vector<std::string>& leaveOut = {});

// True when the group may be filed only where the user says: its notes give no date of birth
// and several patients have its name. Hosts that would otherwise file a group under its match
// or a new patient ask instead.
bool needsChoice(const ImportGroup& group);

// JSON with the field names above; absent optional fields are written as null.
Json parsedNoteToJson(const ParsedNote& note);
Json importGroupToJson(const ImportGroup& group);
Json archiveGroupingToJson(const ArchiveGrouping& grouping);
Json archiveReadToJson(const ArchiveRead& read);
// Readers for records coming back over the bridge, by the rules of json_fields.h: missing or
// null fields read as empty, unknown ones are ignored, and a value that is not an object or a
// field of the wrong type fails with its path ("group.notes[1].measures[0].value must be a
// number").
Result<ParsedNote> parsedNoteFromJson(const Json& json);
Result<ImportGroup> importGroupFromJson(const Json& json);

}  // namespace quillon
