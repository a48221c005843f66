// quillon compose, quillon flags and quillon sample-dictation: the note composer, the review
// flags and the sample dictations, for scripts and for trying a dictation out.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/common/printable.h"
#include "core/common/utf8.h"
#include "core/compose/compose.h"
#include "core/compose/fidelity.h"
#include "core/compose/samples.h"
#include "core/format/template.h"
#include "core/text/review.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

// Filled in by CLI11 while the command line is parsed and read by runCompose afterwards. An empty
// text means that the option was not given.
struct ComposeOptions {
  std::string templatePath;
  std::string patient;
  std::string date;
  std::string dob;
  int visit = 0;
  std::string carried;
  bool text = false;
  bool check = false;
};

// An empty path gives the plain layout. An empty result means that the error has been reported and
// the exit code set, so callers simply return.
std::optional<Template> loadTemplate(const std::string& path) {
  if (path.empty()) return plainLayout();
  const std::optional<std::string> bytes = readFileOrFail(path, kExitUsage);
  if (!bytes) return std::nullopt;
  Result<Template> read = parseTemplate(sanitizeUtf8(*bytes));
  if (!read.ok()) {
    fail(kExitUsage, path + ": not a usable template: " + read.error().message);
    return std::nullopt;
  }
  return std::move(read).value();
}

// The summary, then one line per difference, on standard error.
void printFidelityReport(const FidelityReport& report) {
  // Standard error is used because the note itself goes to standard output, which a script may be
  // reading.
  std::cerr << fidelitySummary(report) << '\n';
  for (const auto* list : {&report.missing, &report.changed, &report.added, &report.review}) {
    for (const ValueDifference& d : *list) {
      // A number no value accounts for is told with the words it was said in.
      const char* label = d.number ? "Not in the note: " : d.change == "review" ? "To check: " : "";
      // The label is chosen in order: a difference with `number` set gets the first one even when
      // its `change` is "review".
      std::cerr << "  " << label << printable(d.text) << '\n';
    }
  }
}

// No text is a valid case and gives an empty map; an empty optional means that the fault has been
// reported. The two must be kept apart by the caller.
std::optional<std::map<std::string, std::string>> parseCarried(const std::string& text) {
  std::map<std::string, std::string> carried;
  if (text.empty()) return carried;
  Result<Json> json = parseJson(sanitizeUtf8(text));
  // Valid JSON of another shape, such as [] or 5, is refused as well.
  if (!json.ok() || !json->is_object()) {
    fail(kExitUsage, "--carried must be a JSON object of header labels and text values");
    return std::nullopt;
  }
  for (const auto& [label, value] : json->items()) {
    // Values are not converted: {"Visit": 3} is refused, {"Visit": "3"} is taken. One bad value
    // rejects the whole option.
    if (!value.is_string()) {
      fail(kExitUsage, "--carried: the value of \"" + label + "\" must be text");
      return std::nullopt;
    }
    carried[label] = value.get<std::string>();
  }
  return carried;
}

// The options are all checked before standard input is read, so a wrong date or template ends the
// command without waiting for a dictation.
void runCompose(const ComposeOptions& options) {
  if (!isValidDate(options.date))
    return fail(kExitUsage, "--date must be a calendar date YYYY-MM-DD, not \"" + options.date + "\"");
  if (!options.dob.empty() && !isValidDate(options.dob))
    return fail(kExitUsage, "--dob must be a calendar date YYYY-MM-DD, not \"" + options.dob + "\"");
  const std::optional<Template> tmpl = loadTemplate(options.templatePath);
  if (!tmpl) return;
  std::optional<std::map<std::string, std::string>> carried = parseCarried(options.carried);
  if (!carried) return;

  ComposeContext context;
  context.patientName = sanitizeUtf8(options.patient);
  // Left unset when not given, so that the composer can tell a missing date of birth from an empty
  // one.
  if (!options.dob.empty()) context.dob = options.dob;
  context.dateOfService = options.date;
  context.visitNumber = options.visit;
  context.carried = std::move(*carried);

  // The dictation needs no sanitizeUtf8 here, unlike the patient's name, because readStdin already
  // replaces invalid bytes.
  const ComposedNote note = composeNote(readStdin(), *tmpl, context);
  if (options.text) {
    std::cout << renderNoteText(note, tmpl->headingStyle.inlineBody) << '\n';
  } else {
    printJson(composedNoteToJson(note));
  }
  // Runs after the note has been printed, so a script that gets exit code 3 still has the full
  // note on standard output.
  if (options.check) {
    const FidelityReport report = checkValueFidelity(dictatedSide(note), writtenSide(note.sections));
    printFidelityReport(report);
    if (!report.clean()) setExitCode(kExitValuesDiffer);
  }
}

// What a dictation said, read as the composer reads it, sentence by sentence.
DictatedSide dictatedOf(std::string_view dictation, const Template& tmpl) {
  // The fidelity command takes no date, so a fixed one fills the context. The note composed here
  // is dropped once its dictated side has been taken, and the date is not printed.
  ComposeContext context;
  context.dateOfService = "2000-01-01";
  return dictatedSide(composeNote(dictation, tmpl, context));
}

