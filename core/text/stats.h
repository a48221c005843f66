// Small text measures shared by format learning and note composition: content words and
// stems, similarity, text shape, votes and medians. All pure and total.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/json.h"

namespace quillon {

// Lower-cased words of [a-z][a-z'-]* with apostrophes and hyphens removed, longer than two
// letters and not stop words, in text order with repetitions.
std::vector<std::string> contentWords(std::string_view text);

// Lower-cased letters a–z of the word, at most the first five ("flexion" → "flexi").
std::string wordStem(std::string_view word);

using StemSet = std::set<std::string>;

// The stems of the content words of the text.
StemSet stemSet(std::string_view text);

// |a ∩ b| / |a ∪ b|; 1 when both are empty.
double jaccard(const StemSet& a, const StemSet& b);

// Lower-cased text with numbers as "#", other punctuation as spaces, whitespace collapsed:
// sentences that differ only in numbers, case and punctuation share a shape.
std::string textShape(std::string_view text);

// 0 for an empty list; the middle value for an odd count; for an even count the mean of the
// two middle values rounded to a whole number, halves up.
double median(std::vector<double> values);

// Number of maximal runs of non-whitespace characters.
size_t wordCount(std::string_view text);

// Whether a section of `words` words is long enough to be pointed out against the clinician's
// usual `typicalWords` for it: more than two and a half times as long and over 40 words, so a
// short section grown by a sentence is not flagged. Never for a section without a usual length
// (typicalWords 0).
bool isLongerThanUsual(size_t words, int typicalWords);

// The text with a backslash before each of . * + ? ^ $ { } ( ) | [ ] and the backslash.
std::string escapeRegex(std::string_view text);

// The plain text of a value, the default vote key of mostFrequent.
inline std::string plainText(const std::string& value) { return value; }
inline std::string plainText(double value) { return formatNumber(value); }
inline std::string plainText(int value) { return std::to_string(value); }
inline std::string plainText(bool value) { return value ? "true" : "false"; }

// The value whose key occurs most often; a tie goes to the key seen first, and the result is
// the first value that had the winning key. Nothing for an empty list.
template <typename T, typename KeyFn>
std::optional<T> mostFrequent(const std::vector<T>& values, KeyFn key) {
  if (values.empty()) return std::nullopt;
  std::unordered_map<std::string, std::pair<size_t, size_t>> seen;  // key → (count, first index)
  std::vector<std::string> order;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string k = key(values[i]);
    auto [it, inserted] = seen.try_emplace(k, 0, i);
    if (inserted) order.push_back(std::move(k));
    ++it->second.first;
  }
  size_t best_count = 0, best_index = 0;
  for (const std::string& k : order) {
    const auto& [count, first] = seen.at(k);
    if (count > best_count) {
      best_count = count;
      best_index = first;
    }
  }
  return values[best_index];
}

template <typename T>
std::optional<T> mostFrequent(const std::vector<T>& values) {
  return mostFrequent(values, [](const T& v) { return plainText(v); });
}

}  // namespace quillon
