// quillon learn: the format learned from sample note files, as the template JSON that would be
// stored for the workspace.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/format/learner.h"
#include "core/format/template.h"
#include "core/intake/note_files.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

struct LearnOptions {
  std::vector<std::string> files;
  int indent = -1;
};

void runLearn(const LearnOptions& options) {
  DocumentLibraries libraries;
  const NoteFilesRead read = readNoteFilePaths(options.files, libraries);
  for (const std::string& error : read.errors) std::cerr << error << '\n';
  // Learning from the readable files alone matches the your-format screen; with none there is
  // nothing to learn from.
  if (read.notes.empty()) return fail(kExitFailure, "no file could be read");
  printJson(templateToJson(learnFormat(read.notes)), options.indent);
}

const CommandRegistration kLearn("learn", [](CLI::App& app) {
  auto options = std::make_shared<LearnOptions>();
  CLI::App* command = app.add_subcommand(
      "learn",
      "Learn a note format from sample notes (PDF, Word .docx or text) and print it as template "
      "JSON. Each unreadable file is reported on standard error as \"<name>: <message>\"; the "
      "others are still used. Exits with code 1 when no file could be read.");
  command->add_option("files", options->files, "Sample note files, in upload order")
      ->required();
  command->add_option("--indent", options->indent, "Indent the JSON by this many spaces");
  command->callback([options] { runLearn(*options); });
});

}  // namespace
}  // namespace quillon::cli
