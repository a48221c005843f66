// Template model: the plain layout, dates, headings, and the stored form that templates are
// saved and exported in.
#include "core/format/template.h"

#include "core/common/dates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the keys in the order the object yields them, without sorting. Callers compare the list
// with ElementsAre, which checks order as well as content.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// These values are also what the reader fills in for fields a stored template leaves out, so
// changing a default here changes how older records are read.
TEST(PlainLayout, SectionsHeaderAndDefaults) {
  const Template t = plainLayout();
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.createdAt, "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(t.dateFormat, "MM/DD/YYYY");
  EXPECT_TRUE(t.learnedFrom.empty());
  EXPECT_TRUE(t.occasional.empty());
  EXPECT_TRUE(t.signoff.empty());

  // The order value is the section's place scaled to the range 0 to 1: index divided by 4 for five
  // sections, so Treatment at index 2 gets 0.5. Quarters are exact in binary, which allows plain
  // equality below.
  const struct {
    const char* heading;
    const char* role;
    double order;
    const char* style;
    bool measuresFirst;
  } expected[] = {
      {"Subjective", "subjective", 0, "prose", false},
      {"Objective", "objective", 0.25, "prose", true},
      {"Treatment", "treatment", 0.5, "bullets", false},
      {"Assessment", "assessment", 0.75, "prose", false},
      {"Plan", "plan", 1, "prose", false},
  };
  // The size is asserted first because the loop uses the same index for the expected rows.
  ASSERT_EQ(t.sections.size(), 5u);
  std::vector<std::string> headings;
  for (size_t i = 0; i < t.sections.size(); ++i) {
    const TemplateSection& s = t.sections[i];
    SCOPED_TRACE(s.heading);
    EXPECT_EQ(s.heading, expected[i].heading);
    EXPECT_EQ(s.role, expected[i].role);
    EXPECT_EQ(s.order, expected[i].order);
    EXPECT_EQ(s.style, expected[i].style);
    EXPECT_EQ(s.measuresFirst, expected[i].measuresFirst);
    EXPECT_EQ(s.presence, 1);
    EXPECT_EQ(s.bullet, "-");
    EXPECT_EQ(s.medianWords, 40);
    EXPECT_EQ(s.medianSentences, 3);
    EXPECT_TRUE(s.stock.empty());
    EXPECT_EQ(s.example, "");
    // Headings are rendered with the layout's own style and collected, so they can be checked
    // together after the loop.
    headings.push_back(renderHeading(s, i, t.headingStyle));
  }
  EXPECT_EQ(t.sections[0].key, "subjective");
  EXPECT_THAT(headings,
              ElementsAre("Subjective:", "Objective:", "Treatment:", "Assessment:", "Plan:"));

  ASSERT_EQ(t.header.size(), 1u);
  EXPECT_EQ(t.header[0].kind, HeaderLineKind::kFields);
  EXPECT_EQ(t.header[0].gap, "    ");
  // The values are label, slot, separator and an optional constant. Neither field has a constant
  // in the plain layout.
  EXPECT_EQ(t.header[0].fields,
            (std::vector<HeaderField>{{"Patient", "patient", ": ", std::nullopt},
                                      {"Date of service", "date", ": ", std::nullopt}}));

  EXPECT_TRUE(t.measureStyle.exemplar.empty());
  // Comparing with a default-built style keeps this check in step with the struct's own defaults.
  EXPECT_EQ(t.measureStyle.rom, RomStyle{});
  EXPECT_EQ(t.measureStyle.strength.pattern, "{Side} {muscle} {grade}/5");
  EXPECT_EQ(t.phrasing.patientTerm, "Patient");
  EXPECT_EQ(t.phrasing.opener, "Patient reports");
  EXPECT_TRUE(t.phrasing.denies);
  EXPECT_FALSE(t.phrasing.sideLetters);
  EXPECT_EQ(t.phrasing.expressions, PhrasingExpressions{});
  // The layout carries its own notice that nothing has been learned yet, so a user of the plain
  // layout has one warning from the start.
  EXPECT_THAT(t.warnings, ElementsAre("This is the plain layout Quillon uses until you upload "
                                      "three of your own notes."));
}

