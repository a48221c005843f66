// Seeded generator of varied dictations for property tests, phrased the way clinicians speak:
// every kind of value; numbers in digits and spoken in every style (composites such as "one
// sixty five" and "one oh eight", "a hundred and ten", decimals, halves); sides named before
// and after, and two sides in one clause in both orders; pain qualifiers (several in one
// sentence); strength grades with minus and plus; ranges, earlier values, implausible digit
// runs, "percent of normal" and values with the words around them that a list of values
// could not carry. The same seed always gives the same dictation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quillon::testing {

// The ways a whole number is said.
enum class NumberStyle {
  kDigits,     // "165"
  kFull,       // "one hundred sixty five", "one hundred and sixty-five"
  kArticle,    // "a hundred and sixty five" (100-199)
  kComposite,  // "one sixty five", "one oh eight" (100-999)
  kHundreds,   // "twelve hundred" (1100-9900, whole hundreds)
};

// Says whole numbers in words, so that a test knows the value behind a phrase. Callers ask fits
// first and then say; say itself does not check, and a style outside its range may name a
// different number.
class SpokenNumbers {
 public:
  // The number is used directly as an index, so it must lie between 0 and 19. The teens are listed
  // because they are not built from a tens word and a unit.
  static std::string units(int n) {
    static const char* words[] = {"zero",    "one",     "two",       "three",    "four",
                                  "five",    "six",     "seven",     "eight",    "nine",
                                  "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    return words[n];
  }

  // 0-99 in words, with the tens and units joined by a space or a hyphen.
  static std::string belowHundred(int n, bool hyphen = false) {
    // The first two entries are empty because numbers below 20 return before the table is read. 45
    // takes entry 4 and then adds the 5.
    static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty",
                                 "seventy", "eighty", "ninety"};
    if (n < 20) return units(n);
    std::string out = tens[n / 10];
    // Round tens stop at the tens word, so 40 is "forty" and not "forty zero".
    if (n % 10) out += (hyphen ? "-" : " ") + units(n % 10);
    return out;
  }

  // Whether `style` can say `n`.
  static bool fits(int n, NumberStyle style) {
    switch (style) {
      // Digits share the limit of the full style, so any number that fits one of the two fits the
      // other.
      case NumberStyle::kDigits:
      case NumberStyle::kFull: return n >= 0 && n < 10000;
      case NumberStyle::kArticle: return n >= 100 && n < 200;
      // Whole hundreds are left out, since 200 would come out as "two oh zero".
      case NumberStyle::kComposite: return n >= 100 && n < 1000 && n % 100 != 0;
      // The last condition drops whole thousands: for 2000, 20 % 10 is 0, which rules out "twenty
      // hundred". For 1200, 12 % 10 is 2, so "twelve hundred" fits.
      case NumberStyle::kHundreds: return n > 1000 && n < 10000 && n % 100 == 0 && n / 100 % 10 != 0;
    }
    return false;
  }

  // `n` said in `style` (which must fit); `variant` picks "and" and hyphens.
  static std::string say(int n, NumberStyle style, unsigned variant = 0) {
    // Bit 0 of the variant adds "and" and bit 1 the hyphen, so 3 asks for both. Not every style
    // uses both bits: the article style has its "and" in any case, and the composite style looks
    // only at the hyphen.
    const bool with_and = variant & 1;
    const bool hyphen = variant & 2;
    switch (style) {
      case NumberStyle::kDigits:
        return std::to_string(n);
      case NumberStyle::kFull: {
        std::string out;
        // Thousands are said first and taken off, then the hundreds in the same way. 2310 with
        // "and" runs as "two thousand ", remainder 310, "three hundred", remainder 10, " and ten".
        // The early returns keep a "zero" from following a round number.
        if (n >= 1000) {
          out = belowHundred(n / 1000) + " thousand";
          n %= 1000;
          if (n == 0) return out;
          out += ' ';
        }
        if (n >= 100) {
          out += units(n / 100) + " hundred";
          n %= 100;
          if (n == 0) return out;
          out += with_and ? " and " : " ";
        } else if (!out.empty() && with_and) {
          // Reached when thousands are followed by less than a hundred, as in "two thousand and
          // five". The check for an empty string keeps a plain 5 from becoming "and five".
          out += "and ";
        }
        // Zero itself arrives here with nothing said before it and comes out as "zero".
        return out + belowHundred(n, hyphen);
      }
      case NumberStyle::kArticle:
        // 100 is handled apart because the general form would add "and zero" to it.
        return n == 100 ? "a hundred" : "a hundred and " + belowHundred(n % 100, hyphen);
      case NumberStyle::kComposite: {
        const int rest = n % 100;
        // The "oh" holds the place of the missing tens: 108 is "one oh eight". Without it the
        // phrase would be two loose digits.
        if (rest < 10) return units(n / 100) + " oh " + units(rest);
        return units(n / 100) + " " + belowHundred(rest, hyphen);
      }
      case NumberStyle::kHundreds:
        return belowHundred(n / 100) + " hundred";
    }
    return std::to_string(n);
  }
};

