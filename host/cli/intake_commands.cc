// quillon extract: the lines a note file yields, as the format learner and the archive import
// see them.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/common/printable.h"
#include "core/intake/batch.h"
#include "core/intake/extract.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

struct ExtractOptions {
  std::vector<std::string> files;
  bool text = false;
};

void runExtract(const ExtractOptions& options) {
  DocumentLibraries libraries;
  // Documents are written as they arrive, so the output of thousands of files is never held
  // whole in memory.
  std::string out;
  if (!options.text) out.push_back('[');
  bool any = false;
  extractDocuments(
      options.files.size(), [&](size_t index) { return readDocumentFile(options.files[index]); },
      [&](size_t index, Result<ExtractedDocument> document) {
        if (!document.ok()) {
          // What was printed so far goes first, so that output and errors keep their order
          // when both streams go to one terminal.
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
          std::fflush(stdout);
          std::cerr << printable(options.files[index] + ": " + document.error().message) << '\n';
          return;
        }
        if (options.text) {
          out.append(joinLines(document->lines));
          out.push_back('\n');
        } else {
          if (any) out.push_back(',');
          appendExtractedDocumentJson(out, *document);
        }
        any = true;
        if (out.size() >= (1u << 16)) {
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
        }
      },
      libraries);
  if (!options.text) out.append("]\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (!any) setExitCode(kExitFailure);
}

const CommandRegistration kExtract("extract", [](CLI::App& app) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract",
      "Print the lines read from note files (PDF, Word .docx, text) with their heading, bold "
      "and list hints, as a JSON array of {name, kind, lines}. A file that cannot be read is "
      "reported on standard error as \"<name>: <message>\" and the others are still read; the "
      "exit code is 1 when no file could be read.");
  command->add_option("files", options->files, "The files to read")->required();
  command->add_flag("--text", options->text,
                    "Print each file's plain text instead (list items start with \"- \")");
  command->callback([options] { runExtract(*options); });
});

}  // namespace
}  // namespace quillon::cli
