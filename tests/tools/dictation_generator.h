// Seeded generator of varied dictations for property tests: every kind of value, spoken and
// digit numbers, sides named before and after, pain qualifiers (several in one sentence),
// strength grades with minus and plus, lists of movements after one region and several values
// in one clause. The same seed always gives the same dictation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::testing {

class DictationGenerator {
 public:
  explicit DictationGenerator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::string next() {
    std::vector<std::string> sentences;
    if (chance(2)) sentences.push_back(pick({"This is Corwin Ashcombe, follow up for neck pain.",
                                             "Patient returns for low back pain.",
                                             "Follow-up visit for right shoulder pain."}));
    const int parts = 2 + static_cast<int>(below(4));
    for (int i = 0; i < parts; ++i) {
      switch (below(9)) {
        case 0: sentences.push_back(painSentence()); break;
        case 1: sentences.push_back(vitalsSentence()); break;
        case 2:
        case 3: sentences.push_back(romSentence()); break;
        case 4: sentences.push_back(strengthSentence()); break;
        case 5: sentences.push_back(indexSentence()); break;
        case 6: sentences.push_back(girthOrDistanceSentence()); break;
        case 7: sentences.push_back(mixedSentence()); break;
        default: sentences.push_back(proseSentence()); break;
      }
    }
    if (chance(3)) sentences.push_back("Treatment today, diversified adjustment to C5, C6 and T4, "
                                       "e-stim to the cervical paraspinals for twelve minutes.");
    if (chance(3)) sentences.push_back("Plan, continue two times a week for four weeks.");
    std::string out;
    for (const std::string& s : sentences) {
      if (!out.empty()) out += ' ';
      out += s;
    }
    return out;
  }

 private:
  uint64_t state_;

  uint64_t random() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return random() % n; }
  bool chance(uint64_t oneIn) { return below(oneIn) == 0; }
  std::string pick(std::initializer_list<const char*> options) {
    return *(options.begin() + below(options.size()));
  }

  static std::string words(int n) {
    static const char* units[] = {"zero",    "one",     "two",       "three",    "four",
                                  "five",    "six",     "seven",     "eight",    "nine",
                                  "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty",
                                 "seventy", "eighty", "ninety"};
    std::string out;
    if (n >= 100) {
      out = std::string(units[n / 100]) + " hundred";
      n %= 100;
      if (n == 0) return out;
      out += " ";
    }
    if (n < 20) return out + units[n];
    out += tens[n / 10];
    if (n % 10) out += std::string(" ") + units[n % 10];
    return out;
  }
  // A number, spoken or in digits.
  std::string num(int n) { return chance(2) ? words(n) : std::to_string(n); }
  std::string score() {
    const int n = static_cast<int>(below(11));
    return chance(2) ? words(n) + " out of ten" : std::to_string(n) + "/10";
  }
  std::string grade() {
    const int g = 3 + static_cast<int>(below(3));
    const int sign = g == 5 ? 0 : static_cast<int>(below(3));
    if (chance(2)) {
      const char* spoken[] = {"", " plus", " minus"};
      return words(g) + spoken[sign] + " over five";
    }
    const char* written[] = {"", "+", "-"};
    return std::to_string(g) + written[sign] + "/5";
  }
  std::string side() { return pick({"left", "right"}); }
  std::string degrees() { return pick({" degrees", " degrees", "°", ""}); }

  std::string painSentence() {
    switch (below(6)) {
      case 0: return "Pain is " + score() + " today.";
      case 1: return "Pain at rest " + score() + ", with activity " + score() + ".";
      case 2: return "Current pain " + score() + ", worst " + score() + ", best " + score() + ".";
      case 3: return "She rates her pain " + score() + " when driving.";
      case 4: return "Worst pain " + score() + " this week, average pain " + score() + ".";
      default: return "Pain " + score() + " at worst " + num(static_cast<int>(below(11))) + ".";
    }
  }
  std::string vitalsSentence() {
    const int sys = 110 + static_cast<int>(below(40));
    const int dia = 70 + static_cast<int>(below(20));
    std::string bp = chance(2) ? num(sys) + " over " + num(dia)
                               : std::to_string(sys) + "/" + std::to_string(dia);
    std::string out = "Blood pressure " + bp;
    if (chance(2)) out += ", heart rate " + num(60 + static_cast<int>(below(30)));
    if (chance(2)) out += ", respirations " + num(12 + static_cast<int>(below(8)));
    if (chance(3)) out += ", oxygen saturation " + num(94 + static_cast<int>(below(6))) + " percent";
    if (chance(3)) out += ", temperature 98." + std::to_string(below(10));
    if (chance(3)) out += ", weight " + num(120 + static_cast<int>(below(80))) + " pounds";
    return out + ".";
  }
  std::string romSentence() {
    const std::string region = pick({"Cervical", "Lumbar", "Thoracic"});
    std::vector<std::string> motions = {"flexion", "extension", "rotation", "lateral flexion"};
    std::string out = region + (chance(2) ? " range of motion, " : " ");
    const int n = 1 + static_cast<int>(below(4));
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += i + 1 == n && chance(2) ? " and " : ", ";
      const std::string motion = motions[below(motions.size())];
      const bool sided = motion == "rotation" || motion == "lateral flexion";
      const std::string v = num(10 + static_cast<int>(below(70)));
      if (sided && chance(2)) {
        switch (below(3)) {
          case 0: out += side() + " " + motion + " " + v + degrees(); break;
          case 1: out += motion + " to the " + side() + " " + v + degrees(); break;
          default: out += motion + " " + side() + " " + v + degrees(); break;
        }
      } else {
        out += motion + " " + v + degrees();
      }
    }
    if (chance(3)) out += " with pain at end range";
    return out + ".";
  }
  std::string strengthSentence() {
    switch (below(5)) {
      case 0: return "Grip strength " + grade() + " on the " + side() + ".";
      case 1: return side() == "left" ? "Left grip " + grade() + ", right " + grade() + "."
                                      : "Right quad " + grade() + ", left " + grade() + ".";
      case 2: return "Wrist extensors " + grade() + " on the " + side() + ".";
      case 3: return capital(side()) + " hip flexors " + grade() + ".";
      default: return "Deltoid strength " + grade() + " " + side() + ".";
    }
  }
  std::string indexSentence() {
    const int v = static_cast<int>(below(60));
    if (chance(2)) return "NDI today is " + num(v) + " percent.";
    return "Oswestry score " + num(v) + (chance(2) ? " percent." : ".");
  }
  std::string girthOrDistanceSentence() {
    if (chance(2))
      return capital(side()) + " knee girth " + std::to_string(30 + below(15)) + " cm.";
    return "Patient walked " + num(100 + static_cast<int>(below(400))) + " feet without a cane.";
  }
  std::string mixedSentence() {
    // Several kinds in one sentence that is more than values.
    return "On exam, cervical flexion " + num(20 + static_cast<int>(below(40))) + degrees() +
           " with pain " + score() + ", grip " + grade() + " on the " + side() + ".";
  }
  std::string proseSentence() {
    return pick({"He says the neck is about the same as last week.",
                 "No numbness or tingling in the arms.",
                 "Tenderness and hypertonicity in the right upper trapezius and levator.",
                 "Spurling's negative bilaterally.",
                 "Assessment, cervical sprain strain, improving slowly."});
  }
  static std::string capital(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(s[0] - 32);
    return s;
  }
};

}  // namespace quillon::testing
