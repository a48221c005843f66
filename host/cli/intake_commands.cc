// quillon extract: the lines a note file yields, as the format learner and the archive import
// see them.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/intake/extract.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

Json documentJson(const ExtractedDocument& document) {
  Json lines = Json::array();
  for (const ExtractedLine& line : document.lines) {
    Json entry = {{"text", line.text}};
    if (line.hint) entry["hint"] = lineHintName(*line.hint);
    lines.push_back(std::move(entry));
  }
  return {{"name", document.name}, {"kind", document.kind}, {"lines", std::move(lines)}};
}

struct ExtractOptions {
  std::vector<std::string> files;
  bool text = false;
};

void runExtract(const ExtractOptions& options) {
  DocumentLibraries libraries;
  Json documents = Json::array();
  int read = 0;
  for (const std::string& path : options.files) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::cerr << path << ": " << std::strerror(errno) << '\n';
      continue;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
      std::cerr << path << ": the file could not be read\n";
      continue;
    }
    auto document = extractDocument(path, bytes, libraries);
    if (!document.ok()) {
      std::cerr << path << ": " << document.error().message << '\n';
      continue;
    }
    ++read;
    if (options.text) {
      std::cout << joinLines(document->lines) << '\n';
    } else {
      documents.push_back(documentJson(*document));
    }
  }
  if (!options.text) printJson(documents);
  if (read == 0) setExitCode(kExitFailure);
}

const CommandRegistration kExtract(40, [](CLI::App& app) {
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