// An unknown or empty format name is not an error: it gives the same result as MM/DD/YYYY.
TEST(FormatDate, SixFormats) {
  // The early date has a one-digit month and day, so it shows which formats pad with zeros. The
  // late date has a two-digit day that must stay whole.
  const struct {
    const char* format;
    const char* late;   // 2026-09-21
    const char* early;  // 2026-03-05
  } cases[] = {
      {"MM/DD/YYYY", "09/21/2026", "03/05/2026"},
      {"M/D/YYYY", "9/21/2026", "3/5/2026"},
      {"M/D/YY", "9/21/26", "3/5/26"},
      {"YYYY-MM-DD", "2026-09-21", "2026-03-05"},
      {"Month D, YYYY", "September 21, 2026", "March 5, 2026"},
      {"Mon D, YYYY", "Sep 21, 2026", "Mar 5, 2026"},
      {"DD.MM.YYYY", "09/21/2026", "03/05/2026"},  // unknown names fall back
      {"", "09/21/2026", "03/05/2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDate("2026-09-21", c.format), c.late) << c.format;
    EXPECT_EQ(formatDate("2026-03-05", c.format), c.early) << c.format;
  }
  // A timestamp is read as its UTC calendar date, even just before midnight.
  EXPECT_EQ(formatDate("2026-09-21T23:59:00.000Z", "Mon D, YYYY"), "Sep 21, 2026");
  // December is the last entry a month-name lookup can reach, so an index that is off by one shows
  // here.
  EXPECT_EQ(formatDate("2027-12-31", "Month D, YYYY"), "December 31, 2027");
  // The short year keeps its zero while month and day lose theirs.
  EXPECT_EQ(formatDate("2007-01-09", "M/D/YY"), "1/9/07");
}

TEST(FormatDate, TextThatIsNotADateIsKept) {
  // Input that cannot be read comes back unchanged, so a badly written date still reaches the
  // note. The cases cover missing zero padding, another field order, and month or day numbers
  // outside the calendar, such as month 13 and day 00.
  for (const char* text : {"", "2026", "2026-9-21", "21/09/2026", "2026-13-01", "2026-00-10",
                           "2026-09-00", "not a date at all"}) {
    EXPECT_EQ(formatDate(text, "Month D, YYYY"), text);
  }
}

// The number comes from the index passed in, which starts at 0, and not from anything stored in
// the section.
TEST(RenderHeading, NumberingCaseColonAndMarkdown) {
  using N = HeadingNumbering;
  using C = HeadingCase;
  // The style values are numbering, case, colon, inline and markdown. Index 3 with Roman numbering
  // gives "IV.", and the markdown flag puts "## " in front of it. Letters run from A to Z for
  // indexes 0 to 25, so 26 starts over with "AA". Upper-casing must know Unicode, because "ß"
  // becomes two letters, "SS".
  const struct {
    const char* heading;
    size_t index;
    HeadingStyle style;
    const char* expected;
  } cases[] = {
      {"Reason for visit", 0, {N::kArabicDot, C::kUpper, true, false, false}, "1. REASON FOR VISIT:"},
      {"Reason for visit", 3, {N::kRoman, C::kTitle, true, false, true}, "## IV. Reason for visit:"},
      {"Plan", 1, {N::kArabicParen, C::kSentence, false, false, false}, "2) Plan"},
      {"Plan", 2, {N::kLetter, C::kTitle, false, true, false}, "C. Plan"},
      {"Plan", 26, {N::kLetter, C::kTitle, false, false, false}, "AA. Plan"},
      {"History", 8, {N::kRoman, C::kUpper, false, false, false}, "IX. HISTORY"},
      {"Évaluation straße", 0, {N::kNone, C::kUpper, true, false, false}, "ÉVALUATION STRASSE:"},
      {"Objective", 0, {N::kNone, C::kTitle, false, false, true}, "## Objective"},
  };
  for (const auto& c : cases) {
    // Only the heading is set, since rendering here needs nothing else from the section.
    TemplateSection section;
    section.heading = c.heading;
    EXPECT_EQ(renderHeading(section, c.index, c.style), c.expected) << c.expected;
  }
}

// The numeral is built by taking the largest value that still fits. Without symbols for 50 and
// 100, 40 becomes four tens, "XXXX", and 49 becomes "XXXX" plus "IX". Zero takes nothing and gives
// an empty text.
TEST(RomanNumeral, GreedyWithoutLOrC) {
  const std::pair<int, const char*> cases[] = {{1, "I"},      {4, "IV"},   {9, "IX"},
                                               {14, "XIV"},   {19, "XIX"}, {40, "XXXX"},
                                               {49, "XXXXIX"}, {0, ""}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(romanNumeral(n), expected) << n;
}

// A template with every field away from its default, so a dropped or misnamed field shows.
Template richTemplate() {
  // Starting from the plain layout keeps its five sections and its header line, and the code below
  // adds to them or overrides them.
  Template t = plainLayout();
  t.createdAt = "2026-09-21T10:11:12.345Z";
  t.learnedFrom = {{"note-1.pdf", 412, 6}, {"note 2.docx", 388, 5}};
  t.headingStyle = {HeadingNumbering::kArabicParen, HeadingCase::kUpper, false, true, true};
  TemplateSection complaint;
  complaint.key = "reason for visit";
  complaint.heading = "REASON FOR VISIT";
  complaint.role = "complaint";
  complaint.order = 0.125;
  complaint.presence = 0.667;
  complaint.style = "bullets";
  // A bullet outside ASCII, together with the line break in the example below, makes the round
  // trip cover multi-byte text and escaping.
  complaint.bullet = "•";
  complaint.medianWords = 17;
  complaint.medianSentences = 2;
  complaint.measuresFirst = true;
  // The values are text, slots, count, anchors and always. The first text has one placeholder,
  // {n}, and so one slot, while the second has none.
  complaint.stock = {{"Pt tolerated tx well, {n} min", 1, 3, {"toler", "well"}, true},
                     {"No adverse reaction", 0, 2, {"adver", "react"}, false}};
  complaint.example = "• Neck pain\n• Headaches";
  // The new section goes to the front, so sections[0] in the tests below is this one and the plain
  // sections move up by one.
  t.sections.insert(t.sections.begin(), complaint);
  t.occasional = {{"Imaging", "objective"}};
  HeaderLine clinic;
  clinic.kind = HeaderLineKind::kStatic;
  clinic.text = "Harbour Spine Clinic";
  // The clinic line must also go in at the front. back() on the next line then still means the
  // plain layout's fields line, which is the one that should get the provider.
  t.header.insert(t.header.begin(), clinic);
  t.header.back().fields.push_back({"Provider", "provider", ": ", "Dr. A. Vale, DC"});
  t.signoff = {"Electronically signed {date}", "A. Vale, DC"};
  t.dateFormat = "Mon D, YYYY";
  t.measureStyle.rom.motionForm = RomMotionForm::kAbbr;
  t.measureStyle.rom.motionAbbr = {{"flexion", "flex"}};
  t.measureStyle.exemplar = {{"pain", "Pain: {v}/10"}, {"painq", "{q} {v}/10"}};
  t.measureStyle.home = {{"bp", "vitals"}};
  t.measureStyle.layout = {{"vitals", "inline"}};
  t.measureStyle.inlineJoin = {{"vitals", " | "}};
  t.measureStyle.evidence = {{"pain", {"Pain: {v}/10"}}, {"rom", {"C-flex: 40 deg"}}};
  t.phrasing.patientTerm = "Pt";
  t.phrasing.opener = "Pt reports";
  t.phrasing.denies = false;
  t.phrasing.abbreviations = {{"home exercise program", "HEP"}, {"weeks", "wks"}};
  // Only two of the expressions are set. The others stay empty so the stored form can show that
  // unset ones are left out.
  t.phrasing.expressions.freq = "{n}x/wk";
  t.phrasing.expressions.setsReps = "{s}x{r}";
  t.phrasing.sideLetters = true;
  t.phrasing.slashPairs = {"sprain/strain"};
  t.phrasing.hyphenated = {"Follow-up"};
  t.warnings = {"Only two notes had a Plan heading."};
  return t;
}

// Two checks work together: equal structs show that no field was lost or changed, and equal text
// after a second write shows that saving a loaded template does not alter the record.
TEST(TemplateJson, RoundTripIsExactAndStable) {
  for (const Template& t : {plainLayout(), richTemplate()}) {
    const std::string text = toJson(templateToJson(t));
    const Result<Template> back = parseTemplate(text);
    // The value may be read only on success, so a parse failure ends the test here and prints the
    // parser's message.
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back.value(), t);
    EXPECT_EQ(toJson(templateToJson(back.value())), text);
  }
}

// Saved and exported templates depend on these names, so renaming a key breaks records that
// already exist. The key order is checked too, which keeps the written text stable.
TEST(TemplateJson, StoredFieldNamesAndOrder) {
  const Json json = templateToJson(richTemplate());
  EXPECT_THAT(keysOf(json),
              ElementsAre("version", "createdAt", "learnedFrom", "headingStyle", "sections",
                          "occasional", "header", "signoff", "dateFormat", "measureStyle",
                          "phrasing", "warnings"));
  EXPECT_THAT(keysOf(json["learnedFrom"][0]), ElementsAre("name", "words", "sections"));
  EXPECT_THAT(keysOf(json["headingStyle"]),
              ElementsAre("numbering", "case", "colon", "inline", "markdown"));
  EXPECT_THAT(keysOf(json["sections"][0]),
              ElementsAre("key", "heading", "role", "order", "presence", "style", "bullet",
                          "medianWords", "medianSentences", "measuresFirst", "stock", "example"));
  EXPECT_THAT(keysOf(json["sections"][0]["stock"][0]),
              ElementsAre("text", "slots", "count", "anchors", "always"));
  // A static line stores only its kind and text. The gap and the field list belong to the other
  // kind and are not written.
  EXPECT_EQ(toJson(json["header"][0]), R"({"kind":"static","text":"Harbour Spine Clinic"})");
  // "constant" appears only for the provider, the one field that has a fixed value. For the others
  // the key is left out, not written as null.
  EXPECT_EQ(toJson(json["header"][1]),
            R"({"kind":"fields","gap":"    ","fields":[)"
            R"({"label":"Patient","slot":"patient","sep":": "},)"
            R"({"label":"Date of service","slot":"date","sep":": "},)"
            R"({"label":"Provider","slot":"provider","sep":": ","constant":"Dr. A. Vale, DC"}]})");
  EXPECT_THAT(keysOf(json["phrasing"]),
              ElementsAre("patientTerm", "opener", "denies", "abbreviations", "expressions",
                          "sideLetters", "slashPairs", "hyphenated"));
  // Abbreviations are stored as a list of pairs and not as an object, so their sequence is part of
  // the record.
  EXPECT_EQ(toJson(json["phrasing"]["abbreviations"]),
            R"([["home exercise program","HEP"],["weeks","wks"]])");
  EXPECT_EQ(toJson(json["phrasing"]["expressions"]), R"({"freq":"{n}x/wk","setsReps":"{s}x{r}"})");
  // Both fractions are exact in binary, so they must be written without extra digits.
  EXPECT_EQ(toJson(json["sections"][0]["order"]), "0.125");
  EXPECT_EQ(toJson(templateToJson(plainLayout())["sections"][2]["order"]), "0.5");
}

// Filling in works at each level: a phrasing object that gives only some fields keeps the plain
// values for the rest. Unknown fields such as "futureField" are skipped, so a record with
// additional data still loads.
TEST(TemplateJson, MissingOptionalFieldsTakeThePlainLayoutsValues) {
  const Result<Template> read = parseTemplate(
      R"({"sections": [{"key": "hpi", "heading": "HPI", "role": "subjective"},
                       {"heading": "Exam"}],
          "dateFormat": "M/D/YY", "futureField": {"anything": [1, 2]},
          "measureStyle": {"exemplar": {"hr": "Pulse {v}"}},
          "phrasing": {"patientTerm": "Client", "expressions": {"perDay": "{n}x/day"}}})");
  ASSERT_TRUE(read.ok()) << read.error().message;
  const Template& t = read.value();
  const Template plain = plainLayout();
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.createdAt, plain.createdAt);
  EXPECT_EQ(t.headingStyle, plain.headingStyle);
  EXPECT_EQ(t.header, plain.header);
  EXPECT_EQ(t.dateFormat, "M/D/YY");
  // Warnings are the exception to the plain values. The plain layout's notice would be untrue for
  // a stored template, so a missing list stays empty.
  EXPECT_TRUE(t.warnings.empty());
  ASSERT_EQ(t.sections.size(), 2u);
  EXPECT_EQ(t.sections[0].key, "hpi");
  EXPECT_EQ(t.sections[0].style, "prose");
  EXPECT_EQ(t.sections[0].presence, 1);
  // Without a key, the heading serves as the key exactly as written, capital letter included. A
  // missing role becomes "other".
  EXPECT_EQ(t.sections[1].key, "Exam");
  EXPECT_EQ(t.sections[1].role, "other");
  EXPECT_EQ(t.measureStyle.rom, RomStyle{});
  EXPECT_THAT(t.measureStyle.exemplar, ElementsAre(std::pair<std::string, std::string>(
                                           "hr", "Pulse {v}")));
  EXPECT_EQ(t.phrasing.patientTerm, "Client");
  // The opener keeps its plain wording even though the record changes the patient term to
  // "Client", because neither is derived from the other.
  EXPECT_EQ(t.phrasing.opener, "Patient reports");
  EXPECT_EQ(t.phrasing.expressions.perDay, "{n}x/day");
  EXPECT_FALSE(t.phrasing.expressions.freq.has_value());
}

