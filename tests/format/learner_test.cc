// The format learner: the shipped sample notes learned field by field, and the rules that
// decide which headings become sections, what belongs to the header and the sign-off, and how
// dates and header fields are read.
#include "core/format/learner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/format/template.h"
#include "core/intake/note_files.h"

namespace quillon {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads the three shipped notes from the source tree, one each as .docx, .pdf and .txt, so the
// tests built on it cover all three readers as well as the learner. The path starts at
// QUILLON_SOURCE_DIR, so the result does not depend on the working directory. The files are read
// again on each call, and no test shares notes with another.
std::vector<ExtractedDocument> sampleNotes() {
  DocumentLibraries libraries;
  const std::string folder = std::string(QUILLON_SOURCE_DIR) + "/web/public/samples/";
  const NoteFilesRead read = readNoteFilePaths(
      {folder + "fallowmere-note-1.docx", folder + "fallowmere-note-2.pdf",
       folder + "fallowmere-note-3.txt"},
      libraries);
  // An ASSERT macro returns without a value and so cannot be used in a function that returns one.
  // A read error is recorded here, and the caller still goes on with whatever notes were read.
  EXPECT_THAT(read.errors, IsEmpty());
  return read.notes;
}

// Builds a plain-text note in memory by cutting the text at each newline. Blank lines are kept as
// empty entries, and text that ends in a newline gives one more empty line at the end: "A\nB\n"
// becomes "A", "B" and "". Empty text gives a single empty line.
ExtractedDocument textNote(std::string name, const std::string& text) {
  ExtractedDocument doc;
  doc.name = std::move(name);
  doc.kind = DocumentKind::kText;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // On the last line end is npos, so end - start is a huge count that substr cuts down to the
    // rest of the text. After a final newline start equals the text's size, which substr accepts
    // and answers with an empty string.
    doc.lines.push_back({text.substr(start, end - start), std::nullopt});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return doc;
}

// Pins the full section table for the sample notes. A change in how headings are found, words
// counted or bullets judged shows up here, and SCOPED_TRACE names the section that moved.
TEST(LearnFormatFromSamples, SectionsInOrderWithRolesStylesAndLengths) {
  const Template t = learnFormat(sampleNotes());
  struct Expected {
    const char* heading;
    const char* role;
    // The section's place on a scale from 0 to 1, rounded to three decimals. With seven sections
    // the second one is 1/6 = 0.167 and the fifth 4/6 = 0.667.
    double order;
    const char* style;
    int words;
    // True for the two sections that hold measurements, VITALS and OBJECTIVE FINDINGS. It is
    // independent of the style: one of them is prose and the other bullets.
    bool measuresFirst;
  };
  const std::vector<Expected> expected = {
      {"REASON FOR VISIT", "complaint", 0, "prose", 10, false},
      {"INTERVAL HISTORY", "subjective", 0.167, "prose", 32, false},
      {"VITALS", "vitals", 0.333, "prose", 10, true},
      {"OBJECTIVE FINDINGS", "objective", 0.5, "bullets", 26, true},
      {"TREATMENT RENDERED", "treatment", 0.667, "bullets", 30, false},
      {"ASSESSMENT", "assessment", 0.833, "prose", 10, false},
      {"PLAN", "plan", 1, "prose", 16, false},
  };
  // Stops the test when the counts differ, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(t.sections.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TemplateSection& s = t.sections[i];
    SCOPED_TRACE(expected[i].heading);
    EXPECT_EQ(s.heading, expected[i].heading);
    EXPECT_EQ(s.role, expected[i].role);
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so an unrounded 1/6 would not
    // match 0.167. The rounding is part of what is being tested.
    EXPECT_DOUBLE_EQ(s.order, expected[i].order);
    EXPECT_DOUBLE_EQ(s.presence, 1);
    EXPECT_EQ(s.style, expected[i].style);
    // The bullet is expected to be "-" for the prose sections too, so it says nothing about
    // whether a section is a list. That is what the style is for.
    EXPECT_EQ(s.bullet, "-");
    EXPECT_EQ(s.medianWords, expected[i].words);
    EXPECT_EQ(s.measuresFirst, expected[i].measuresFirst);
  }
  // The key is the heading in lower case, without its number and colon. Other tests look sections
  // up by it.
  EXPECT_EQ(t.sections[0].key, "reason for visit");
  EXPECT_THAT(t.occasional, IsEmpty());
  EXPECT_THAT(t.warnings, IsEmpty());

