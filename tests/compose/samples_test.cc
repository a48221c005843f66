#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/compose/compose.h"
#include "core/compose/samples.h"
#include "core/measures/extract.h"

namespace quillon {
namespace {

std::map<std::string, Measure> valuesOf(std::string_view dictation) {
  ComposeContext context;
  context.patientName = "Corwin Ashcombe";
  context.dateOfService = "2026-09-21";
  std::map<std::string, Measure> out;
  for (const Measure& m : composeNote(dictation, plainLayout(), context).measures) out[m.key] = m;
  return out;
}

// The two visits tell one story: every value the first visit measured is measured again and
// is better or, for the left grip already at 5/5, the same.
TEST(SampleDictations, SecondVisitShowsTheValuesImproving) {
  const std::map<std::string, Measure> first = valuesOf(kSampleDictationFirst);
  const std::map<std::string, Measure> follow_up = valuesOf(kSampleDictationFollowUp);
  ASSERT_EQ(first.size(), 11u);
  for (const auto& [key, before] : first) {
    const auto after = follow_up.find(key);
    ASSERT_NE(after, follow_up.end()) << key;
    const BetterDirection better = betterDirection(before.kind);
    if (key == "strength.grip.L") {
      EXPECT_EQ(after->second.value, 5);
      EXPECT_EQ(before.value, 5);
    } else if (better == BetterDirection::kUp) {
      EXPECT_GT(after->second.value, before.value) << key;
    } else if (better == BetterDirection::kDown) {
      EXPECT_LT(after->second.value, before.value) << key;
    }
  }
  EXPECT_EQ(first.at("bp").value, 132);
  EXPECT_EQ(*first.at("bp").value2, 84);
  EXPECT_EQ(follow_up.at("bp").value, 126);
}

}  // namespace
}  // namespace quillon
