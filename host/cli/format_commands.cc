// quillon plain-template and quillon render-measure: the template in use before a format is
// learned, and one measure written in a measure style, for scripts and for checking a style.
#include <iostream>
#include <memory>
#include <string>

#include "core/common/json.h"
#include "core/format/template.h"
#include "core/measures/measure.h"
#include "core/measures/style.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

struct PlainTemplateOptions {
  int indent = -1;
};

void runPlainTemplate(const PlainTemplateOptions& options) {
  printJson(templateToJson(plainLayout()), options.indent);
}

void runRenderMeasure() {
  const Result<Json> input = parseJson(readStdin());
  if (!input.ok()) {
    // Text past the depth or size budget is JSON all the same; only a syntax error is "not JSON".
    const std::string& why = input.error().message;
    const bool overBudget = why.rfind("the JSON is ", 0) == 0 || why.rfind("the text is larger", 0) == 0;
    return fail(kExitUsage,
                (overBudget ? "the input is refused: " : "the input is not JSON: ") + why);
  }
  if (!input->is_object()) {
    return fail(kExitUsage, "the input must be an object {\"measure\": {...}, \"style\": {...}}");
  }
  const auto measure = input->find("measure");
  if (measure == input->end() || !measure->is_object()) {
    return fail(kExitUsage, "the input needs a \"measure\" object");
  }

  // The style comes from "style", else from a whole "template", else it is the default.
  MeasureStyle style = defaultMeasureStyle();
  if (const auto s = input->find("style"); s != input->end() && !s->is_null()) {
    Result<MeasureStyle> read = measureStyleFromJson(*s);
    if (!read.ok()) return fail(kExitUsage, "malformed style: " + read.error().message);
    style = std::move(read.value());
  } else if (const auto t = input->find("template"); t != input->end() && !t->is_null()) {
    Result<Template> read = templateFromJson(*t);
    if (!read.ok()) return fail(kExitUsage, "malformed template: " + read.error().message);
    style = std::move(read->measureStyle);
  }
  std::cout << renderMeasure(measureFromJson(*measure), style) << '\n';
}

const CommandRegistration kPlainTemplate("plain-template", [](CLI::App& app) {
  auto options = std::make_shared<PlainTemplateOptions>();
  CLI::App* command = app.add_subcommand(
      "plain-template",
      "Print the plain five-section layout, the template in use until a format is learned, as "
      "template JSON.");
  command->add_option("--indent", options->indent, "Indent the JSON by this many spaces");
  command->callback([options] { runPlainTemplate(*options); });
});

const CommandRegistration kRenderMeasure("render-measure", [](CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "render-measure",
      "Read {\"measure\": {...}, \"style\": {...}} on standard input and print the measure "
      "written in that measure style (the default style when \"style\" is left out; a whole "
      "\"template\" may be given instead of \"style\"). Malformed input exits with code 2.");
  command->callback([] { runRenderMeasure(); });
});

}  // namespace
}  // namespace quillon::cli
