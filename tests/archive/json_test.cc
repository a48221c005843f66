// Parsed notes and import groups coming back over the bridge: read whole, or refused with the
// path of the first field of the wrong type.
#include <gtest/gtest.h>

#include <string>

#include "core/archive/archive.h"

namespace quillon {
namespace {

// Each case holds one wrong field, and its message is the path from the root, "note" or "group",
// with list positions counted from 0. In {"notes":[{"file":"a.txt"},"b.txt"]} the first element is
// a valid note and the second is text, so the path ends at group.notes[1].
TEST(ArchiveJsonTest, AFieldOfTheWrongTypeIsRefusedWithItsPath) {
  struct Case {
    bool group;  // read as an import group, else as a parsed note
    const char* json;
    const char* message;
  };
  // A bad element of notes, measures or duplicates is named by its index, but a bad element of
  // undated is reported against the whole list.
  const Case cases[] = {
      {false, R"(["a.txt"])", "note must be an object"},
      {false, R"({"file":3})", "note.file must be text"},
      {false, R"({"patientName":["Jane"]})", "note.patientName must be text"},
      {false, R"({"date":20260302})", "note.date must be text"},
      {false, R"({"measures":"Pain 6/10"})", "note.measures must be a list of objects"},
      {false, R"({"measures":[{"kind":"pain","value":"six"}]})",
       "note.measures[0].value must be a number"},
      {false, R"({"hash":false})", "note.hash must be text"},
      {true, R"(7)", "group must be an object"},
      {true, R"({"name":{"first":"Jane"}})", "group.name must be text"},
      {true, R"({"notes":[{"file":"a.txt"},"b.txt"]})", "group.notes[1] must be an object"},
      {true, R"({"notes":[{"measures":[{},{"start":-1}]}]})",
       "group.notes[0].measures[1].start must be a whole number of 0 or more"},
      {true, R"({"duplicates":[{"file":"b.txt","of":1}]})", "group.duplicates[0].of must be text"},
      {true, R"({"undated":["a.txt",2]})", "group.undated must be a list of texts"},
      {true, R"({"matchId":12})", "group.matchId must be text"},
  };
  for (const Case& c : cases) {
    const Json json = Json::parse(c.json);
    // The error is copied out because the result it comes from is a temporary that ends with this
    // statement.
    const Error error =
        c.group ? importGroupFromJson(json).error() : parsedNoteFromJson(json).error();
    EXPECT_EQ(error.code, ErrorCode::kInvalidArgument) << c.json;
    EXPECT_EQ(error.message, c.message) << c.json;
  }
}

TEST(ArchiveJsonTest, GroupsReadBackAsWrittenAndMissingFieldsStayEmpty) {
  const std::string text =
      "Patient: Liesel Brannock\nDOB: 1980-04-05\nDate: 2026-03-02\nPain 6/10. BP 128/84.";
  ImportGroup group;
  group.key = "liesel brannock|1980-04-05";
  group.name = "Liesel Brannock";
  group.dob = "1980-04-05";
  group.notes = {parsePastNote("b1.txt", text)};
  // One entry names another file and the other holds the fixed marker, so both kinds of value pass
  // through the same text field.
  group.duplicates = {{"b2.txt", "b1.txt"}, {"b3.txt", std::string(kAlreadyInQuillon)}};
  group.undated = {"u.txt"};
  group.matchReason = "Same name";
  // Without a parsed measure the round trip below would pass without ever reading one back.
  ASSERT_FALSE(group.notes[0].measures.empty());

  const Json json = importGroupToJson(group);
  const Result<ImportGroup> back = importGroupFromJson(json);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, group);
  // Writing the group a second time also catches a difference in the JSON that comparing the two
  // groups would not show.
  EXPECT_EQ(toJson(importGroupToJson(*back)), toJson(json));

  // null is how the bridge writes an absent optional, and what a client may leave out.
  const Result<ParsedNote> sparse =
      parsedNoteFromJson(Json::parse(R"({"file":"a.txt","dob":null,"extra":1})"));
  // The unknown key "extra" must be passed over, not refused.
  ASSERT_TRUE(sparse.ok()) << sparse.error().message;
  EXPECT_EQ(sparse->file, "a.txt");
  EXPECT_FALSE(sparse->dob.has_value());
  EXPECT_TRUE(sparse->measures.empty());
}

}  // namespace
}  // namespace quillon