  ASSERT_EQ(t.learnedFrom.size(), 3u);
  EXPECT_EQ(t.learnedFrom[0].name, "fallowmere-note-1.docx");
  EXPECT_EQ(t.learnedFrom[1].name, "fallowmere-note-2.pdf");
  EXPECT_EQ(t.learnedFrom[2].name, "fallowmere-note-3.txt");
  // Each note must contribute all seven sections, which agrees with the presence of 1 checked
  // above.
  for (const SourceNote& note : t.learnedFrom) EXPECT_EQ(note.sections, 7) << note.name;
}

TEST(LearnFormatFromSamples, HeadingStyleRendersNumberedCapitals) {
  const Template t = learnFormat(sampleNotes());
  EXPECT_EQ(t.headingStyle,
            (HeadingStyle{HeadingNumbering::kArabicDot, HeadingCase::kUpper, true, false, false}));
  ASSERT_EQ(t.sections.size(), 7u);
  // The index passed in counts from zero and the printed number from one, so section 0 renders as
  // "1." and section 6 as "7.".
  EXPECT_EQ(renderHeading(t.sections[0], 0, t.headingStyle), "1. REASON FOR VISIT:");
  EXPECT_EQ(renderHeading(t.sections[6], 6, t.headingStyle), "7. PLAN:");
}

// Checks the lines that recur from note to note. Varying numbers become {n} slots, and what is
// left must still match between notes for a line to count.
TEST(LearnFormatFromSamples, StandardWording) {
  const Template t = learnFormat(sampleNotes());
  ASSERT_EQ(t.sections.size(), 7u);
  for (size_t i : {0, 1, 2, 3}) EXPECT_THAT(t.sections[i].stock, IsEmpty()) << t.sections[i].heading;
  // The values in each StockLine are the text, the number of slots, the number of notes that have
  // the line, its anchor stems, and whether every note has it. Anchors are words in lower case
  // without punctuation, cut to five letters: "diversified" gives "diver" and "E-stim" gives
  // "estim". Small words such as "with" and "no" give none. The E-stim line is in two of three
  // notes, so its last value is false.
  EXPECT_THAT(
      t.sections[4].stock,
      ElementsAre(
          StockLine{"CMT, diversified, C{n}, C{n}, T{n}.", 3, 3, {"cmt", "diver"}, true},
          StockLine{"Pt tolerated treatment well with no adverse reaction.", 0, 3,
                    {"toler", "treat", "well", "adver", "react"}, true},
          // The second note's lumbar variant shares only four of six stems (Jaccard 0.67).
          StockLine{"E-stim (IFC) x {n} min to cervical paraspinals.", 1, 2,
                    {"estim", "ifc", "min", "cervi", "paras"}, false}));
  EXPECT_THAT(t.sections[5].stock,
              ElementsAre(StockLine{"Responding favorably to care.", 0, 3,
                                    {"respo", "favor", "care"}, true}));
  // The two PLAN lines are read by index below, so a different count has to end the test here.
  ASSERT_EQ(t.sections[6].stock.size(), 2u);
  EXPECT_EQ(t.sections[6].stock[0].text, "Continue care {n}x/wk x {n} wks.");
  // Two numbers vary in this line, the visits per week and the weeks, and each gets its own slot.
  EXPECT_EQ(t.sections[6].stock[0].slots, 2);
  EXPECT_TRUE(t.sections[6].stock[0].always);
  EXPECT_EQ(t.sections[6].stock[1].text, "Re-eval in {n} wks.");
  EXPECT_EQ(t.sections[6].stock[1].slots, 1);
  EXPECT_EQ(t.sections[6].stock[1].count, 3);
  EXPECT_TRUE(t.sections[6].stock[1].always);
}