// Builds a dictation out of randomly chosen sentence templates. The sentence methods take their
// numbers, sides, grades and scores from the small helpers, and those draw from one random state.
// Each call of next moves that state on, so calling it again on the same object carries on from
// there and does not repeat the dictation.
class DictationGenerator {
 public:
  // The multiplication wraps modulo 2^64, which is well defined for unsigned numbers. Adding 1
  // means that seed 0 does not start from a zero state.
  explicit DictationGenerator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::string next() {
    std::vector<std::string> sentences;
    if (chance(2)) sentences.push_back(pick({"This is Corwin Ashcombe, follow up for neck pain.",
                                             "Patient returns for low back pain.",
                                             "Follow-up visit for right shoulder pain."}));
    // Between two and five sentences form the body. They are drawn independently, so the same kind
    // can come up more than once.
    const int parts = 2 + static_cast<int>(below(4));
    for (int i = 0; i < parts; ++i) {
      // There are 17 slots, and range of motion and two-sided sentences have two each, so they are
      // twice as likely as the others. The default takes slot 16; a new case needs a higher number
      // here as well, or it takes the place of the prose sentence.
      switch (below(17)) {
        case 0: sentences.push_back(painSentence()); break;
        case 1: sentences.push_back(vitalsSentence()); break;
        case 2:
        case 3: sentences.push_back(romSentence()); break;
        case 4: sentences.push_back(strengthSentence()); break;
        case 5: sentences.push_back(indexSentence()); break;
        case 6: sentences.push_back(girthOrDistanceSentence()); break;
        case 7: sentences.push_back(mixedSentence()); break;
        case 8:
        case 9: sentences.push_back(twoSidesSentence()); break;
        case 10: sentences.push_back(decimalSentence()); break;
        case 11: sentences.push_back(rangeSentence()); break;
        case 12: sentences.push_back(earlierValueSentence()); break;
        case 13: sentences.push_back(compositeSentence()); break;
        case 14: sentences.push_back(contextSentence()); break;
        case 15: sentences.push_back(implausibleSentence()); break;
        default: sentences.push_back(proseSentence()); break;
      }
    }
    // Treatment and plan follow the findings, each in about one dictation out of three. They
    // contain numbers too, such as twelve minutes or two sets, that are no measurements of the
    // patient.
    if (chance(3)) sentences.push_back("Treatment today, diversified adjustment to C5, C6 and T4, "
                                       "e-stim to the cervical paraspinals for twelve minutes.");
    if (chance(3)) sentences.push_back(pick({"Plan, continue two times a week for four weeks.",
                                             "Plan, three times a week.",
                                             "Home exercises two sets of twelve once a day.",
                                             "Home exercises reviewed."}));
    // The sentences bring their own full stops, so one space between them is enough and none is
    // left at the end.
    std::string out;
    for (const std::string& s : sentences) {
      if (!out.empty()) out += ' ';
      out += s;
    }
    return out;
  }

 private:
  // The only data the generator holds. Each draw advances it, so adding or removing a draw
  // anywhere changes everything that follows for the same seed.
  uint64_t state_;

