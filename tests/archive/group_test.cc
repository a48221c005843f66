// Grouping parsed notes by patient, matching existing patients and recognising duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/archive/archive.h"

namespace quillon {
namespace {

ParsedNote note(const std::string& file, const std::string& text) {
  return parsePastNote(file, text);
}

std::vector<std::string> files(const std::vector<ParsedNote>& notes) {
  std::vector<std::string> out;
  for (const ParsedNote& n : notes) out.push_back(n.file);
  return out;
}

TEST(GroupPastNotesTest, GroupsByNameInDateOrderAndSortsGroupsByName) {
  const std::vector<ParsedNote> notes = {
      note("z2.txt", "Patient: Zed Young\nDate: 2026-02-01\nPain 3/10."),
      note("b2.txt", "Patient: Brannock, Liesel\nDate: 2026-03-09\nPain 5/10."),
      note("b1.txt", "Patient: LIESEL BRANNOCK\nDate: 2026-03-02\nPain 6/10."),
      note("e1.txt", "Patient: Élise Abbott\nDate: 2026-03-02\nPain 2/10."),
      note("x.txt", "Pain 2/10 without a name."),
      note("u.txt", "Patient: Zed Young\nPain 1/10 no date."),
  };
  const ArchiveGrouping grouping = groupPastNotes(notes, {}, {});
  ASSERT_EQ(grouping.groups.size(), 3u);
  EXPECT_EQ(grouping.groups[0].name, "Élise Abbott");  // accents do not push a name last
  EXPECT_EQ(grouping.groups[1].name, "Liesel Brannock");
  EXPECT_EQ(grouping.groups[1].key, "brannock|liesel|");
  EXPECT_EQ(files(grouping.groups[1].notes), (std::vector<std::string>{"b1.txt", "b2.txt"}));
  const ImportGroup& zed = grouping.groups[2];
  // The undated note sorts first and is listed as undated.
  EXPECT_EQ(files(zed.notes), (std::vector<std::string>{"u.txt", "z2.txt"}));
  EXPECT_EQ(zed.undated, (std::vector<std::string>{"u.txt"}));
  EXPECT_EQ(files(grouping.unmatched), (std::vector<std::string>{"x.txt"}));
}

TEST(GroupPastNotesTest, DateOfBirthFromALaterNoteAndSeparateNamesakes) {
  const std::vector<ParsedNote> notes = {
      note("1.txt", "Patient: Jane Doe\nDate: 2026-01-01\nPain 3/10."),
      note("2.txt", "Patient: Jane Doe    DOB: 1980-05-05\nDate: 2026-01-08\nPain 4/10."),
      note("3.txt", "Patient: Jane Doe    DOB: 1980-05-05\nDate: 2026-01-15\nPain 5/10."),
      // Same name, another date of birth: another person.
      note("4.txt", "Patient: Jane Doe    DOB: 1991-09-09\nDate: 2026-01-20\nPain 6/10."),
  };
  // With one Jane Doe, the note without a date of birth is hers, in date order.
  const ArchiveGrouping one = groupPastNotes({notes[0], notes[1], notes[2]}, {}, {});
  ASSERT_EQ(one.groups.size(), 1u);
  EXPECT_EQ(one.groups[0].dob, "1980-05-05");
  EXPECT_EQ(files(one.groups[0].notes), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
  EXPECT_TRUE(one.groups[0].sameName.empty());

  // With two, it could be either: it is held apart, naming both, and matched to neither.
  const ArchiveGrouping grouping = groupPastNotes(notes, {}, {});
  ASSERT_EQ(grouping.groups.size(), 3u);
  EXPECT_EQ(grouping.groups[0].dob, "1980-05-05");
  EXPECT_EQ(files(grouping.groups[0].notes), (std::vector<std::string>{"2.txt", "3.txt"}));
  EXPECT_EQ(grouping.groups[1].dob, "1991-09-09");
  EXPECT_EQ(files(grouping.groups[1].notes), (std::vector<std::string>{"4.txt"}));
  const ImportGroup& asked = grouping.groups[2];
  EXPECT_EQ(asked.key, "doe|jane|?");
  EXPECT_EQ(asked.dob, std::nullopt);
  EXPECT_EQ(files(asked.notes), (std::vector<std::string>{"1.txt"}));
  EXPECT_EQ(asked.sameName, (std::vector<SameNamePatient>{{"1980-05-05", std::nullopt},
                                                          {"1991-09-09", std::nullopt}}));
  EXPECT_TRUE(needsChoice(asked));
  EXPECT_FALSE(needsChoice(grouping.groups[0]));
}

TEST(GroupPastNotesTest, ANoteWithoutDateOfBirthIsAskedAboutWhenNamesakesAreInQuillon) {
  const Patient older{.id = "p_a", .name = "John Smith", .dob = "1960-01-02"};
  const Patient younger{.id = "p_b", .name = "Smith, John", .dob = "1985-04-05"};
  const ParsedNote undated = note("c.txt", "Patient: John Smith\nDate: 2026-03-03\nPain 3/10.");
  struct Case {
    const char* what;
    std::vector<Patient> patients;
    std::vector<ParsedNote> notes;
    std::vector<SameNamePatient> expected;  // empty: filed without asking
  };
  const std::vector<Case> cases = {
      {"one namesake in Quillon", {older}, {undated}, {}},
      {"two namesakes in Quillon", {older, younger}, {undated},
       {{"1960-01-02", "p_a"}, {"1985-04-05", "p_b"}}},
      {"one in Quillon, another in the archive", {older},
       {undated, note("b.txt", "Patient: John Smith  DOB: 04/05/1985\nDate: 2026-03-02")},
       {{"1985-04-05", std::nullopt}, {"1960-01-02", "p_a"}}},
      {"the archive's note of the one in Quillon", {older},
       {undated, note("a.txt", "Patient: John Smith  DOB: 01/02/1960\nDate: 2026-03-01")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveGrouping grouping = groupPastNotes(c.notes, c.patients, {});
    const auto it = std::find_if(grouping.groups.begin(), grouping.groups.end(), [](const ImportGroup& g) {
      return std::any_of(g.notes.begin(), g.notes.end(), [](const ParsedNote& n) { return n.file == "c.txt"; });
    });
    ASSERT_NE(it, grouping.groups.end());
    EXPECT_EQ(it->sameName, c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(it->matchId, std::nullopt);
      EXPECT_EQ(files(it->notes), (std::vector<std::string>{"c.txt"}));
    } else {
      EXPECT_EQ(it->matchId, "p_a");
    }
  }
}

TEST(GroupPastNotesTest, MatchesExistingPatients) {
  Patient withDob{.id = "p_a", .name = "Jane Doe", .dob = "1980-05-05"};
  Patient withoutDob{.id = "p_b", .name = "John Smith"};
  Patient otherDob{.id = "p_c", .name = "Mary Major", .dob = "1970-01-01"};
  const std::vector<ParsedNote> notes = {
      note("a.txt", "Patient: Doe, Jane    DOB: 05/05/1980\nDate: 2026-01-01"),
      note("b.txt", "Patient: JOHN SMITH    DOB: 1960-01-01\nDate: 2026-01-01"),
      note("c.txt", "Patient: Mary Major    DOB: 1999-01-01\nDate: 2026-01-01"),
  };
  const ArchiveGrouping grouping = groupPastNotes(notes, {withDob, withoutDob, otherDob}, {});
  ASSERT_EQ(grouping.groups.size(), 3u);
  EXPECT_EQ(grouping.groups[0].matchId, "p_a");
  EXPECT_EQ(grouping.groups[0].matchReason, "Same name and date of birth");
  EXPECT_EQ(grouping.groups[1].matchId, "p_b");
  EXPECT_EQ(grouping.groups[1].matchReason, "Same name");
  EXPECT_EQ(grouping.groups[2].name, "Mary Major");  // another date of birth: no match
  EXPECT_EQ(grouping.groups[2].matchId, std::nullopt);
  EXPECT_EQ(grouping.groups[2].matchReason, std::nullopt);
}

TEST(GroupPastNotesTest, Duplicates) {
  const std::string header = "Patient: Liesel Brannock\nDate of Service: 2026-03-02\n";
  const std::vector<ParsedNote> notes = {
      note("visit.txt", header + "Neck pain 4/10. Cervical rotation L 60 deg."),
      // A reprint: print stamp line and different spacing only.
      note("reprint.txt",
           header + "Printed on 04/01/2026\nNeck  pain 4/10.  Cervical rotation L 60 deg."),
      // Same day, same values, other wording.
      note("rewrite.txt", header + "Pain today 4/10; cervical rotation L 60 deg noted."),
      // Same day, one value different: a note of its own.
      note("other.txt", header + "Pain today 5/10; cervical rotation L 60 deg noted."),
  };
  const ArchiveGrouping grouping = groupPastNotes(notes, {}, {});
  ASSERT_EQ(grouping.groups.size(), 1u);
  const ImportGroup& group = grouping.groups[0];
  // Only the reprint is merged. Same day in other words, whatever the values, may be one visit
  // written twice or two visits: both are kept, and the pair is put to the user.
  EXPECT_EQ(files(group.notes), (std::vector<std::string>{"visit.txt", "rewrite.txt", "other.txt"}));
  EXPECT_EQ(group.duplicates, (std::vector<DuplicateNote>{{"reprint.txt", "visit.txt"}}));
  EXPECT_EQ(group.possibleRepeats, (std::vector<PossibleRepeat>{{"rewrite.txt", "visit.txt"},
                                                                {"other.txt", "visit.txt"}}));

  // Without a date of service, equal values alone do not make two notes one.
  const ArchiveGrouping undated =
      groupPastNotes({note("u1.txt", "Patient: Jane Doe\nNeck pain 4/10."),
                      note("u2.txt", "Patient: Jane Doe\nPain today 4/10, no change.")},
                     {}, {});
  EXPECT_EQ(files(undated.groups.at(0).notes), (std::vector<std::string>{"u1.txt", "u2.txt"}));
  EXPECT_TRUE(undated.groups[0].duplicates.empty());
  EXPECT_TRUE(undated.groups[0].possibleRepeats.empty());

  // Picking the same files again after they were imported: every note repeats one in Quillon.
  std::set<std::string, std::less<>> imported;
  for (const ParsedNote& n : group.notes) imported.insert(n.hash);
  const ArchiveGrouping again = groupPastNotes(notes, {}, imported);
  ASSERT_EQ(again.groups.size(), 1u);
  EXPECT_TRUE(again.groups[0].notes.empty());
  EXPECT_TRUE(again.groups[0].possibleRepeats.empty());
  EXPECT_EQ(again.groups[0].duplicates,
            (std::vector<DuplicateNote>{{"visit.txt", std::string(kAlreadyInQuillon)},
                                        {"reprint.txt", std::string(kAlreadyInQuillon)},
                                        {"rewrite.txt", std::string(kAlreadyInQuillon)},
                                        {"other.txt", std::string(kAlreadyInQuillon)}}));
}

}  // namespace
}  // namespace quillon
