// quillon clean and quillon sentences: the dictation clean-up as the note composer applies it,
// for checking by hand what a transcript turns into before it is placed in a note.
#include <iostream>
#include <string>

#include "core/common/json.h"
#include "core/text/clean.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

void runClean() {
  std::string text = readStdin();
  // Transcripts from Windows carry CR LF; the clean-up sees line feeds only.
  std::erase(text, '\r');
  std::cout << normalizeSpokenNumbers(removeFillers(text)) << '\n';
}

void runSentences() {
  Json sentences = Json::array();
  for (std::string& sentence : splitSentences(readStdin())) sentences.push_back(std::move(sentence));
  printJson(sentences);
}

const CommandRegistration kClean("clean", [](CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "clean",
      "Read spoken dictation (UTF-8) on standard input and print it cleaned up: fillers taken "
      "out, number words written as digits (\"one thirty two over eighty four\" as 132/84).");
  command->callback(runClean);
});

const CommandRegistration kSentences("sentences", [](CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "sentences",
      "Read UTF-8 text on standard input and print its sentences as a JSON array of strings, "
      "cut at sentence ends and line breaks.");
  command->callback(runSentences);
});

}  // namespace
}  // namespace quillon::cli
