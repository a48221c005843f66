// The format as the your-format screen shows it: words from the clinician's notes, never the
// format's own placeholders.
#include "core/format/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format/template.h"

namespace quillon {
namespace {

// Source texts from which the view takes real numbers for its examples. Both notes write a weekly
// frequency, 2x/wk and 3x/wk, and the tests expect the first; the minutes occur only in the
// second, so both notes have to be searched.
const std::vector<std::string> kNotes = {
    "PLAN:\nContinue care 2x/wk x 4 wks. HEP chin tucks 2x10 2x/day.\nBP 128/82 mmHg\n",
    "PLAN:\nContinue care 3x/wk x 2 wks. E-stim x 12 min.\n"};

// Starts from the plain layout and adds only what the view tests need. Index 4 is Plan, so the
// layout must keep at least five sections.
Template learnedLike() {
  Template t = plainLayout();
  t.sections[4].stock = {{.text = "Continue care {n}x/wk x {n} wks.", .always = true},
                         {.text = "Re-eval in {n} wks."}};
  // The first pattern has slots to be filled from a note; the second is already literal text and
  // is shown unchanged.
  t.measureStyle.evidence = {{"bp", {"BP {v}/{v2} mmHg"}}, {"rom", {"C-flex: 40 deg"}}};
  // Two long forms share each short form on purpose, so the view has to merge them.
  t.phrasing.abbreviations = {{"home exercise program", "HEP"},
                              {"home exercises", "HEP"},
                              {"electrical stimulation", "e-stim"},
                              {"electric stim", "e-stim"}};
  // No note contains "a day" in this form, since the first writes "2x/day". That leaves one dose
  // without an example.
  t.phrasing.expressions = {.freq = "{n}x/wk", .duration = "x {n} wks", .minutes = "x {n} min",
                            .setsReps = "{s}x{r}", .perDay = "{w} a day"};
  return t;
}

// The your-format screen's sentence on headings and first line per section, for every
// numbering form and case, the "## " mark and a section not in every note.
TEST(DescribeForScreen, HeadingsAndSectionsInTheScreensWords) {
  struct Case {
    HeadingStyle style;
    const char* words;
  };
  // Each row names only the settings that differ from the defaults, and the empty row pins the
  // defaults themselves. Arabic numbers and letters are both described as "numbered"; only Roman
  // numerals get words of their own.
  const Case cases[] = {
      {{}, "Headings are not numbered, Title Case, ending in a colon, text starts on the next line."},
      {{.numbering = HeadingNumbering::kArabicDot, .headingCase = HeadingCase::kUpper},
       "Headings are numbered, ALL CAPITALS, ending in a colon, text starts on the next line."},
      {{.numbering = HeadingNumbering::kRoman, .colon = false, .inlineBody = true},
       "Headings are Roman numerals, Title Case, no colon, text starts on the heading line."},
      {{.numbering = HeadingNumbering::kLetter, .headingCase = HeadingCase::kSentence},
       "Headings are numbered, sentence case, ending in a colon, text starts on the next line."},
      {{.colon = false, .markdown = true},
       "Headings are not numbered, Title Case, no colon, starting with \"## \", text starts on "
       "the next line."},
  };
  for (const Case& c : cases) EXPECT_EQ(headingStyleSummary(c.style), c.words);

  TemplateSection section;
  section.style = "bullets";
  section.bullet = "-";
  section.medianWords = 40;
  // With presence left at its default, nothing is said about how many notes have the section.
  EXPECT_EQ(sectionWritingSummary(section), "Bullets (-) · about 40 words");
  section.style = "prose";
  section.medianWords = 7;
  // Two notes of three is 0.666…, shown rounded as 67%. The share is mentioned once it falls below
  // every note.
  section.presence = 2.0 / 3;
  EXPECT_EQ(sectionWritingSummary(section), "Sentences · about 7 words · in 67% of notes");
}

TEST(ViewFormat, RepeatedLinesSayANumberWhereTheNumberChanges) {
  const FormatView view = viewFormat(learnedLike(), kNotes);
  // One list per section, even where a section has no repeated lines, so index 4 is still Plan.
  // Both sizes are asserted before the entries are read.
  ASSERT_EQ(view.repeated.size(), 5u);
  ASSERT_EQ(view.repeated[4].size(), 2u);
  // The line is cut at its two slots into five pieces, and the flag marks those that stand for a
  // changing number. Literal pieces keep their own spaces, because joining them adds none.
  EXPECT_EQ(view.repeated[4][0].pieces,
            (std::vector<LinePiece>{{"Continue care ", false},
                                    {"a number", true},
                                    {"x/wk x ", false},
                                    {"a number", true},
                                    {" wks.", false}}));
  EXPECT_TRUE(view.repeated[4][0].always);
  EXPECT_FALSE(view.repeated[4][1].always);
}

TEST(ViewFormat, PhrasesAndDosesAreShownAsANoteWritesThem) {
  const FormatView view = viewFormat(learnedLike(), kNotes);
  // "BP {v}/{v2} mmHg" is matched against the notes and shown as the text it found there.
  EXPECT_EQ(view.numberPhrases, (std::vector<std::string>{"BP 128/82 mmHg", "C-flex: 40 deg"}));
  // A dose no note writes ("twice a day") is told in words, never as "2" nobody wrote.
  EXPECT_EQ(view.doses,
            (std::vector<std::string>{"2x/wk", "x 4 wks", "x 12 min", "2x10", "a number a day"}));
  // One row per short form, with the first long form listed for it, so four entries become two.
  EXPECT_EQ(view.abbreviations,
            (std::vector<std::pair<std::string, std::string>>{{"HEP", "home exercise program"},
                                                              {"e-stim", "electrical stimulation"}}));

  // Without the notes (a format stored before they were kept), the numbers are said in words.
  const FormatView bare = viewFormat(learnedLike(), {});
  EXPECT_EQ(bare.numberPhrases, (std::vector<std::string>{"BP a number/a number mmHg", "C-flex: 40 deg"}));
  EXPECT_EQ(bare.doses.front(), "a numberx/wk");
}

TEST(ViewFormat, TheHeaderShowsWhatAVisitFillsInNotOnePatientsValues) {
  Template t = plainLayout();
  HeaderLine fields;
  fields.kind = HeaderLineKind::kFields;
  fields.gap = "    ";
  // A format learned before names were left out of the header holds one patient's name.
  fields.fields = {{.label = "Patient", .slot = "patient", .constant = "Liesel Brannock"},
                   {.label = "DOB", .slot = "dob", .constant = "03/14/1979"},
                   {.label = "Provider", .slot = "provider", .constant = "Dr. X"},
                   {.label = "Referred by", .slot = "other"}};
  t.header = {{.kind = HeaderLineKind::kStatic, .text = "CLINIC"}, fields};
  EXPECT_EQ(viewFormat(t, {}).header,
            (std::vector<std::string>{"CLINIC",
                                      "Patient: [patient]    DOB: [dob]    Provider: Dr. X    "
                                      "Referred by: [carried from last note]"}));
}

}  // namespace
}  // namespace quillon
