#include "core/speech/prompt.h"

#include <set>
#include <string_view>
#include <vector>

#include "core/common/text.h"
#include "core/measures/vocabulary.h"

namespace quillon {
namespace {

// The plain words of a vocabulary alternation ("cervical|c-spine|neck|…"): alternatives that
// are words and spaces only, at least four letters (the short forms are the clinician's to say).
void addPlainWords(std::string_view alternation, std::vector<std::string>& words) {
  size_t start = 0;
  while (start <= alternation.size()) {
    size_t end = alternation.find('|', start);
    if (end == std::string_view::npos) end = alternation.size();
    const std::string_view word = alternation.substr(start, end - start);
    bool plain = word.size() >= 4;
    for (char c : word) plain = plain && (isAsciiLetter(c) || c == ' ' || c == '-');
    if (plain) words.emplace_back(word);
    start = end + 1;
  }
}

}  // namespace

std::string speechPrompt(const Template& tmpl) {
  std::vector<std::string> general;
  addPlainWords(REGION_WORDS, general);
  addPlainWords(MOTION_WORDS, general);
  addPlainWords(MUSCLE_WORDS, general);
  std::vector<std::string> own;
  for (const TemplateSection& section : tmpl.sections) own.push_back(std::string(trimJs(section.heading)));
  for (const auto& [longForm, shortForm] : tmpl.phrasing.abbreviations) {
    own.push_back(longForm);
    own.push_back(shortForm);
  }
  for (const std::string& word : tmpl.phrasing.slashPairs) own.push_back(word);
  for (const std::string& word : tmpl.phrasing.hyphenated) own.push_back(word);

  std::set<std::string> seen;
  std::vector<std::string> ordered;
  // The format's words are placed last but kept first when the list is too long.
  std::vector<std::string> ownKept;
  size_t used = 0;
  for (const std::string& word : own) {
    const std::string key = asciiLower(word);
    if (word.empty() || word.size() > 60 || !seen.insert(key).second) continue;
    if (used + word.size() + 2 > kMaxSpeechPromptChars) break;
    used += word.size() + 2;
    ownKept.push_back(word);
  }
  for (const std::string& word : general) {
    if (!seen.insert(asciiLower(word)).second) continue;
    if (used + word.size() + 2 > kMaxSpeechPromptChars) break;
    used += word.size() + 2;
    ordered.push_back(word);
  }
  ordered.insert(ordered.end(), ownKept.begin(), ownKept.end());
  std::string prompt;
  for (const std::string& word : ordered) {
    if (!prompt.empty()) prompt += ", ";
    prompt += word;
  }
  if (!prompt.empty()) prompt += '.';
  return prompt;
}

}  // namespace quillon
