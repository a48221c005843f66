// Grouping parsed notes by patient and recognising duplicates.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/internal/latin.h"

namespace quillon {
namespace {

bool compatibleDob(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return !a || !b || *a == *b;
}

// Names sort as a reader expects: case and accents on Latin letters do not move a name away
// from its plain spelling; equal folded names keep a fixed order by their raw text.
bool nameBefore(const ImportGroup& a, const ImportGroup& b) {
  const std::string ka = archive_internal::foldedLower(a.name);
  const std::string kb = archive_internal::foldedLower(b.name);
  if (ka != kb) return ka < kb;
  return a.name < b.name;
}

}  // namespace

ArchiveGrouping groupPastNotes(std::vector<ParsedNote> notes, const std::vector<Patient>& patients,
                               const std::set<std::string, std::less<>>& importedHashes) {
  std::vector<ParsedNote*> ordered;
  ordered.reserve(notes.size());
  for (ParsedNote& note : notes) ordered.push_back(&note);
  std::stable_sort(ordered.begin(), ordered.end(), [](const ParsedNote* a, const ParsedNote* b) {
    return a->date.value_or("") < b->date.value_or("");
  });

  // The name key of every existing patient, computed once rather than per note.
  std::vector<std::string> patientKeys;
  patientKeys.reserve(patients.size());
  for (const Patient& patient : patients) patientKeys.push_back(nameKey(patient.name));

  ArchiveGrouping out;
  std::vector<std::string> groupNameKeys;         // parallel to out.groups
  std::map<std::string, size_t> groupByKey;       // group key → index
  std::map<std::string, std::string> seenHashes;  // hash → path of the imported note

  for (ParsedNote* note : ordered) {
    if (!note->patientName) {
      out.unmatched.push_back(std::move(*note));
      continue;
    }
    const std::string k = nameKey(*note->patientName);
    const std::string groupKey = k + "|" + note->dob.value_or("");

    std::optional<size_t> index;
    if (auto it = groupByKey.find(groupKey); it != groupByKey.end()) {
      index = it->second;
    } else {
      for (size_t g = 0; g < out.groups.size(); ++g) {
        if (groupNameKeys[g] == k && compatibleDob(out.groups[g].dob, note->dob)) {
          index = g;
          break;
        }
      }
    }
    if (!index) {
      ImportGroup group;
      group.key = groupKey;
      group.name = *note->patientName;
      group.dob = note->dob;
      for (size_t p = 0; p < patients.size(); ++p) {
        if (patientKeys[p] == k && compatibleDob(patients[p].dob, note->dob)) {
          group.matchId = patients[p].id;
          group.matchReason =
              patients[p].dob && note->dob ? "Same name and date of birth" : "Same name";
          break;
        }
      }
      index = out.groups.size();
      out.groups.push_back(std::move(group));
      groupNameKeys.push_back(k);
      groupByKey.emplace(groupKey, *index);
    }
    ImportGroup& group = out.groups[*index];
    if (!group.dob && note->dob) group.dob = note->dob;

    std::optional<std::string> repeats;
    if (auto seen = seenHashes.find(note->hash); seen != seenHashes.end()) {
      repeats = seen->second;
    } else {
      // Two notes without a date of service were not shown to be of the same day: both stay.
      for (const ParsedNote& other : group.notes) {
        if (note->date && other.date == note->date &&
            sameMeasures(other.measures, note->measures)) {
          repeats = other.file;
          break;
        }
      }
      if (!repeats && importedHashes.contains(note->hash)) repeats = std::string(kAlreadyInQuillon);
    }
    if (repeats) {
      group.duplicates.push_back({note->file, *repeats});
      continue;
    }
    seenHashes.emplace(note->hash, note->file);
    if (!note->date) group.undated.push_back(note->file);
    group.notes.push_back(std::move(*note));
  }

  std::stable_sort(out.groups.begin(), out.groups.end(), nameBefore);
  return out;
}

}  // namespace quillon