TEST(LearnFormatFromSamples, HeaderSignoffAndDates) {
  const Template t = learnFormat(sampleNotes());
  HeaderLine clinic;
  clinic.text = "FALLOWMERE SPINE & SPORT CHIROPRACTIC";
  HeaderLine title;
  title.text = "Daily Treatment Note";
  // A line of labelled fields keeps no text of its own. It holds the gap between fields, here four
  // spaces, and for each field the label as written, the slot it maps to, the separator after the
  // label, and a constant value if there is one. Patient and DOB have none, since they belong to
  // the visit's patient.
  HeaderLine patient{
      HeaderLineKind::kFields,
      "",
      "    ",
      {{"Patient", "patient", ": ", std::nullopt}, {"DOB", "dob", ": ", std::nullopt}}};
  HeaderLine visit{
      HeaderLineKind::kFields,
      "",
      "    ",
      {{"Date of Service", "date", ": ", std::nullopt}, {"Visit #", "visit", ": ", std::nullopt}}};
  // The provider reads the same in the notes, so the value itself is kept as a constant. The line
  // has one field and therefore no gap to measure, yet four spaces are still expected.
  HeaderLine provider{HeaderLineKind::kFields,
                      "",
                      "    ",
                      {{"Provider", "provider", ": ", std::string("Dr. Hollis Penrose, DC")}}};
  EXPECT_THAT(t.header, ElementsAre(clinic, title, patient, visit, provider));
  // The date in the sign-off is replaced by {date}, so a new note gets its own date there, while
  // the signature line is kept word for word.
  EXPECT_THAT(t.signoff, ElementsAre("Electronically signed: Hollis Penrose, DC", "{date}"));
  EXPECT_EQ(t.dateFormat, "MM/DD/YYYY");
}

TEST(LearnFormatFromSamples, NumberStyleAndWordingHabits) {
  const Template t = learnFormat(sampleNotes());
  // Together these parts spell a reading such as "C-flex: 40 deg": region letter, joiner, short
  // motion name, separator, value, unit. A side, where there is one, follows the motion as a
  // letter in parentheses.
  const RomStyle& rom = t.measureStyle.rom;
  EXPECT_EQ(rom.regionForm, RomRegionForm::kLetter);
  EXPECT_EQ(rom.joiner, "-");
  EXPECT_EQ(rom.motionForm, RomMotionForm::kAbbr);
  EXPECT_EQ(rom.sideForm, RomSideForm::kParenLetter);
  EXPECT_EQ(rom.sidePos, RomSidePos::kAfterMotion);
  EXPECT_EQ(rom.sep, ": ");
  EXPECT_EQ(rom.unit, " deg");
  EXPECT_EQ(t.measureStyle.strength.pattern, "{Muscle} ({S}): {grade}/5");
  // findEntry returns a pointer that is null when the key is absent, so each lookup is asserted
  // before it is dereferenced.
  ASSERT_NE(findEntry(t.measureStyle.layout, "vitals"), nullptr);
  EXPECT_EQ(*findEntry(t.measureStyle.layout, "vitals"), "inline");
  ASSERT_NE(findEntry(t.measureStyle.inlineJoin, "vitals"), nullptr);
  EXPECT_EQ(*findEntry(t.measureStyle.inlineJoin, "vitals"), " | ");
  // The home table maps a kind of measurement to the role of the section that holds it. Blood
  // pressure sits under vitals and range of motion under objective.
  ASSERT_NE(findEntry(t.measureStyle.home, "bp"), nullptr);
  EXPECT_EQ(*findEntry(t.measureStyle.home, "bp"), "vitals");
  ASSERT_NE(findEntry(t.measureStyle.home, "rom"), nullptr);
  EXPECT_EQ(*findEntry(t.measureStyle.home, "rom"), "objective");

  const Phrasing& p = t.phrasing;
  EXPECT_EQ(p.patientTerm, "Pt");
  EXPECT_EQ(p.opener, "Pt reports");
  EXPECT_TRUE(p.denies);
  EXPECT_TRUE(p.sideLetters);
  EXPECT_EQ(p.abbreviations.size(), 14u);
  // The templates keep the notes' own spelling and replace the numbers with slots. Sets and
  // repetitions have two different slots, {s} and {r}, so "2x10" cannot be filled the wrong way
  // round.
  EXPECT_EQ(p.expressions, (PhrasingExpressions{"{n}x/wk", "x {n} wks", "x {n} min", "{s}x{r}",
                                                "{n}x/day"}));
  EXPECT_THAT(p.slashPairs, ElementsAre("sprain/strain"));
}

// Three notes with the same layout, as written by hand, for the rules below.
std::string soapNote(const std::string& extraSection, const std::string& signoff) {
  // The extra section goes in between SUBJECTIVE and OBJECTIVE with nothing added around it, so
  // the caller's text must end with its own newline. Without one, "OBJECTIVE:" would join the end
  // of that text and no longer start a line.
  return "Patient: Ada Quill    DOB: 01/02/1970\n"
         "\n"
         "SUBJECTIVE:\n"
         "Pt reports less pain at night.\n" +
         extraSection +
         "OBJECTIVE:\n"
         "C-flex: 40 deg\n"
         "PLAN:\n"
         "Continue care 2x/wk.\n"
         "\n" +
         signoff;
}

