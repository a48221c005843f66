// quillon measures: the clinical values the extractor finds in a text, exactly as the rest of
// the program sees them (offsets included), for scripting and for checking a note by hand.
#include "core/common/json.h"
#include "core/measures/extract.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

void runMeasures() {
  Json measures = Json::array();
  for (const Measure& measure : extractMeasures(readStdin())) {
    measures.push_back(measureToJson(measure));
  }
  printJson(measures);
}

const CommandRegistration kMeasures("measures", [](CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "measures",
      "Read UTF-8 text on standard input and print the measures found in it (range of motion, "
      "pain, strength, vital signs, disability indices, girth, walking distance) as a JSON "
      "array of records in text order. start and end are character offsets into the input.");
  command->callback(runMeasures);
});

}  // namespace
}  // namespace quillon::cli