// A note file is either a composed note as JSON (its section bodies are read, without the
// lines added from the format) or plain text (all of it is read).
WrittenSide writtenOf(const std::string& note) {
  // The content decides, not the file's name. Text that is not JSON, or JSON without a "sections"
  // array, is read whole as plain text; an object with an empty "sections" array still counts as a
  // composed note.
  Result<Json> json = parseJson(note);
  if (json.ok() && json->is_object() && json->contains("sections") &&
      (*json)["sections"].is_array()) {
    std::vector<compose::NoteSection> sections;
    for (const Json& section : (*json)["sections"]) {
      // A section without a text body is passed over and the rest are still read.
      if (!section.is_object() || !section.contains("body") || !section["body"].is_string())
        continue;
      compose::NoteSection read;
      read.body = section["body"].get<std::string>();
      // The lines that came from the format travel with the body, so that writtenSide can tell
      // them from what was written from the dictation.
      if (section.contains("fromFormat") && section["fromFormat"].is_array()) {
        for (const Json& line : section["fromFormat"])
          if (line.is_string()) read.fromFormat.push_back(line.get<std::string>());
      }
      sections.push_back(std::move(read));
    }
    return writtenSide(sections);
  }
  return writtenSideOfText(note);
}

struct FidelityOptions {
  std::string dictationPath;
  std::string notePath;
  std::string templatePath;
};

// The template is loaded first, so when both it and a file are bad the exit code is 2.
void runFidelity(const FidelityOptions& options) {
  const std::optional<Template> tmpl = loadTemplate(options.templatePath);
  if (!tmpl) return;
  // The exit code is given explicitly because readFileOrFail would otherwise use 2, while an
  // unreadable dictation or note counts as a failed operation, code 1.
  const std::optional<std::string> dictation = readFileOrFail(options.dictationPath, kExitFailure);
  if (!dictation) return;
  const std::optional<std::string> note = readFileOrFail(options.notePath, kExitFailure);
  if (!note) return;
  const FidelityReport report =
      checkValueFidelity(dictatedOf(sanitizeUtf8(*dictation), *tmpl), writtenOf(sanitizeUtf8(*note)));
  // The report is printed in either case; the exit code alone tells a script whether values
  // differ.
  printJson(fidelityReportToJson(report));
  if (!report.clean()) setExitCode(kExitValuesDiffer);
}

// This object is constructed when the program starts, before main() builds the application; the
// function given to it runs later and adds the command.
const CommandRegistration kCompose("compose", [](CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them while parsing, after this function
  // has returned. The callback's copy of the shared pointer keeps them alive until then, so a
  // local variable would not do.
  auto options = std::make_shared<ComposeOptions>();
  CLI::App* command = app.add_subcommand(
      "compose",
      "Read a dictation on standard input and print the visit note composed from it as JSON "
      "(header, sections, signoff, measures, stats), or as plain text with --text. Without "
      "--template the plain five-section layout is used. A bad template or date exits with "
      "code 2.");
  command->add_option("--template", options->templatePath, "Template JSON file to write into");
  command->add_option("--patient", options->patient, "The patient's name")->required();
  command->add_option("--date", options->date, "Date of service, YYYY-MM-DD")->required();
  command->add_option("--dob", options->dob, "Date of birth, YYYY-MM-DD");
  command->add_option("--visit", options->visit, "The visit's number for this patient")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--carried", options->carried,
                      "Carried header values as a JSON object, {\"Provider\": \"...\"}");
  command->add_flag("--text", options->text, "Print the note as plain text");
  command->add_flag("--check", options->check,
                    "Check that every dictated value is in the note as dictated; print the "
                    "report to standard error and exit with code 3 when one is missing, "
                    "changed or added");
  command->callback([options] { runCompose(*options); });
});

const CommandRegistration kFidelity("fidelity", [](CLI::App& app) {
  auto options = std::make_shared<FidelityOptions>();
  CLI::App* command = app.add_subcommand(
      "fidelity",
      "Read a dictation and a note (plain text, or a composed note as JSON) and print as JSON "
      "which dictated values the note is missing, has changed or has added. Exits with code 3 "
      "when there is any such value, 1 when a file cannot be read, 2 for a bad template.");
  // Positional arguments are filled in the order they are added: the dictation comes first, then
  // the note.
  command->add_option("dictation", options->dictationPath, "The dictation, a text file")
      ->required();
  command->add_option("note", options->notePath, "The note, a text or JSON file")->required();
  command->add_option("--template", options->templatePath,
                      "Template JSON file the note was written in (its headings are lead-ins)");
  command->callback([options] { runFidelity(*options); });
});

const CommandRegistration kFlags("flags", [](CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "flags",
      "Read a dictation on standard input and print its review flags (sensory, motor and "
      "red-flag screening prompts) as a JSON array.");
  // Nothing is kept between setup and callback, as the command has no options of its own; input is
  // read when the command runs.
  command->callback([] { printJson(reviewFlagsToJson(reviewFlags(readStdin()))); });
});

const CommandRegistration kSampleDictation("sample-dictation", [](CLI::App& app) {
  auto which = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "sample-dictation", "Print one of the two sample dictations: first or follow-up.");
  command->add_option("which", *which, "first or follow-up")
      ->required()
      ->check(CLI::IsMember({"first", "follow-up"}));
  command->callback([which] {
    // IsMember has refused other words while parsing, so whatever is not "first" is "follow-up"
    // here. A third sample would need both places changed.
    std::cout << (*which == "first" ? kSampleDictationFirst : kSampleDictationFollowUp) << '\n';
  });
});

}  // namespace
}  // namespace quillon::cli