// With fewer than three notes the learner still gives a full template and adds a warning. Both
// notes here are identical apart from the file name, so each heading has a presence of 1.
TEST(LearnFormat, FewerNotesWarnAndKeepEveryHeading) {
  const std::string signoff = "Hollis Penrose, DC\n09/21/2026";
  const std::vector<ExtractedDocument> two = {textNote("a.txt", soapNote("", signoff)),
                                              textNote("b.txt", soapNote("", signoff))};
  const Template t = learnFormat(two);
  ASSERT_EQ(t.sections.size(), 3u);
  for (const TemplateSection& s : t.sections) EXPECT_DOUBLE_EQ(s.presence, 1) << s.key;
  // Both notes are one patient's, which has its own warning.
  EXPECT_THAT(t.warnings,
              Contains("Learned from 2 notes. Three gives a steadier read of your format."));

  // A single note gives exactly one warning. The one about all notes being of one patient is not
  // raised, which is why this list is matched in full and the one above is not.
  const Template one = learnFormat({two[0]});
  EXPECT_EQ(one.sections.size(), 3u);
  EXPECT_THAT(one.warnings,
              ElementsAre("Learned from 1 note. Three gives a steadier read of your format."));
}

// A heading found in one note of three becomes a section, is listed as occasional, or is dropped,
// depending on how it is written. Each case puts one variant in the first note and leaves the
// other two notes the same.
TEST(LearnFormat, HeadingInOneOfThreeNotes) {
  const std::string signoff = "Hollis Penrose, DC\n09/21/2026";
  struct Case {
    const char* extra;  // the section only the first note has
    bool kept;
    bool occasional;
  };
  const std::vector<Case> cases = {
      {"HOME EXERCISE PROGRAM\nChin tucks 2x10.\n", true, false},  // strong, own line, a role
      {"Home exercise program:\nChin tucks 2x10.\n", false, true},  // own line, a role, not strong
      {"Home exercise program: chin tucks 2x10.\n", false, false},  // inline only
      {"MISCELLANEOUS\nParking validated.\n", false, false},  // strong but no role
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Template t = learnFormat({textNote("a.txt", soapNote(c.extra, signoff)),
                                    textNote("b.txt", soapNote("", signoff)),
                                    textNote("c.txt", soapNote("", signoff))});
    bool found = false;
    for (const TemplateSection& s : t.sections) {
      if (s.key != "home exercise program") continue;
      found = true;
      // Unlike the order, the presence is not rounded: one note of three must give 1.0 / 3, and
      // 0.333 would fail.
      EXPECT_DOUBLE_EQ(s.presence, 1.0 / 3);
      EXPECT_EQ(s.role, "hep");
    }
    EXPECT_EQ(found, c.kept);
    // Kept and occasional exclude each other in these cases. The strong heading becomes a section
    // and leaves the occasional list empty, and the two dropped variants appear in neither place.
    EXPECT_EQ(!t.occasional.empty(), c.occasional);
    if (c.occasional) {
      EXPECT_EQ(t.occasional[0], (OccasionalHeading{"Home exercise program", "hep"}));
    }
  }
}

// When no heading is found, the sections and heading style come from plainLayout(), while the
// sign-off, date format and phrasing are still learned from the text. All three notes name the
// same patient, yet the missing headings are the one warning expected.
TEST(LearnFormat, RunningTextFallsBackToPlainSectionsButLearnsTheRest) {
  const std::string text =
      "Patient: Ada Quill\n"
      "Pt reports less pain at night. Pt denies numbness. Continue care 2x/wk x 4 wks.\n"
      "\n"
      "Electronically signed: Hollis Penrose, DC\n"
      "Sept. 21, 2026\n";
  const Template t = learnFormat({textNote("a.txt", text), textNote("b.txt", text),
                                  textNote("c.txt", text)});
  const Template plain = plainLayout();
  EXPECT_EQ(t.sections, plain.sections);
  EXPECT_EQ(t.headingStyle, plain.headingStyle);
  EXPECT_THAT(t.warnings, ElementsAre("No repeated headings were found. Quillon will use a plain "
                                      "SOAP layout until you add notes with headings."));
  EXPECT_THAT(t.header, IsEmpty());  // no section, so nothing lies above one
  EXPECT_THAT(t.signoff, ElementsAre("Electronically signed: Hollis Penrose, DC", "{date}"));
  // "Sept." counts as a long month name, so the format is "Month D, YYYY" and not "Mon D, YYYY".
  EXPECT_EQ(t.dateFormat, "Month D, YYYY");
  EXPECT_EQ(t.phrasing.patientTerm, "Pt");
  EXPECT_EQ(t.phrasing.expressions.freq, "{n}x/wk");
}

