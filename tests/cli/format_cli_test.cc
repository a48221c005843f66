// quillon plain-template and render-measure, run as a script would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/common/json.h"
#include "core/format/template.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using ::testing::StartsWith;
using cli_test::runQuillon;

// Runs plain-template and render-measure as separate processes and checks what they print. The
// plain layout is compared with the library's own serialiser and then parsed back, while rendered
// measures are compared with literal text. For render-measure the JSON request is the second
// argument of runQuillon. Good requests exit with 0, and refused ones exit with 2, print nothing
// on standard output and explain themselves on standard error.
TEST(PlainTemplateCommand, PrintsThePlainLayoutAsStoredJson) {
  const auto run = runQuillon({"plain-template"});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.out, toJson(templateToJson(plainLayout())) + "\n");
  // The comparison above fixes the exact bytes; parsing them back also shows that the printed form
  // loses nothing the equality operator compares.
  const Result<Template> back = parseTemplate(run.out);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), plainLayout());
}

// In the rom case each style key shapes one piece: "C" from the letter form, "-" as joiner, "rot"
// as the abbreviation, "(L)" after the motion, then ": " and " deg", giving "C-rot (L): 60 deg". A
// null style gives the default form. In the strength case the measure has no side, so "({S})"
// vanishes with its brackets and leaves "Grip : 4+/5", which shows the grade and not the value
// 4.3.
TEST(RenderMeasureCommand, RendersInTheGivenOrDefaultStyle) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({"measure": {"kind": "pain", "value": 8, "unit": "/10", "qualifier": "worst"}})",
       "Worst pain 8/10\n"},
      {R"({"measure": {"kind": "rom", "value": 60, "region": "cervical", "motion": "rotation",
                       "side": "L"},
           "style": {"rom": {"regionForm": "letter", "joiner": "-", "motionForm": "abbr",
                             "sidePos": "after-motion", "sideForm": "paren-letter",
                             "sep": ": ", "unit": " deg"}}})",
       "C-rot (L): 60 deg\n"},
      {R"({"measure": {"kind": "bp", "value": 128, "value2": 82}, "style": null})",
       "BP 128/82 mmHg\n"},
      // A whole template's measure style may be given instead.
      {R"({"measure": {"kind": "strength", "value": 4.3, "grade": "4+", "muscle": "grip"},
           "template": {"sections": [{"key": "plan"}],
                        "measureStyle": {"strength": {"pattern": "{Muscle} ({S}): {grade}/5"}}}})",
       "Grip : 4+/5\n"},
  };
  for (const auto& c : cases) {
    const auto run = runQuillon({"render-measure"}, c.input);
    EXPECT_TRUE(run.exitedWith(0)) << c.input << "\n" << run.err;
    EXPECT_EQ(run.out, c.expected) << c.input;
  }
}

// Two of the style and template cases send a valid heart rate with a fault elsewhere in the
// request, such as a numeric rom separator. They are still refused, so a style is checked as a
// whole and not just for the kind being rendered.
TEST(RenderMeasureCommand, MalformedInputIsOneErrorLineAndExitCodeTwo) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"", "the input is not JSON"},
      {R"({"measure": )", "the input is not JSON"},
      {R"([1])", "the input must be an object"},
      {R"({"style": {}})", "the input needs a \"measure\" object"},
      {R"({"measure": {"kind": "hr", "value": 70}, "style": {"rom": {"sep": 5}}})",
       "malformed style: measureStyle.rom.sep must be text"},
      {R"({"measure": {"kind": "hr", "value": 70}, "style": "compact"})",
       "malformed style: measureStyle must be an object"},
      {R"({"measure": {"kind": "hr", "value": 70}, "template": {"sections": []}})",
       "malformed template: template.sections must hold at least one section"},
  };
  for (const auto& c : cases) {
    const auto run = runQuillon({"render-measure"}, c.input);
    EXPECT_TRUE(run.exitedWith(2)) << c.input;
    EXPECT_EQ(run.out, "") << c.input;
    // Only the start of the message is fixed, which leaves room for detail after it; the newline
    // count below keeps it to one line.
    EXPECT_THAT(run.err, StartsWith(std::string("quillon: ") + c.message)) << c.input;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Input past the depth budget is JSON all the same: it was reported as "not JSON".
TEST(RenderMeasureCommand, DeepJsonIsRefusedAsTooDeepNotAsNotJson) {
  // The brackets balance, so the text is well-formed JSON and its depth of 300, over the limit of
  // 256, is the one reason to refuse it.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const auto run = runQuillon({"render-measure"}, deep);
  EXPECT_TRUE(run.exitedWith(2));
  EXPECT_EQ(run.err, "quillon: the input is refused: the JSON is nested deeper than 256 levels\n");
}

}  // namespace
}  // namespace quillon