// The message gives the full path from the root, with list indexes starting at 0, so the faulty
// value can be found in a long record. Where a field takes one of a few names, the message lists
// them.
TEST(TemplateJson, MalformedRecordsAreErrorsNamingTheField) {
  // For a repeated key the error points at the second section, index 1, because the first use was
  // still valid when it was read.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"("a template")", "template must be an object"},
      {R"({})", "template.sections must hold at least one section"},
      {R"({"sections": []})", "template.sections must hold at least one section"},
      {R"({"sections": {"key": "plan"}})", "template.sections must be a list"},
      {R"({"sections": [7]})", "template.sections[0] must be an object"},
      {R"({"sections": [{"key": "plan", "order": "last"}]})",
       "template.sections[0].order must be a number"},
      {R"({"sections": [{"key": "plan", "role": "billing"}]})",
       R"(template.sections[0].role "billing" is not a section role)"},
      {R"({"sections": [{"key": "plan"}, {"key": "plan"}]})",
       R"(template.sections[1].key "plan" is used by another section)"},
      {R"({"sections": [{"role": "plan"}]})", "template.sections[0] needs a key or a heading"},
      {R"({"sections": [{"key": "a", "medianWords": 4.5}]})",
       "template.sections[0].medianWords must be a whole number"},
      {R"({"sections": [{"key": "a", "stock": [{"text": "x", "anchors": "x"}]}]})",
       "template.sections[0].stock[0].anchors must be a list of texts"},
      {R"({"sections": [{"key": "a"}], "headingStyle": {"colon": "yes"}})",
       "template.headingStyle.colon must be true or false"},
      {R"({"sections": [{"key": "a"}], "header": [{"kind": "banner"}]})",
       R"(template.header[0].kind must be "static" or "fields")"},
      {R"({"sections": [{"key": "a"}], "header": [{"kind": "fields", "fields": [{"label": 1}]}]})",
       "template.header[0].fields[0].label must be text"},
      {R"({"sections": [{"key": "a"}], "headingStyle": {"numbering": "arabic"}})",
       R"(template.headingStyle.numbering must be "none", "arabic-dot", "arabic-paren", "roman" or "letter")"},
      {R"({"sections": [{"key": "a"}], "headingStyle": {"case": 1}})",
       "template.headingStyle.case must be text"},
      {R"({"sections": [{"key": "a"}], "measureStyle": {"rom": {"sep": 5}}})",
       "template.measureStyle.rom.sep must be text"},
      {R"({"sections": [{"key": "a"}], "measureStyle": {"rom": {"sideForm": "parens"}}})",
       R"(template.measureStyle.rom.sideForm must be "word", "letter", "paren-letter" or "paren-word")"},
      {R"({"sections": [{"key": "a"}], "phrasing": {"abbreviations": [["weeks"]]}})",
       "template.phrasing.abbreviations must be a list of [long form, short form] pairs"},
      {R"({"sections": [{"key": "a"}], "signoff": "Signed"})",
       "template.signoff must be a list of texts"},
  };
  for (const auto& c : cases) {
    const Result<Template> read = parseTemplate(c.json);
    // The error may be read only when parsing failed, so an accepted record ends the test here.
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().code, ErrorCode::kInvalidArgument);
    EXPECT_EQ(read.error().message, c.message) << c.json;
  }
  // Text that is not complete JSON, or is empty, must fail too, but only the failure is checked
  // here and not the wording.
  EXPECT_FALSE(parseTemplate(R"({"sections": [)").ok());
  EXPECT_FALSE(parseTemplate("").ok());
}

}  // namespace
namespace {

// Month comes first in slash and dash dates unless a four-digit year leads. Surrounding spaces, a
// dot after a short month and a missing comma are accepted.
TEST(ReadTypedDate, EveryWrittenFormatReadsBackAndNothingElse) {
  // Two-digit years are resolved against today's date, so the test works out its own year instead
  // of fixing one that would grow stale.
  const std::string thisYear = todayDate().substr(0, 4);
  // If this year were 2031, last year would be 2030 and substr(2) would leave "30". The row
  // "1/2/30" must then read as 2030-01-02, because that date is already past and needs no step
  // back to the 1900s.
  const std::string lastYearTwoDigits =
      std::to_string(std::stoi(thisYear) - 1).substr(2);
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  // Numbers in range are not enough: 2/30/2024 is refused because February 2024 has 29 days.
  // "Smarch" is refused because a month name must match as a whole and not only at its end.
  const std::vector<Case> cases = {
      {"1979-03-14", "1979-03-14"},
      {" 03/14/1979 ", "1979-03-14"},
      {"3/14/1979", "1979-03-14"},
      {"3-14-1979", "1979-03-14"},
      {"3/14/79", "1979-03-14"},  // "2079" would lie ahead
      {"1/2/" + lastYearTwoDigits, std::to_string(std::stoi(thisYear) - 1) + "-01-02"},
      {"March 14, 1979", "1979-03-14"},
      {"Mar 14 1979", "1979-03-14"},
      {"sept. 5, 2025", "2025-09-05"},
      {"14/03/1979", std::nullopt},  // day first: no month 14
      {"2/30/2024", std::nullopt},
      {"Smarch 14, 1979", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // The comparison is between optionals, so unreadable text must give nullopt. This differs from
  // formatDate, which hands such text back.
  for (const Case& c : cases) EXPECT_EQ(readTypedDate(c.text), c.date) << c.text;
  // What formatDate writes in any format reads back as the same date.
  for (const char* format : {"MM/DD/YYYY", "M/D/YYYY", "YYYY-MM-DD", "Month D, YYYY", "Mon D, YYYY"})
    EXPECT_EQ(readTypedDate(formatDate("1988-07-22", format)), "1988-07-22") << format;
}

}  // namespace
}  // namespace quillon
