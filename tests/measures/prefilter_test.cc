// The extractor skips text in which a stage's words cannot occur. Skipping must never change a
// result: compare against the plain scan on real notes and on many random texts built from the
// words, numbers and punctuation the patterns react to.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/measures/extract.h"
#include "core/measures/internal/extract_options.h"

namespace quillon {
namespace {

void expectSameAsPlainScan(const std::string& text) {
  const std::vector<Measure> filtered = extractMeasures(text, ExtractOptions{.prefilter = true});
  const std::vector<Measure> plain = extractMeasures(text, ExtractOptions{.prefilter = false});
  ASSERT_EQ(filtered.size(), plain.size()) << "text: \"" << text << "\"";
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(filtered[i], plain[i]) << "text: \"" << text << "\" measure " << plain[i].key;
  }
}

TEST(Prefilter, SameResultOnTheClinicalNote) {
  std::ifstream file(std::string(QUILLON_TEST_DATA) + "/measures/clinical_note.txt", std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  ASSERT_FALSE(buffer.str().empty());
  expectSameAsPlainScan(buffer.str());
}

TEST(Prefilter, SameResultNextToEveryKindOfPunctuation) {
  const std::vector<std::string> texts = {
      "right quad 4/5!left 5/5", "Grip (L): 4+/5;left 5/5", "quad.4/5", "quad 4/5.5",
      "left girth 38.5\"", "knee girth: 40 cm|calf girth 30 in", "pain: 6/10!", "(pain 6)/10",
      "Pain 5/10, at worst 8%", "Pain 5/10 - at worst 8/5", "sore_3/10", "hurts,6/10#7/10",
      "rates pain as 4/10?", "worst 3/10]", "Cervical flexion 40; extension 50, rot 20°",
      "neck: flex 40 [ext 30]", "L-flex 30°", "walked, slowly! 300 ft", "temp 98.6°F",
  };
  for (const std::string& text : texts) expectSameAsPlainScan(text);
}

TEST(Prefilter, SameResultOnRandomClinicalText) {
  // Measure phrases glued by random words and punctuation, then one character overwritten by
  // random punctuation: the skipped-text logic is exercised right at its boundaries.
  const std::vector<std::string> phrases = {
      "right quad 4/5", "Grip (L): 4+/5", "left 5/5", "hamstrings 4-/5 bilaterally",
      "supraspinatus 4/5 right", "Pain: 7/10", "worst 9/10", "worst pain 8", "at worst 8",
      "Pain 5/10", "rates her pain as 6 out of 10", "Knee hurts, 6/10", "VAS 6",
      "Left knee girth 38 cm", "R calf circumference 35.5 cm", "thigh girth 20\"",
      "Walked 300 feet", "6MWT 1200 ft", "walked 3 blocks", "BP 128/84 mmHg", "HR 72 bpm",
      "P 80", "T 98.6 F", "Temp 98.6", "SpO2 98%", "pulse ox 97%", "RR 16", "Wt 72 kg",
      "NDI: 44%", "ODI 28%", "C-rot (L): 45 deg", "Cx rot L 60", "L-flex 30\u00b0",
      "Lumbar flexion 60 degrees, extension 20", "Cervical ROM: flexion 40",
      "rotation to the left 60", "Knee extension -5 degrees", "rot 45\u00b0", "C5, C6, T2.",
      "Heart rate 72", "Pulse 80 bpm", "resp rate 16", "Respiratory rate: 18", "respirations 14",
      "o2 sat 97%", "Oxygen saturation 96", "sats 95%", "Pulse oximetry 98", "Temperature 99.1",
      "weight 180 lbs", "ambulated 200 feet", "Gait 150 ft", "six minute walk test 1300 ft",
      "at worst 7", "at best 3", "Average 4", "best 2", "Shoulder external rotation 40\u00b0", "int rot 30",
      "Lateral flexion 20 left", "(L) rotation 45 deg", "right lateral bending 25\u00b0",
      "Neck ROM flexion 40", "Hip ER 30\u00b0",
  };
  const std::vector<std::string> glue = {
      " ", " ", ", ", ". ", "; ", "\n", " and ", " with ", "!", "?", "|", "*", "'", "_", "(",
      ")", ":", "=", "-", "+", "/", "%", "\"", "#", "[", "]", "\u00e9", "\u00a0", "\u2014",
      " 4", " 10", " pain ", " left ", " knee ", " degrees",
      // Caseless matching takes these two for "s" and "k": the word lists must step aside.
      "\u017f", "\u212a", "\u017fat 97", "Sp\u017f", " \u017fide bend 20\u00b0",
  };
  const std::string punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\n";
  std::mt19937 random(20260315);
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t count = 1 + below(8);
    for (size_t i = 0; i < count; ++i) {
      text += below(2) == 0 ? phrases[below(phrases.size())] : glue[below(glue.size())];
    }
    if (below(3) != 0) {
      const size_t at = below(text.size());
      // Overwrite ASCII only, so the text stays valid UTF-8.
      if (static_cast<unsigned char>(text[at]) < 0x80) text[at] = punctuation[below(punctuation.size())];
    }
    expectSameAsPlainScan(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace quillon