// A section is a bullet list when at least half its lines carry a marker. One of two lines is
// enough, and one of three is not. A numbered list counts as bullets too, with "1." as its marker.
TEST(LearnFormat, BulletStyleAndNumberedMarkers) {
  struct Case {
    const char* body;
    const char* style;
    const char* bullet;
  };
  const std::vector<Case> cases = {
      {"- CMT to C5.\nPt tolerated well.\n", "bullets", "-"},  // half the lines: bullets
      {"- CMT to C5.\nPt tolerated well.\nIce after.\n", "prose", "-"},
      {"1. CMT to C5.\n2. Ice x 10 min.\n3. Stretches.\n", "bullets", "1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The body under test sits between two other sections, so that its lines end at "PLAN:" and
    // the style of TREATMENT is measured on them alone.
    const std::string note = std::string("SUBJECTIVE:\nPt reports less pain.\nTREATMENT:\n") +
                             c.body + "PLAN:\nContinue care.\n";
    const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note)});
    const auto treatment = std::find_if(t.sections.begin(), t.sections.end(),
                                        [](const TemplateSection& s) { return s.key == "treatment"; });
    // find_if returns end() when the section is missing, and the checks below dereference the
    // iterator.
    ASSERT_NE(treatment, t.sections.end());
    EXPECT_EQ(treatment->style, c.style);
    EXPECT_EQ(treatment->bullet, c.bullet);
  }
}

// The sign-off is found by walking up from the end of the note. A name line counts once a
// signature or date line has been met below it, so the same "Hollis Penrose, DC" is sign-off in
// the first two cases and body text in the third.
TEST(LearnFormat, SignoffWalk) {
  struct Case {
    const char* tail;
    // The lines are expected in the order they have in the note, although the walk meets them from
    // the bottom up.
    std::vector<std::string> signoff;
    // "Continue care 2x/wk." is three words. In the last case the name stays in PLAN and adds
    // three more, which makes six.
    int planWords;  // the sign-off is no part of the last section
  };
  const std::vector<Case> cases = {
      {"Hollis Penrose, DC\nElectronically signed\n",
       {"Hollis Penrose, DC", "Electronically signed"}, 3},
      {"Hollis Penrose, DC\n09/21/2026\n", {"Hollis Penrose, DC", "{date}"}, 3},
      // A name line at the very end stops the walk at once: no sign-off, and it stays in PLAN.
      {"Hollis Penrose, DC\n", {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string note =
        std::string("SUBJECTIVE:\nPt reports less pain.\nPLAN:\nContinue care 2x/wk.\n\n") + c.tail;
    const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note)});
    EXPECT_EQ(t.signoff, c.signoff);
    ASSERT_EQ(t.sections.size(), 2u);
    EXPECT_EQ(t.sections[1].medianWords, c.planWords);
  }
}

// The argument holds one list of header lines per note. A plain line survives if another note has
// it too, so "Jane Roe's note" is dropped and two of the first note's three lines remain.
TEST(LearnHeader, StaticLinesNeedAnotherNote) {
  const std::vector<HeaderLine> header = learnHeader({
      {"CLINIC", "Jane Roe's note", "Patient: A | Provider: Dr. X"},
      {"clinic ", "Patient: B | Provider: Dr. X"},
  });
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].kind, HeaderLineKind::kStatic);
  // "CLINIC" and "clinic " are matched without regard to case or outer spaces, and the first
  // note's spelling is the one kept.
  EXPECT_EQ(header[0].text, "CLINIC");
  EXPECT_EQ(header[1].gap, " | ");
  // The patient differs between the notes, A and B, so the field stays open. The provider is the
  // same in both and becomes a constant.
  EXPECT_EQ(header[1].fields[0].constant, std::nullopt);
  EXPECT_EQ(header[1].fields[1].constant, "Dr. X");

  // One note: every line is kept, but no value is constant.
  const std::vector<HeaderLine> single = learnHeader({{"Jane Roe's note", "Provider:\tDr. X"}});
  // Nothing can be compared with a single note, so even a line with a person's name stays and the
  // provider stays open.
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[1].fields[0].constant, std::nullopt);
  EXPECT_THAT(learnHeader({}), IsEmpty());
}

