/*
 * Turns the written choices into a map from group key to decision, in two stages. The first looks
 * only at the text; the second runs it, then checks each key against the archive's groups and each
 * value against the store's patients. The first mistake found ends the reading with an error.
 */
#include "core/workflow/import_choices.h"

#include <algorithm>
#include <set>

#include "core/common/utf8.h"
#include "core/records/records.h"

namespace quillon {

Result<ImportChoices> parseImportChoices(const std::vector<std::string>& choices) {
  ImportChoices read;
  for (const std::string& choice : choices) {
    // Splitting at the last "=" reads "a=b=new" as key "a=b" and value "new"; "=new" and "a=" are
    // both refused.
    const size_t equals = choice.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == choice.size()) {
      return invalidArgument("A choice is written KEY=new, KEY=skip or KEY=PATIENT_ID, not \"" +
                             sanitizeUtf8(choice) + "\".");
    }
    const std::string key = choice.substr(0, equals);
    const std::string value = choice.substr(equals + 1);
    auto [it, inserted] = read.emplace(key, value);
    // emplace keeps the first value, so repeating the same choice passes and only a differing one
    // is refused.
    if (!inserted && it->second != value) {
      return invalidArgument("The group \"" + sanitizeUtf8(key) + "\" is given two choices, \"" +
                             it->second + "\" and \"" + sanitizeUtf8(value) + "\".");
    }
  }
  return read;
}

Result<ImportChoices> readImportChoices(WorkspaceStore& store,
                                        const std::vector<std::string>& groupKeys,
                                        const std::vector<std::string>& choices) {
  auto read = parseImportChoices(choices);
  // With no choices there is nothing to check, so the patients are not read.
  if (!read.ok() || read->empty()) return read;
  const std::set<std::string, std::less<>> keys(groupKeys.begin(), groupKeys.end());
  QUILLON_TRY(patients, store.all<Patient>());
  std::set<std::string, std::less<>> patientIds;
  for (const Patient& patient : patients) patientIds.insert(patient.id);
  for (const auto& [key, value] : *read) {
    const std::string shown = sanitizeUtf8(key + "=" + value);
    if (!keys.contains(key)) {
      return invalidArgument("The choice \"" + shown + "\" names no group of this archive: \"" +
                             sanitizeUtf8(key) + "\" is not a group key.");
    }
    // The match is exact: "New" is taken as a patient id, not as the word "new".
    if (value != kImportChoiceNew && value != kImportChoiceSkip && !patientIds.contains(value)) {
      return invalidArgument("The choice \"" + shown + "\" must end in new, skip or the id of a " +
                             "patient of this workspace; \"" + sanitizeUtf8(value) +
                             "\" is none of them.");
    }
  }
  return read;
}

}  // namespace quillon
