// Grouping parsed notes by patient and recognising duplicates.
#include <algorithm>
#include <map>
#include <set>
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
  // Notes that name a date of birth first: a note without one can then be weighed against every
  // patient of its name that the archive holds, whatever the dates of service.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const ParsedNote* note) { return note->dob.has_value(); });

  // The existing patients by name key, in store order; each key computed once, not per note.
  std::map<std::string, std::vector<size_t>, std::less<>> patientsByKey;
  for (size_t p = 0; p < patients.size(); ++p) patientsByKey[nameKey(patients[p].name)].push_back(p);
  std::map<std::string, std::vector<size_t>, std::less<>> groupsByNameKey;  // in creation order

  ArchiveGrouping out;
  std::map<std::string, size_t> groupByKey;       // group key → index
  std::map<std::string, std::string> seenHashes;  // hash → path of the imported note

  const auto newGroup = [&](const std::string& groupKey, const std::string& k,
                            const ParsedNote& note) {
    ImportGroup group;
    group.key = groupKey;
    group.name = *note.patientName;
    group.dob = note.dob;
    const size_t index = out.groups.size();
    out.groups.push_back(std::move(group));
    groupByKey.emplace(groupKey, index);
    groupsByNameKey[k].push_back(index);
    return index;
  };

  // Everyone a note of name key k without a date of birth could belong to: each group of that
  // name with a date of birth (standing for the patient it matched, if any), and each patient
  // of that name in the workspace that no such group matched.
  // The groups with a date of birth are all made before the first note without one is placed,
  // so the answer for a key does not change while those notes are placed: it is found once.
  std::map<std::string, std::vector<SameNamePatient>, std::less<>> sameNameByKey;
  const auto sameNamePatients = [&](const std::string& k) -> const std::vector<SameNamePatient>& {
    if (auto known = sameNameByKey.find(k); known != sameNameByKey.end()) return known->second;
    std::vector<SameNamePatient> found;
    std::set<std::string> matched;
    if (auto groups = groupsByNameKey.find(k); groups != groupsByNameKey.end()) {
      for (size_t g : groups->second) {
        const ImportGroup& group = out.groups[g];
        if (!group.dob || !group.sameName.empty()) continue;
        found.push_back({group.dob, group.matchId});
        if (group.matchId) matched.insert(*group.matchId);
      }
    }
    if (auto same = patientsByKey.find(k); same != patientsByKey.end()) {
      for (size_t p : same->second) {
        if (!matched.contains(patients[p].id)) found.push_back({patients[p].dob, patients[p].id});
      }
    }
    return sameNameByKey.emplace(k, std::move(found)).first->second;
  };

  for (ParsedNote* note : ordered) {
    if (!note->patientName) {
      out.unmatched.push_back(std::move(*note));
      continue;
    }
    const std::string k = nameKey(*note->patientName);
    const std::string groupKey = k + "|" + note->dob.value_or("");

    std::optional<size_t> index;
    if (!note->dob) {
      const std::vector<SameNamePatient>& candidates = sameNamePatients(k);
      if (candidates.size() > 1) {
        // Which of them this is cannot be told from the note: its group asks.
        const std::string askKey = k + "|?";
        if (auto it = groupByKey.find(askKey); it != groupByKey.end()) {
          index = it->second;
        } else {
          index = newGroup(askKey, k, *note);
          out.groups[*index].sameName = std::move(candidates);
        }
      }
    }
    if (!index) {
      if (auto it = groupByKey.find(groupKey); it != groupByKey.end()) {
        index = it->second;
      } else {
        if (auto groups = groupsByNameKey.find(k); groups != groupsByNameKey.end()) {
          for (size_t g : groups->second) {
            if (out.groups[g].sameName.empty() && compatibleDob(out.groups[g].dob, note->dob)) {
              index = g;
              break;
            }
          }
        }
      }
    }
    if (!index) {
      index = newGroup(groupKey, k, *note);
      ImportGroup& group = out.groups[*index];
      if (auto same = patientsByKey.find(k); same != patientsByKey.end()) {
        for (size_t p : same->second) {
          if (compatibleDob(patients[p].dob, note->dob)) {
            group.matchId = patients[p].id;
            group.matchReason =
                patients[p].dob && note->dob ? "Same name and date of birth" : "Same name";
            break;
          }
        }
      }
    }
    ImportGroup& group = out.groups[*index];
    if (!group.dob && note->dob) group.dob = note->dob;

    std::optional<std::string> repeats;
    if (auto seen = seenHashes.find(note->hash); seen != seenHashes.end()) {
      repeats = seen->second;
    } else if (importedHashes.contains(note->hash)) {
      repeats = std::string(kAlreadyInQuillon);
    }
    if (repeats) {
      group.duplicates.push_back({note->file, *repeats});
      continue;
    }
    seenHashes.emplace(note->hash, note->file);
    if (!note->date) {
      group.undated.push_back(note->file);
    } else {
      // Same day, other words: perhaps a corrected note, perhaps a second visit. Both stay and
      // the user is asked; two notes without a date were not shown to be of one day.
      for (const ParsedNote& other : group.notes) {
        if (other.date == note->date) {
          group.possibleRepeats.push_back({note->file, other.file});
          break;
        }
      }
    }
    group.notes.push_back(std::move(*note));
  }

  for (ImportGroup& group : out.groups) {
    std::stable_sort(group.notes.begin(), group.notes.end(),
                     [](const ParsedNote& a, const ParsedNote& b) {
                       return a.date.value_or("") < b.date.value_or("");
                     });
  }
  std::stable_sort(out.groups.begin(), out.groups.end(), nameBefore);
  return out;
}

bool needsChoice(const ImportGroup& group) { return !group.sameName.empty(); }

}  // namespace quillon