  uint64_t random() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, as the remainder would then be undefined.
  uint64_t below(uint64_t n) { return random() % n; }
  // Both ends are included: between(1, 8) draws below(8) and adds 1. high must not be less than
  // low.
  int between(int low, int high) { return low + static_cast<int>(below(static_cast<uint64_t>(high - low + 1))); }
  // True once in oneIn draws on average, so a larger argument makes it rarer.
  bool chance(uint64_t oneIn) { return below(oneIn) == 0; }
  std::string pick(std::initializer_list<const char*> options) {
    return *(options.begin() + below(options.size()));
  }

  // A number in any style that can say it.
  std::string num(int n) {
    static constexpr NumberStyle styles[] = {NumberStyle::kDigits, NumberStyle::kFull,
                                             NumberStyle::kArticle, NumberStyle::kComposite,
                                             NumberStyle::kHundreds};
    // Any number from 0 to 9999 fits at least digits and full words, so the list is not empty in
    // that range. Outside it nothing would fit, and below would be asked for a remainder by zero.
    // 150 can be said in four styles, 1200 in three.
    std::vector<NumberStyle> fitting;
    for (NumberStyle style : styles)
      if (SpokenNumbers::fits(n, style)) fitting.push_back(style);
    return SpokenNumbers::say(n, fitting[below(fitting.size())], static_cast<unsigned>(below(4)));
  }
  // A decimal with one place, spoken or in digits.
  std::string decimal(int whole, int tenth) {
    // Half of the decimals are written out, as in "34.5". In the others the whole part may still
    // be in digits, since num picks the style, and "and a half" is possible only when the tenth is
    // 5.
    if (chance(2)) return std::to_string(whole) + "." + std::to_string(tenth);
    const std::string spoken = num(whole);
    if (tenth == 5 && chance(2)) return spoken + " and a half";
    return spoken + " point " + SpokenNumbers::units(tenth);
  }
  std::string score() {
    // Covers 0 to 10 with both ends, so a score never goes above its scale.
    const int n = static_cast<int>(below(11));
    return chance(2) ? num(n) + " out of ten" : std::to_string(n) + "/10";
  }
  std::string grade() {
    const int g = 3 + static_cast<int>(below(3));
    // 5 is the top of the scale and gets no sign. For 3 and 4 the index selects none, plus or
    // minus, in the same order in both tables below.
    const int sign = g == 5 ? 0 : static_cast<int>(below(3));
    if (chance(2)) {
      const char* spoken[] = {"", " plus", " minus"};
      return SpokenNumbers::units(g) + spoken[sign] + " over five";
    }
    const char* written[] = {"", "+", "-"};
    return std::to_string(g) + written[sign] + "/5";
  }
  std::string side() { return pick({"left", "right"}); }
  static std::string other(const std::string& side) { return side == "left" ? "right" : "left"; }
  // "degrees" is listed twice, which makes it come up half the time; the sign and no unit at all
  // share the rest.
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
    // Systolic runs from 110 to 149 and diastolic from 70 to 89, so the first number is always the
    // higher one.
    const int sys = 110 + static_cast<int>(below(40));
    const int dia = 70 + static_cast<int>(below(20));
    std::string bp = chance(2) ? num(sys) + " over " + num(dia)
                               : std::to_string(sys) + "/" + std::to_string(dia);
    std::string out = "Blood pressure " + bp;
    // Each further value has its own draw, so the sentence can hold blood pressure alone or up to
    // five more readings, in a fixed order.
    if (chance(2)) out += ", heart rate " + num(60 + static_cast<int>(below(50)));
    if (chance(2)) out += ", respirations " + num(12 + static_cast<int>(below(8)));
    if (chance(3)) out += ", oxygen saturation " + num(94 + static_cast<int>(below(6))) + " percent";
    if (chance(3)) out += ", temperature " + decimal(98, static_cast<int>(below(10)));
    if (chance(3)) out += ", weight " + num(120 + static_cast<int>(below(150))) + " pounds";
    return out + ".";
  }
  std::string romSentence() {
    const std::string region = pick({"Cervical", "Lumbar", "Thoracic"});
    std::vector<std::string> motions = {"flexion", "extension", "rotation", "lateral flexion"};
    std::string out = region + (chance(2) ? " range of motion, " : " ");
    const int n = 1 + static_cast<int>(below(4));
    for (int i = 0; i < n; ++i) {
      // The "and" can stand only before the last motion, and then half the time. The comparison
      // comes first, so earlier rounds make no draw for it.
      if (i > 0) out += i + 1 == n && chance(2) ? " and " : ", ";
      const std::string motion = motions[below(motions.size())];
      // Flexion and extension have no side, so only the other two motions can get one: before the
      // motion, after it, or after "to the". Motions are drawn anew each round and may repeat.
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
      // The draw decides which side comes first. The second grade follows with a side but no
      // muscle, so a reader has to carry the muscle over from the first half.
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
    // Girths are whole centimetres from 30 to 44. Distances run from 100 to 1999 feet, which
    // brings in thousands and forms such as "twelve hundred".
    if (chance(2))
      return capital(side()) + " knee girth " + std::to_string(30 + below(15)) + " cm.";
    return "Patient walked " + num(100 + static_cast<int>(below(1900))) + " feet without a cane.";
  }
  std::string mixedSentence() {
    // Several kinds in one sentence that is more than values.
    return "On exam, cervical flexion " + num(20 + static_cast<int>(below(40))) + degrees() +
           " with pain " + score() + ", grip " + grade() + " on the " + side() + ".";
  }
  // Two sides in one clause, in both orders, with and without repeated units.
  std::string twoSidesSentence() {
    const std::string first = side();
    const std::string second = other(first);
    const auto letter = [](const std::string& s) { return std::string(s == "left" ? "L" : "R"); };
    // The limits are in degrees and both included. They keep the values plausible for the joint,
    // so an odd reading cannot be blamed on the input.
    struct Joint {
      const char* region;
      const char* motion;
      int low;
      int high;
    };
    static const Joint joints[] = {{"Cervical", "side bending", 10, 60},
                                   {"Cervical", "rotation", 20, 80},
                                   {"Lumbar", "lateral flexion", 10, 40},
                                   {"Knee", "flexion", 90, 140},
                                   {"Shoulder", "abduction", 60, 180},
                                   {"Shoulder", "ext rot", 20, 90},
                                   {"Hip", "internal rotation", 10, 45}};
    const Joint& j = joints[below(std::size(joints))];
    // The two sides are drawn separately and can come out equal, so a reader cannot tell them
    // apart by value alone.
    const int a = between(j.low, j.high);
    const int b = between(j.low, j.high);
    std::string lead = std::string(j.region) + " " + j.motion;
    switch (below(6)) {
      case 0:  // value then side: "forty right and thirty five left"
        return lead + " " + num(a) + degrees() + " " + first + " and " + num(b) + degrees() + " " +
               second + ".";
      case 1:  // side then value: "left one ten degrees, right one twenty"
        return lead + " " + first + " " + num(a) + degrees() + ", " + second + " " + num(b) + ".";
      case 2:  // letters: "R 50°, L 45°"
        return lead + " " + letter(first) + " " + std::to_string(a) + "°, " + letter(second) + " " +
               std::to_string(b) + "°.";
      case 3:  // "on the right": "60 degrees on the right and 55 on the left"
        return lead + " " + num(a) + " degrees on the " + first + " and " + num(b) + " on the " +
               second + ".";
      case 4: {  // grades: "3+/5 on the right, 4/5 on the left"
        // Grades and girths name their own muscle or region and leave the joint drawn above
        // unused.
        const std::string muscle = pick({"Grip", "Wrist extensors", "Deltoid", "Quadriceps"});
        return muscle + " " + grade() + " on the " + first + ", " + grade() +
               " on the " + second + ".";
      }
      default:  // girth: "38 cm left, 39.5 cm right"
        return capital(pick({"calf", "thigh", "knee"})) + " girth " + std::to_string(30 + below(15)) +
               " cm " + first + ", " + std::to_string(30 + below(15)) + "." +
               std::to_string(below(10)) + " cm " + second + ".";
    }
  }
  std::string decimalSentence() {
    switch (below(5)) {
      case 0: return "Shoulder flexion " + decimal(between(20, 170), static_cast<int>(below(10))) + " degrees.";
      case 1:
        return capital(side()) + " calf girth " + decimal(between(30, 45), static_cast<int>(below(10))) +
               " centimeters.";
      // The tenth is fixed at 5, so "and a half" comes up often, and a whole part of at most 9
      // keeps the score below ten.
      case 2: return "Pain " + decimal(between(1, 9), 5) + " out of ten.";
      case 3: return "Temperature " + decimal(between(97, 101), static_cast<int>(below(10))) + ".";
      default:
        return "Left knee girth " + std::to_string(between(30, 45)) + "." + std::to_string(below(10)) +
               " cm, right knee girth " + std::to_string(between(30, 45)) + "." +
               std::to_string(below(10)) + " cm.";
    }
  }
  std::string rangeSentence() {
    // Stopping at 8 keeps the upper end, one higher, at 9 or less and so within the scale of ten.
    const int a = between(1, 8);
    switch (below(4)) {
      case 0: return "Pain " + num(a) + " to " + num(a + 1) + " out of ten.";
      case 1: return "Pain between " + num(a) + " and " + num(a + 1) + " out of ten.";
      case 2: return "Pain " + num(a) + " or " + num(a + 1) + " out of ten with activity.";
      // The two intervals do not overlap, so the second number is always the larger one and the
      // range runs upwards.
      default: return "Lumbar flexion " + num(between(30, 50)) + " to " + num(between(55, 70)) + " degrees.";
    }
  }
  std::string earlierValueSentence() {
    switch (below(4)) {
      // The earlier value is drawn from a higher interval than the current one, here 31 to 60
      // against 5 to 30. The two can never be equal, so mixing up old and new always shows.
      case 0: return "Oswestry " + num(between(5, 30)) + " percent, was " + num(between(31, 60)) + ".";
      case 1: return "Pain down from " + num(between(6, 9)) + " to " + num(between(1, 5)) + " out of ten.";
      case 2: return "NDI " + num(between(10, 30)) + " percent, down from " + num(between(31, 50)) + ".";
      default:
        return "Pain improved from " + num(between(6, 9)) + " to " + num(between(1, 5)) + " out of ten.";
    }
  }
  std::string compositeSentence() {
    switch (below(4)) {
      // The ranges in this method start at 100 or above, so apart from the whole hundreds the
      // composite style is always among the choices: 108 may be said as "one oh eight".
      case 0: return "Pulse " + num(between(100, 130)) + ".";
      case 1: return "Weight " + num(between(150, 290)) + " pounds.";
      case 2: return "Shoulder abduction " + num(between(100, 180)) + " degrees.";
      default: return "Knee flexion " + num(between(100, 140)) + " degrees.";
    }
  }
  // Values with words beside them that no list of values could carry.
  std::string contextSentence() {
    switch (below(6)) {
      case 0: return "Walked " + num(between(100, 600)) + " meters in " + num(between(2, 9)) + " minutes.";
      case 1: return capital(side()) + " knee flexion " + num(between(90, 140)) + ".";
      case 2: return capital(side()) + " knee pain " + score() + " on stairs.";
      case 3: return "Lumbar extension " + num(between(40, 90)) + " percent of normal.";
      case 4: return "Cervical flexion approximately " + num(between(20, 60)) + " degrees.";
      default: return "Infraspinatus " + grade() + ", triceps " + grade() + ".";
    }
  }
  // Digit runs no value can be: kept as said, never shortened.
  std::string implausibleSentence() {
    // Fixed texts, because the drawn values stay within their limits: score, for example, ends at
    // 10 and could not give "12/10".
    return pick({"Pulse 1020.", "Knee flexion 2500 degrees.", "Pain 12/10.", "Weight 2100 pounds.",
                 "Oswestry 1800 percent."});
  }
  std::string proseSentence() {
    // None of these contains a number, so a value read from one of them was made up.
    return pick({"He says the neck is about the same as last week.",
                 "No numbness or tingling in the arms.",
                 "Tenderness and hypertonicity in the right upper trapezius and levator.",
                 "Spurling's negative bilaterally.",
                 "Assessment, cervical sprain strain, improving slowly."});
  }
  static std::string capital(std::string s) {
    // In ASCII a capital lies 32 below its small letter. The range check leaves other characters
    // and an empty string as they are.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
  }
};

}  // namespace quillon::testing
