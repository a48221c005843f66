// Names, dates, body keys and the reading of one past note.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/archive/archive.h"
#include "core/workflow/sealing.h"

namespace quillon {
namespace {

TEST(ArchiveDateTest, FormsAndTheirOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"2026-04-20", "2026-04-20"},
      {"seen 4/7/2026", "2026-04-07"},
      {"03/14/79", "2079-03-14"},  // two-digit years are always 20xx
      {"Sept. 5, 2025", "2025-09-05"},
      {"sep 5 2025", "2025-09-05"},
      {"December 1, 1999", "1999-12-01"},
      {"5 March 2024", "2024-03-05"},
      {"5-Mar-24", "2024-03-05"},
      {"note 20260420 final", "2026-04-20"},
      {"note_20260420_final", std::nullopt},  // "_" is a word character: no boundary
      {"13/45/2026", "2026-13-45"},           // not checked against the calendar
      // An earlier form anywhere wins over a later form that comes first in the text.
      {"Apr 1, 2020 then 2021-02-03", "2021-02-03"},
      {"visit 12345678", std::nullopt},
      {"no date here", std::nullopt},
      {"", std::nullopt},
      {"x2026-04-20", std::nullopt},  // no word boundary before the year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseArchiveDate(c.text), c.expected) << c.text;
  }
}

TEST(ArchiveNameTest, NormalFormsAndKeys) {
  struct Case {
    const char* raw;
    const char* normalized;
    const char* key;
  };
  const Case cases[] = {
      {"Smith, John", "John Smith", "smith|john"},
      {"JOHN  SMITH", "John Smith", "smith|john"},
      {"john smith", "John Smith", "smith|john"},
      {"O'BRIEN, mary ann", "Mary Ann O'Brien", "obrien|mary"},
      {"mcdonald", "McDonald", "mcdonald|mcdonald"},
      {"  anna-lena   mcKAY ", "Anna-Lena McKay", "mckay|annalena"},
      {"Doe, Jane Q.", "Jane Q. Doe", "doe|jane"},
      // Accented names keep their capitals where a reader expects them, and match their plain
      // spelling.
      {"ÉLISE brannock", "Élise Brannock", "brannock|elise"},
      {"Elise Brannock", "Elise Brannock", "brannock|elise"},
      {"", "", ""},
      {"'-", "'-", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizePersonName(c.raw), c.normalized) << c.raw;
    EXPECT_EQ(nameKey(c.raw), c.key) << c.raw;
  }
  EXPECT_EQ(titleCaseName("mcdonald"), "McDonald");
  EXPECT_EQ(titleCaseName("  mary\t ann  "), "Mary Ann");
}

TEST(ArchiveNameTest, NamesWithoutLatinLettersStillTellPatientsApart) {
  // Removing every letter outside a–z would give both the empty key and so one patient.
  EXPECT_NE(nameKey("Иван Петров"), "");
  EXPECT_NE(nameKey("Иван Петров"), nameKey("Анна Смирнова"));
}

TEST(BodyKeyTest, PrintStampsPagesAndSpacingDoNotChangeTheKey) {
  const std::string note =
      "Patient: Liesel Brannock\nSUBJECTIVE: Neck pain 4/10.\nPlan: continue 2x/wk.\n";
  const std::string reprint =
      "Patient:  LIESEL BRANNOCK\nPrinted on 05/02/2026 10:14\n[Duplicate export]\n"
      "subjective - neck pain 4/10\nPage 1 of 1\nPlan: continue 2x/wk\n";
  EXPECT_EQ(bodyKeyOf(note), bodyKeyOf(reprint));
  EXPECT_EQ(bodyKeyOf(note), "patientlieselbrannocksubjectiveneckpain410plancontinue2xwk");
  EXPECT_NE(bodyKeyOf(note), bodyKeyOf("Patient: Liesel Brannock\nNeck pain 5/10.\n"));
  EXPECT_EQ(bodyKeyOf(std::string(5000, 'a')).size(), 2000u);
}

