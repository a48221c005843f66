/*
 * Builds practice records in two passes, patients first and then their visits, with each pass
 * split into batched transactions. The created patients stay in memory, and a plan of day and
 * patient index is drawn and sorted before any visit is written. That order lets visit numbers
 * come from a running tally and shows which visit is a patient's last. Each visit's text comes
 * from a generator seeded by its place in the plan, which fills spoken sentence patterns from the
 * phrase tables and a randomly chosen region. One random engine serves names, birth dates and the
 * plan, so adding or moving a draw changes what follows it.
 */
#include "tools/workspace-gen/generator.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/dates.h"
#include "core/common/ids.h"
#include "core/records/audit.h"
#include "core/workflow/workflow.h"

namespace quillon::tools {
namespace {

using Rng = std::mt19937_64;

template <size_t N>
std::string_view pick(Rng& rng, const std::string_view (&items)[N]) {
  return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Both ends are included, and low must not exceed high.
int between(Rng& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// p must lie within 0 and 1, as the distribution requires.
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

constexpr std::string_view kFirstNames[] = {
    "Élise",  "Jonas",   "Amara",  "Corwin", "Liesel", "Mateo",  "Zoë",     "Søren",  "Priya",
    "Hannah", "José",    "Ingrid", "Tobias", "Noémie", "Rafael", "Aoife",   "Łukasz", "Maren",
    "Dmitri", "Beatriz", "Kwame",  "Freya",  "Anaïs",  "Oskar",  "Leila",   "Björn",  "Marisol",
    "Tomás",  "Greta",   "Imogen", "Hugo",   "Yusuf",  "Clara",  "Renée",   "Emil",   "Siobhan",
    "Viktor", "Nadia",   "Felipe", "Astrid", "Chiara", "Declan", "Ottilie", "Rohan",  "Mireille"};
constexpr std::string_view kLastNames[] = {
    "Brannock",    "Müller",   "Ashcombe",  "Okafor",  "Lindqvist", "Dvořák",    "Castellanos",
    "Haverford",   "Nakamura", "Ferreira",  "O'Neil",  "Kowalczyk", "Thorsen",   "García",
    "Pellegrini",  "Whitlock", "Abernathy", "Szabó",   "Rasmussen", "Delacroix", "Moreau",
    "Kaminski",    "Oyelaran", "Fairbairn", "Løkke",   "Vasquez",   "Hollis",    "Sundberg",
    "Achterberg",  "Mbeki",    "Quinlan",   "Ekström", "Beaumont",  "Calloway",  "Nováková",
    "Ranganathan", "Vance",    "Żuławski",  "Eriksen", "Montague",  "Iwasaki",   "Gallagher"};

// A region of complaint and the measures dictated for it.
struct Region {
  std::string_view complaint;
  std::string_view romLead;  // "cervical", "lumbar", ...
  // An empty motion is skipped, so a region may have fewer than four. The limits in low and high
  // belong to the motion at the same position.
  std::string_view motions[4];
  int low[4];
  int high[4];
  // When empty, the sentence about the index is left out of the dictation.
  std::string_view index;  // "NDI", "Oswestry" or ""
  std::string_view findings[3];
  std::string_view segments;
};

// The limits are multiples of 5, because a drawn angle is rounded down to one. A lower limit of 27
// could give 25, which is below the range.
constexpr Region kRegions[] = {
    {"neck pain",
     "cervical",
     {"flexion", "extension", "left rotation", "right rotation"},
     {25, 30, 40, 40},
     {50, 60, 80, 80},
     "NDI",
     {"Tenderness and hypertonicity in the right upper trapezius and levator",
      "Spurling's negative bilaterally", "Trigger point in the left levator scapulae"},
     "C5, C6 and T4"},
    {"low back pain",
     "lumbar",
     {"flexion", "extension", "left lateral flexion", "right lateral flexion"},
     {40, 10, 15, 15},
     {80, 30, 30, 30},
     "Oswestry",
     {"Straight leg raise negative bilaterally", "Guarding in the lumbar paraspinals",
      "Tenderness over the right SI joint"},
     "L4, L5 and the right SI joint"},
    {"right shoulder pain",
     "right shoulder",
     {"flexion", "abduction", "external rotation", "internal rotation"},
     {110, 90, 40, 40},
     {180, 180, 90, 70},
     "",
     {"Painful arc between 80 and 120 degrees", "Hawkins Kennedy positive",
      "Weakness with resisted external rotation"},
     "T3 and the right glenohumeral joint"},
    {"left knee pain",
     "left knee",
     {"flexion", "extension", "", ""},
     {90, 0, 0, 0},
     {140, 5, 0, 0},
     "",
     {"Mild effusion of the left knee", "McMurray negative", "Crepitus with patellar compression"},
     "the left knee and L3"},
};

constexpr std::string_view kOnsets[] = {
    "after gardening over the weekend", "after a long drive",      "since moving house",
    "after lifting a toddler",          "after a fall on the ice", "after a trampoline party",
    "since starting a new desk job",    "after shovelling snow",   "after a marathon",
    "after painting the ceiling"};
constexpr std::string_view kChanges[] = {
    "about the same as last week", "noticeably better this week", "a little worse since Tuesday",
    "much better in the mornings", "flaring up again at work"};
// These are whole sentences with their own full stop, unlike the other phrase tables, whose
// entries are set into a sentence that adds it.
constexpr std::string_view kAsides[] = {
    "She's sleeping better with a new pillow.", "He mentions the stiffness is worse when driving.",
    "Walking the dog is easier now.",           "Sitting at the computer still aggravates it.",
    "No numbness or tingling in the arms.",     "Denies bowel or bladder changes.",
    "Reports headaches twice a week.",          "Went back to swimming on Sunday.",
    "Uses ice in the evening, which helps."};
// Each phrase must read on into a region's segments, as in "mobilisation of C5, C6 and T4".
constexpr std::string_view kTreatments[] = {"diversified adjustment to", "activator adjustment to",
                                            "drop table adjustment to", "mobilisation of"};
constexpr std::string_view kModalities[] = {
    "e-stim to the paraspinals for twelve minutes", "ultrasound for eight minutes",
    "soft tissue work for ten minutes", "heat for fifteen minutes"};
constexpr std::string_view kPlans[] = {
    "continue two times a week for four weeks", "continue once a week for six weeks",
    "reduce to every other week", "re-evaluate in four weeks", "release to home care in two weeks"};

// Numbers as a clinician says them: "seventy six", "one thirty two", "one oh five".
std::string spoken(int n) {
  // n must be from 0 to 1999: a negative number would index before this table, and n / 100 must
  // stay within its twenty entries.
  static constexpr std::string_view kOnes[] = {
      "zero",     "one",     "two",     "three",     "four",     "five",    "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  // The first two entries are only placeholders that let n / 10 be the index, since numbers below
  // 20 are taken from kOnes.
  static constexpr std::string_view kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                               "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (n < 20) return std::string(kOnes[n]);
  if (n < 100) {
    std::string words(kTens[n / 10]);
    if (n % 10 != 0) words += " " + std::string(kOnes[n % 10]);
    return words;
  }
  const int rest = n % 100;
  if (rest == 0) return std::string(kOnes[n / 100]) + " hundred";
  if (rest < 10) return std::string(kOnes[n / 100]) + " oh " + std::string(kOnes[rest]);
  // Here rest is 10 to 99, so the recursion goes one level deep: 148 gives "one" and then
  // spoken(48), "forty eight".
  return std::string(kOnes[n / 100]) + " " + spoken(rest);
}

// Angles of a hundred degrees and more come as digits, as a transcription service writes them:
// "one sixty five" is how a blood pressure is said, not a shoulder's flexion.
std::string degrees(int n) { return n < 100 ? spoken(n) : std::to_string(n); }

// Today as a day number, so that dates can be moved by plain subtraction. The parsed date is used
// unchecked, which relies on todayDate giving a form that parseDate accepts.
int64_t todayDays() {
  const CivilDate today = *parseDate(todayDate());
  return daysFromCivil(today.year, today.month, today.day);
}

// The patient is an index into the vector of created patients, not a record id.
struct PlannedVisit {
  int64_t day = 0;
  size_t patient = 0;
};

}  // namespace

// Uses its own engine, so the text depends only on the arguments and not on what was generated
// before. The patient's name is spoken only in follow-ups, where visitNumber is not 1.
std::string generatedDictation(uint64_t seed, const std::string& patientName, int visitNumber) {
  Rng rng(seed);
  const Region& region = kRegions[between(rng, 0, std::size(kRegions) - 1)];
  std::string text;
  auto say = [&](std::string_view sentence) {
    if (!text.empty()) text += ' ';
    text += sentence;
  };
  if (visitNumber == 1) {
    say("Okay, new patient today with " + std::string(region.complaint) + " " +
        std::string(pick(rng, kOnsets)) + ".");
  } else {
    say(patientName + ", follow up for " + std::string(region.complaint) + ".");
    say("Um, says it is " + std::string(pick(rng, kChanges)) + ".");
  }
  const int pain = between(rng, 1, 8);
  // The worst pain is today's plus 0 to 3, so it is never below today's, and it is capped at ten:
  // 8 plus 3 gives 10.
  say("Pain is " + spoken(pain) + " out of ten today, worst is " +
      spoken(std::min(10, pain + between(rng, 0, 3))) + " out of ten.");
  // The count is drawn once, before the loop. The picks are independent, so a remark can occur
  // twice.
  for (int i = between(rng, 1, 3); i > 0; --i) say(pick(rng, kAsides));
  say("Blood pressure " + spoken(between(rng, 108, 148)) + " over " + spoken(between(rng, 64, 92)) +
      ", heart rate " + spoken(between(rng, 56, 96)) + ".");
  std::string exam = "On exam, " + std::string(region.romLead) + " ";
  bool first = true;
  for (int i = 0; i < 4; ++i) {
    if (region.motions[i].empty()) continue;
    // Integer division rounds down to a multiple of 5, so a draw of 37 is spoken as "thirty five".
    // The word "degrees" follows the first angle only: "flexion thirty five degrees, extension
    // forty".
    exam += (first ? "" : ", ") + std::string(region.motions[i]) + " " +
            degrees(between(rng, region.low[i], region.high[i]) / 5 * 5) +
            (first ? " degrees" : "");
    first = false;
  }
  say(exam + ".");
  say(std::string(region.findings[between(rng, 0, 2)]) + ".");
  if (chance(rng, 0.5)) {
    say("Grip strength right " + spoken(between(rng, 3, 5)) + " over five, left five over five.");
  }
  if (!region.index.empty()) {
    // Doubling a draw of 4 to 30 gives even scores from 8 to 60.
    say(std::string(region.index) + " today is " + spoken(between(rng, 4, 30) * 2) + " percent.");
  }
  say("Treatment today, " + std::string(pick(rng, kTreatments)) + " " +
      std::string(region.segments) + ", " + std::string(pick(rng, kModalities)) + ".");
  say("Tolerated it fine.");
  say("Assessment, " + std::string(region.complaint) + ", " +
      (pain <= 3 ? "improving" : "slowly improving") + ".");
  say("Plan, " + std::string(pick(rng, kPlans)) + ".");
  return text;
}

Result<GenerateSummary> generateWorkspace(WorkspaceStore& store, const GenerateOptions& options) {
  Rng rng(options.seed);
  GenerateSummary summary;
  // A batch size of 0 would never advance the loops below, so it counts as 1.
  const size_t batch = std::max<size_t>(options.batchSize, 1);

  std::vector<Patient> patients;
  for (size_t start = 0; start < options.patients; start += batch) {
    Status done = store.inTransaction([&]() -> Status {
      for (size_t i = start; i < std::min(options.patients, start + batch); ++i) {
        const std::string name =
            std::string(pick(rng, kFirstNames)) + " " + std::string(pick(rng, kLastNames));
        // Adding at most 27 days to the first of a month stays within that month, even in
        // February.
        const std::string dob = isoDate(civilFromDays(
            daysFromCivil(between(rng, 1938, 2012), between(rng, 1, 12), 1) + between(rng, 0, 27)));
        auto patient = createPatient(store, name, dob);
        if (!patient.ok()) return patient.error();
        patients.push_back(std::move(patient).value());
      }
      return okStatus();
    });
    if (!done.ok()) return done.error();
  }
  summary.patients = patients.size();
  // Without patients there is nobody to give a visit to, and patients.size() - 1 below would wrap
  // around, so the requested visits are not made.
  if (patients.empty()) return summary;

  // Every patient's visits fall on dates within the span, in the order they are created, so
  // that visit numbers follow the dates as they do when a practice starts visits day by day.
  const int64_t today = todayDays();
  // At least one day, so that the upper bound span - 1 is never negative. Zero years puts all
  // visits on today; ten years gives offsets of 0 to 3649 days.
  const int64_t span = std::max<int64_t>(1, int64_t{365} * options.years);
  std::vector<PlannedVisit> plan;
  plan.reserve(options.visits);
  for (size_t i = 0; i < options.visits; ++i) {
    // The first visits go to the patients in turn and the rest at random: with 50 patients and 500
    // visits, 50 are handed out in turn and 450 drawn. With fewer visits than patients, the later
    // patients get none.
    const size_t patient = i < patients.size()
                               ? i
                               : std::uniform_int_distribution<size_t>(0, patients.size() - 1)(rng);
    plan.push_back({today - std::uniform_int_distribution<int64_t>(0, span - 1)(rng), patient});
  }
  // A stable sort keeps visits of the same day in the order drawn. The position in the sorted plan
  // seeds the dictation, so ties must not fall in an unspecified order.
  std::stable_sort(plan.begin(), plan.end(),
                   [](const PlannedVisit& a, const PlannedVisit& b) { return a.day < b.day; });
  std::vector<int64_t> numbers(patients.size(), 0);
  // Starts at plan.size(), an index no visit has. The pass over the sorted plan overwrites a
  // patient's entry with each later visit, leaving the latest, so it must come after the sort.
  std::vector<size_t> lastVisit(patients.size(), plan.size());
  for (size_t i = 0; i < plan.size(); ++i) lastVisit[plan[i].patient] = i;
  // Drawn once per patient rather than per visit, so a patient has at most one open visit from
  // this run.
  std::vector<bool> keepsOpen(patients.size());
  for (size_t p = 0; p < patients.size(); ++p) keepsOpen[p] = chance(rng, options.openShare);

  for (size_t start = 0; start < plan.size(); start += batch) {
    Status done = store.inTransaction([&]() -> Status {
      for (size_t i = start; i < std::min(plan.size(), start + batch); ++i) {
        const PlannedVisit& planned = plan[i];
        const Patient& patient = patients[planned.patient];
        // As createVisit starts a visit, numbered from the tally instead of a count of all
        // visits (see the header).
        Visit visit;
        const std::string now = nowTimestamp();
        visit.id = newId("v_");
        visit.patientId = patient.id;
        visit.date = isoDate(civilFromDays(planned.day));
        // Raised before use, so a patient's first visit gets 1. A failed batch ends the run, so
        // the tally needs no undoing.
        visit.visitNumber = ++numbers[planned.patient];
        visit.status = VisitStatus::kDraft;
        visit.source = VisitSource::kDictated;
        visit.createdAt = now;
        visit.updatedAt = now;
        // The visit is stored first because the steps after it refer to it by id alone. The local
        // copy is not stored again, so it cannot overwrite what they write.
        if (Status s = store.put(visit); !s.ok()) return s;
        auto created = appendAuditEntry(store, visit.id, options.actor, "created",
                                        "visit " + std::to_string(visit.visitNumber));
        if (!created.ok()) return created.error();

        // Each position in the plan gets its own seed: with seed 1 the first visits use 1000003,
        // 1000004 and so on. The next seed's run starts 1000003 higher, so shorter runs with
        // neighbouring seeds share no dictation seeds.
        const std::string dictation = generatedDictation(options.seed * 1000003 + i, patient.name,
                                                         static_cast<int>(visit.visitNumber));
        auto written = writeNote(store, visit.id, dictation, options.actor);
        if (!written.ok()) return written.error();
        if (keepsOpen[planned.patient] && lastVisit[planned.patient] == i) {
          ++summary.openVisits;
        } else {
          auto finalized = finalizeVisit(store, visit.id, options.actor);
          if (!finalized.ok()) return finalized.error();
        }
      }
      return okStatus();
    });
    if (!done.ok()) return done.error();
    // Counted only after the transaction has succeeded, so progress never includes a failed batch.
    // The last batch may be short, hence the minimum. With no visits planned, progress is not
    // called at all.
    summary.visits = std::min(plan.size(), start + batch);
    if (options.progress) options.progress(summary.visits, plan.size());
  }
  return summary;
}

}  // namespace quillon::tools