// A value runs until the next label. Wide gaps, tabs and "|" part the fields, and in the second
// case a single space before "DOB:" does as well. A comma does not end a value, which keeps "Dr.
// Hollis Penrose, DC" whole.
TEST(ParseHeaderFields, ValuesEndAtTheNextLabel) {
  struct Case {
    const char* line;
    // Empty when the line has no label, as in the last case. The values are expected without the
    // spaces or bars around them.
    std::vector<HeaderFieldValue> fields;
  };
  const std::vector<Case> cases = {
      {"Patient: Liesel Brannock    DOB: 03/14/1979",
       {{"Patient", "Liesel Brannock"}, {"DOB", "03/14/1979"}}},
      {"Patient: Liesel Brannock DOB: 03/14/1979",
       {{"Patient", "Liesel Brannock"}, {"DOB", "03/14/1979"}}},
      {"Provider: Dr. Hollis Penrose, DC", {{"Provider", "Dr. Hollis Penrose, DC"}}},
      {"Patient: A | Visit #: 7", {{"Patient", "A"}, {"Visit #", "7"}}},
      {"Patient: A\tRoom: 4", {{"Patient", "A"}, {"Room", "4"}}},
      {"Date of Service: 09/21/2026    Visit #: 7",
       {{"Date of Service", "09/21/2026"}, {"Visit #", "7"}}},
      {"no label here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHeaderFields(c.line), c.fields) << c.line;
}

// Maps a label as written to a fixed slot. Periods and outer spaces do not matter, so "D.O.B." is
// dob and " Provider " is provider. Containing "Patient" is not enough: "Patient ID" is other, or
// a record number would be taken for the name.
TEST(HeaderSlot, Labels) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Patient", "patient"}, {"Pt Name", "patient"},     {"D.O.B.", "dob"},
      {"Birthdate", "dob"},   {"Date of Service", "date"}, {"DOS", "date"},
      {"Visit #", "visit"},   {"Tx #", "visit"},           {" Provider ", "provider"},
      {"Treating clinician", "provider"}, {"MRN", "other"}, {"Patient ID", "other"},
  };
  for (const auto& [label, slot] : cases) EXPECT_EQ(headerSlot(label), slot) << label;
}

// Leading zeros and the length of the year tell the numeric classes apart: 09/21/2026, 9/21/2026
// and 9/21/26 give three formats. "May" is both a short and a full month name and is read as the
// short one. Text without a date falls back to MM/DD/YYYY.
TEST(DetectDateFormat, Classes) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"seen 2026-09-21", "YYYY-MM-DD"},   {"09/21/2026", "MM/DD/YYYY"},
      {"9/21/2026", "M/D/YYYY"},           {"9/21/26", "M/D/YY"},
      {"June 4, 2026", "Month D, YYYY"},  {"Jun 4, 2026", "Mon D, YYYY"},
      {"May 4, 2026", "Mon D, YYYY"},     {"Sept. 4, 2026", "Month D, YYYY"},
      {"no dates", "MM/DD/YYYY"},
      // The most frequent class wins; a tie goes to the first seen.
      {"9/1/26 and 2026-01-02 and 3/4/27", "M/D/YY"},
      {"2026-01-02 then 9/1/26", "YYYY-MM-DD"},
  };
  for (const auto& [text, format] : cases) EXPECT_EQ(detectDateFormat(text), format) << text;
}

// Lines are grouped across notes after their bullets are removed and their numbers turned into
// slots. "Ice x 10 min" and "Ice x 12 min" therefore become one line with one slot, and the lines
// found in one note only are left out.
TEST(FindStockLines, GroupsAcrossNotesOnly) {
  // Each inner list is one note's body, and the 3 is the number of notes that a line's count is
  // measured against.
  const std::vector<StockLine> stock = findStockLines(
      {{"- Ice x 10 min to low back.", "- Pt tolerated well today."},
       {"- Ice x 12 min to low back.", "- C-flex: 40 deg"},
       {"- Moist heat to the neck.", "- Pt tolerated well today."}},
      3);
  ASSERT_EQ(stock.size(), 2u);
  EXPECT_EQ(stock[0].text, "Ice x {n} min to low back.");
  EXPECT_EQ(stock[0].slots, 1);
  EXPECT_EQ(stock[1].text, "Pt tolerated well today.");
  EXPECT_EQ(stock[1].count, 2);
  // Two notes of three have the line, so it is standard wording but not present in every note.
  EXPECT_FALSE(stock[1].always);
  EXPECT_THAT(stock[1].anchors, ElementsAre("toler", "well"));  // "today" is a stop stem

  // A line repeated within one note is no standard wording.
  EXPECT_THAT(findStockLines({{"Pt tolerated well today.", "Pt tolerated well today."}}, 1),
              IsEmpty());
}

