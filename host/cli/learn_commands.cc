// quillon learn: the format learned from sample note files, as the template JSON that would be
// stored for the workspace.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/format/learner.h"
#include "core/format/template.h"
#include "core/intake/note_files.h"
#include "core/workflow/format_records.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

// The values CLI11 writes while parsing the learn command line. The defaults stand for an option
// that is left out, and an indent of -1 goes on to printJson unchanged.
struct LearnOptions {
  std::vector<std::string> files;
  int indent = -1;
  bool explain = false;
};

// What was learned in words, and each line weighed as a heading and rejected with the reason:
// what a clinician needs to change their notes when the sections were not found.
void printExplanation(const Template& tmpl, const std::vector<ConsideredLine>& considered) {
  for (const std::string& warning : tmpl.warnings) std::cout << warning << '\n';
  // The emptiness test has to come first, since front() on an empty vector is undefined. Only the
  // first learnedFrom entry's section count decides here, so with a count of 0 the contents of
  // tmpl.sections are not printed.
  if (tmpl.learnedFrom.empty() || tmpl.learnedFrom.front().sections == 0) {
    std::cout << "Sections: none found.\n";
  } else {
    std::cout << "Sections:";
    for (size_t i = 0; i < tmpl.sections.size(); ++i)
      std::cout << (i ? ", " : " ") << tmpl.sections[i].heading << " (" << tmpl.sections[i].role << ")";
    std::cout << ".\n";
  }
  if (considered.empty()) {
    std::cout << "No other line was taken for a heading.\n";
    return;
  }
  std::cout << "Lines considered as headings and not used:\n";
  for (const ConsideredLine& line : considered)
    std::cout << "  \"" << line.text << "\" (" << line.notes << " of " << tmpl.learnedFrom.size()
              << " notes): " << line.reason << '\n';
}

void runLearn(const LearnOptions& options) {
  DocumentLibraries libraries;
  const NoteFilesRead read = readNoteFilePaths(options.files, libraries);
  // Printed before learning starts, so the reason for each unreadable file precedes a final "no
  // file could be read". The exit code is left alone here: one bad file among readable ones still
  // ends with 0.
  for (const std::string& error : read.errors) std::cerr << error << '\n';
  std::vector<ConsideredLine> considered;
  const std::optional<Template> learned =
      learnFromReadableNotes(read.notes, options.explain ? &considered : nullptr);
  if (!learned) return fail(kExitFailure, "no file could be read");
  // The explanation replaces the JSON, so --indent has no effect together with --explain.
  if (options.explain) return printExplanation(*learned, considered);
  printJson(templateToJson(*learned), options.indent);
}

const CommandRegistration kLearn("learn", [](CLI::App& app) {
  // CLI11 keeps references to these fields and fills them after this lambda has returned. The
  // shared pointer captured by the callback keeps them alive until then; a plain local would
  // dangle.
  auto options = std::make_shared<LearnOptions>();
  CLI::App* command = app.add_subcommand(
      "learn",
      "Learn a note format from sample notes (PDF, Word .docx or text) and print it as template "
      "JSON. Each unreadable file is reported on standard error as \"<name>: <message>\"; the "
      "others are still used. Exits with code 1 when no file could be read.");
  command->add_option("files", options->files, "Sample note files, in upload order")
      ->required();
  command->add_option("--indent", options->indent, "Indent the JSON by this many spaces");
  command->add_flag("--explain", options->explain,
                    "Instead of the JSON, say which sections were found and which lines were "
                    "considered as headings and why they were not used");
  command->callback([options] { runLearn(*options); });
});

}  // namespace
}  // namespace quillon::cli