TEST(SameMeasuresTest, ComparesKeyValuePairsInAnyOrder) {
  Measure pain{.key = "pain.current", .value = 4};
  Measure rom{.key = "rom.cervical.rotation.L", .value = 60};
  Measure rom2 = rom;
  rom2.value = 65;
  EXPECT_TRUE(sameMeasures({pain, rom}, {rom, pain}));
  EXPECT_FALSE(sameMeasures({pain, rom}, {pain, rom2}));
  EXPECT_FALSE(sameMeasures({pain}, {pain, rom}));
  EXPECT_FALSE(sameMeasures({}, {}));  // a note without values repeats nothing
}

TEST(ParsePastNoteTest, HeaderFieldsFileNamesAndFallbacks) {
  struct Case {
    const char* path;
    std::string text;
    std::optional<std::string> name;
    std::optional<std::string> dob;
    std::optional<std::string> date;
  };
  const Case cases[] = {
      {"a.txt", "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 2026-03-02\n",
       "Liesel Brannock", "1979-03-14", "2026-03-02"},
      // A patient value that runs on into an identifier without a colon.
      {"b.txt", "Patient: Jane Doe MRN 445210\n", "Jane Doe", std::nullopt, std::nullopt},
      // Without a date of service the first date of the text is taken, here the birth date.
      {"c.txt", "Patient Name: DOE, JANE\nDOB: unknown\nDOB: 1/2/1960\n", "Jane Doe", "1960-01-02",
       "1960-01-02"},
      {"d.txt", "Re: Brannock, Liesel (follow-up)\n", "Brannock", std::nullopt, std::nullopt},
      {"e.txt", "Regarding: mary o'brien; visit 3\n", "Mary O'Brien", std::nullopt, std::nullopt},
      {"notes/Thornbury_Tamsin_2026-04-20.txt", "Neck pain 3/10.\n", "Tamsin Thornbury",
       std::nullopt, "2026-04-20"},
      {"Jane Doe 2026-04-20.txt", "Neck pain 3/10.\n", "Jane Doe", std::nullopt, "2026-04-20"},
      {"C:\\old\\Doe, Jane 2026-04-20.pdf", "x", "Jane Doe", std::nullopt, "2026-04-20"},
      {"brannock-2026_03_09.docx", "no header", std::nullopt, std::nullopt, "2026-03-09"},
      // No date in the name: the first 600 characters of the text are searched.
      {"visit.txt", "Seen today, April 3, 2026.\n", std::nullopt, std::nullopt, "2026-04-03"},
      {"visit.txt", std::string(600, 'x') + " 2026-04-03", std::nullopt, std::nullopt,
       std::nullopt},
      // A date of birth in brackets after the name, with or without a colon.
      {"f.txt", "Patient: Jane Doe (DOB 1990-05-05)\nDate of Service: 2026-04-01\n", "Jane Doe",
       "1990-05-05", "2026-04-01"},
      {"g.txt", "Re: John Smith (DOB: 5/6/1990)\nDate: 2026-04-02\n", "John Smith", "1990-05-06",
       "2026-04-02"},
      {"h.txt", "Patient: Jane Doe (born 05/05/1990)    Date: 2026-04-03\n", "Jane Doe",
       "1990-05-05", "2026-04-03"},
      // Only the first 25 lines are header.
      {"late.txt", std::string(25, '\n') + "Patient: Jane Doe\n", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedNote note = parsePastNote(c.path, c.text);
    EXPECT_EQ(note.patientName, c.name) << c.path;
    EXPECT_EQ(note.dob, c.dob) << c.path;
    EXPECT_EQ(note.date, c.date) << c.path;
    EXPECT_EQ(note.file, c.path);
  }
}

TEST(ParsePastNoteTest, ValuesAndHash) {
  const ParsedNote note =
      parsePastNote("n.txt", "Patient: Jane Doe\nPain 4/10. Pain 6/10 with lifting.\n");
  ASSERT_EQ(note.measures.size(), 2u);  // a key may occur more than once
  EXPECT_EQ(note.hash.size(), 16u);
  EXPECT_EQ(note.hash, parsePastNote("other.txt", note.text).hash);
}

}  // namespace
}  // namespace quillon