// A line that recurs only in one patient's notes describes that patient and must not be offered
// for others. It has to appear in the notes of at least two patients to count as the practice's
// wording.
TEST(FindStockLines, ALineOnlyOnePatientsNotesRepeatIsThatPatients) {
  const std::vector<std::vector<std::string>> bodies = {
      {"Lumbar sprain/strain, improving since the fall.", "Responding favorably to care."},
      {"Lumbar sprain/strain, improving since the fall.", "Responding favorably to care."},
      {"Cervical strain after the collision.", "Responding favorably to care."}};
  // Reduces the result to its texts, so the cases compare which lines are kept and their order,
  // not counts or anchors.
  const auto texts = [](const std::vector<StockLine>& stock) {
    std::vector<std::string> out;
    for (const StockLine& line : stock) out.push_back(line.text);
    return out;
  };
  struct Case {
    const char* what;
    // One entry per body, in the same order. An empty list means that no names are known, and the
    // lines are then judged by the number of notes alone.
    std::vector<std::string> patients;
    std::vector<std::string> expected;
  };
  // The expected order is by count, highest first. "Responding favorably to care." is in three
  // notes and comes before the lumbar line, which is in two, although the lumbar line stands first
  // in the bodies.
  const std::vector<Case> cases = {
      {"no names", {}, {"Responding favorably to care.", "Lumbar sprain/strain, improving since the fall."}},
      {"two patients' notes share only the last line",
       {"jane doe", "jane doe", "john roe"},
       {"Responding favorably to care."}},
      {"an unnamed note counts as a patient of its own",
       {"jane doe", "", "john roe"},
       {"Responding favorably to care.", "Lumbar sprain/strain, improving since the fall."}},
      {"one patient's notes only", {"jane doe", "jane doe", "jane doe"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(texts(findStockLines(bodies, 3, c.patients)), c.expected);
  }
}

// The same rule seen through learnFormat(), which takes the names from the header of each note.
TEST(LearnFormat, NotesOfOnePatientTeachNoPatientLines) {
  // Only the name and the visit date change from note to note. The date of birth is the same for
  // everyone, so the patients in the second half of the test can be told apart by name alone.
  const auto note = [](const std::string& name, const std::string& date) {
    return "Patient: " + name + "    DOB: 03/14/1979\nDate of Service: " + date +
           "\nProvider: Dr. X\n\nASSESSMENT:\nLumbar sprain/strain, improving.\n\nPLAN:\n"
           "Continue care 2x/wk.\n";
  };
  // The third note has the name in capitals and still counts as the same patient. The warning
  // below shows the spelling of the first note.
  const Template same = learnFormat({textNote("a.txt", note("Liesel Brannock", "09/01/2026")),
                                     textNote("b.txt", note("Liesel Brannock", "09/08/2026")),
                                     textNote("c.txt", note("LIESEL BRANNOCK", "09/15/2026"))});
  for (const TemplateSection& s : same.sections) EXPECT_THAT(s.stock, IsEmpty()) << s.heading;
  // The patient's name and date of birth are filled per visit, never kept from the notes; the
  // provider is the practice's own.
  ASSERT_GE(same.header.size(), 3u);
  // The name and date of birth do repeat in all three notes, so repetition alone would make them
  // constants. They are held back because of the slots they belong to.
  EXPECT_EQ(same.header[0].fields[0].constant, std::nullopt);
  EXPECT_EQ(same.header[0].fields[1].constant, std::nullopt);
  EXPECT_EQ(same.header[2].fields[0].constant, "Dr. X");
  EXPECT_THAT(same.warnings, Contains("All 3 notes are of one patient (Liesel Brannock), so no line "
                                      "could be told apart as your practice's own. Notes of "
                                      "different patients show the lines you write for everyone."));

  // The same layout under three different names. The warning goes away, and the lines all three
  // share can now be learned.
  const Template mixed = learnFormat({textNote("a.txt", note("Liesel Brannock", "09/01/2026")),
                                      textNote("b.txt", note("Tobias Wrenfield", "09/08/2026")),
                                      textNote("c.txt", note("Marisol Quenby", "09/15/2026"))});
  EXPECT_THAT(mixed.warnings, IsEmpty());
  // PLAN is the last section, and its one line, "Continue care 2x/wk.", is shared by all three
  // patients.
  EXPECT_EQ(mixed.sections.back().stock.size(), 1u);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Lists the headings in template order, so one ElementsAre checks which sections exist, how they
// are spelled and how they are ordered.
std::vector<std::string> headingsOf(const Template& t) {
  std::vector<std::string> out;
  for (const TemplateSection& s : t.sections) out.push_back(s.heading);
  return out;
}

// What only the evidence of several notes tells apart: a Title Case line is a heading when it
// repeats and names a section, a letterhead is no section whatever its words, and a "Date:" at
// the end of a note is no patient detail.
TEST(LearnFormat, LayoutEvidenceAcrossNotes) {
  // Three headings on lines of their own, in Title Case and without a colon or number. Nothing in
  // the writing marks them strongly, so they have to be recognized by repeating and by what they
  // name.
  const std::string titled =
      "History\nPt reports less pain.\n\nTreatment Today\nCMT to C5.\n\nPlan\nContinue care.\n";
  {
    SCOPED_TRACE("a Title Case heading in one note of three is body text");
    // "Goals" is in one note of three and does not become a section, whereas a heading in capitals
    // with the same count did in HeadingInOneOfThreeNotes.
    const std::string once = "Goals\nSit for an hour.\n\n" + titled;
    const Template t = learnFormat({textNote("a.txt", once), textNote("b.txt", titled),
                                    textNote("c.txt", titled)});
    EXPECT_THAT(headingsOf(t), ElementsAre("History", "Treatment Today", "Plan"));
    EXPECT_FALSE(t.headingStyle.colon);
  }
  {
    SCOPED_TRACE("a practice name whose words read like a section stays in the header");
    // The line is in capitals and in every note, so repetition and style alone would make it a
    // heading. It must end up as the single header line instead.
    const std::string note = "HARBOUR PHYSICAL THERAPY\n\n" + titled;
    const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note),
                                    textNote("c.txt", note)});
    EXPECT_THAT(headingsOf(t), ElementsAre("History", "Treatment Today", "Plan"));
    ASSERT_EQ(t.header.size(), 1u);
    EXPECT_EQ(t.header[0].text, "HARBOUR PHYSICAL THERAPY");
  }
  {
    SCOPED_TRACE("a Date: line under the last section does not make the sections a header");
    // "Date:" looks like a header field. If the header were taken to reach down to the last such
    // line, SUBJECTIVE and PLAN would be swallowed by it.
    const std::string note = "SUBJECTIVE:\nPt reports less pain.\nPLAN:\nContinue care.\n\n"
                             "Signed: Hollis Penrose, DC\nDate: 09/21/2026\n";
    const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note),
                                    textNote("c.txt", note)});
    EXPECT_THAT(headingsOf(t), ElementsAre("SUBJECTIVE", "PLAN"));
    // Only the date itself is replaced. The label "Date: " stays in the sign-off line.
    EXPECT_THAT(t.signoff, ElementsAre("Signed: Hollis Penrose, DC", "Date: {date}"));
  }
  {
    SCOPED_TRACE("SOAP letters as labels are inline headings");
    // Each letter shares its line with the body text, so the style must record that the body
    // follows the heading inline. The single letter "O" is still enough to give the section its
    // objective role.
    const std::string note = "S: Pt reports less pain.\nO: Tender C5.\nA: Improving.\nP: Continue care.\n";
    const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note),
                                    textNote("c.txt", note)});
    EXPECT_THAT(headingsOf(t), ElementsAre("S", "O", "A", "P"));
    EXPECT_TRUE(t.headingStyle.inlineBody);
    EXPECT_EQ(t.sections[1].role, "objective");
  }
}

// The optional second argument collects the lines that were weighed as headings, each with the
// number of notes it is in. The sentences under them repeat in all three notes as well, but must
// not be listed.
TEST(LearnFormat, ConsideredLinesOnlyWhenAsked) {
  const std::string note = "Visit summary\nPt reports less pain. CMT to C5.\nNext steps\nContinue care.\n";
  std::vector<ConsideredLine> considered;
  const Template t = learnFormat({textNote("a.txt", note), textNote("b.txt", note),
                                  textNote("c.txt", note)},
                                 &considered);
  EXPECT_EQ(t.warnings.size(), 1u);
  // The two entries come in the order they have in the note, and the size is asserted first
  // because they are read by index.
  ASSERT_EQ(considered.size(), 2u);
  EXPECT_EQ(considered[0].text, "Visit summary");
  EXPECT_EQ(considered[0].notes, 3);
  EXPECT_EQ(considered[1].text, "Next steps");
}

}  // namespace
}  // namespace quillon
