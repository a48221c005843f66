// quillon format learn|show: the note format of a workspace, learned from sample notes and
// stored as the your-format screen stores it, so that `visit write` then writes in it.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/format/describe.h"
#include "core/format/template.h"
#include "core/intake/note_files.h"
#include "core/workflow/format_records.h"
#include "core/workflow/workflow.h"
#include "host/cli/command.h"
#include "host/cli/workspace_access.h"

namespace quillon::cli {
namespace {

// Shared by both subcommands; files is filled for learn alone and stays empty for show.
struct FormatOptions {
  std::string workspace;
  std::vector<std::string> files;
};

void printDescription(const Template& tmpl) {
  if (globalOptions().json) return printJson(templateToJson(tmpl));
  for (const std::string& line : describeTemplate(tmpl)) std::cout << line << '\n';
}

// The store is opened before a note is read, so a wrong workspace ends the command early.
// openWorkspaceOrFail has reported that failure itself, hence the bare return.
void learn(const FormatOptions& options) {
  auto store = openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
  if (!store) return;
  DocumentLibraries libraries;
  const NoteFilesRead read = readNoteFilePaths(options.files, libraries);
  // Unreadable files are named on standard error, which keeps standard output to the description
  // or the JSON. They do not end the command: with two of five unreadable, learning goes on with
  // the notes from the other three.
  for (const std::string& error : read.errors) std::cerr << error << '\n';
  auto learned = learnAndSaveFromReadableNotes(*store, read.notes);
  if (!learned.ok()) return failWith(learned.error());
  // Two levels are told apart: a failed result carries an error to report, while a successful
  // result holding nothing means there was no readable note to learn from.
  if (!*learned) {
    return fail(kExitFailure, "No file could be read; the workspace's format is unchanged.");
  }
  printDescription(**learned);
}

void show(const FormatOptions& options) {
  auto store = openWorkspaceOrFail(globalOptions().dataDir, options.workspace);
  if (!store) return;
  auto tmpl = templateInUse(*store);
  if (!tmpl.ok()) return failWith(tmpl.error());
  printDescription(*tmpl);
}

const CommandRegistration kFormat("format", [](CLI::App& app) {
  // The callbacks run after this registration function has returned, and the options write into
  // the struct by reference. The shared pointer copied into each callback keeps it alive until
  // then.
  auto options = std::make_shared<FormatOptions>();
  CLI::App* group =
      app.add_subcommand("format", "Teach a workspace your note format, or show what it learned.");
  group->require_subcommand(1);
  CLI::App* learnCommand = group->add_subcommand(
      "learn",
      "Learn the note format from sample notes (PDF, Word .docx or text; three is a good number) "
      "and store it for the workspace, replacing the one before; visit write then uses it. "
      "Prints what was learned (the template JSON with --json). Unreadable files are reported "
      "and the others used; with none readable nothing changes and the exit code is 1.");
  learnCommand->add_option("--workspace", options->workspace, "The workspace's id or name")
      ->required();
  learnCommand->add_option("files", options->files, "Sample note files, in upload order")
      ->required();
  learnCommand->callback([options] { learn(*options); });
  CLI::App* showCommand = group->add_subcommand(
      "show",
      "Say in words what the workspace's format is: headings, sections, header, sign-off, "
      "dates and wording (the template JSON with --json).");
  showCommand->add_option("--workspace", options->workspace, "The workspace's id or name")
      ->required();
  showCommand->callback([options] { show(*options); });
});

}  // namespace
}  // namespace quillon::cli
