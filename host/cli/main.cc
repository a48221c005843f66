#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/common/utf8.h"
#include "host/cli/command.h"
#include "host/cli/start.h"

namespace quillon::cli {
namespace {

struct Entry {
  int order;
  CommandSetup setup;
};

std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

int g_exit_code = 0;

}  // namespace

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  registry().push_back({order, std::move(setup)});
}

void setExitCode(int code) { g_exit_code = code; }

void fail(int code, std::string_view message) {
  std::cerr << "quillon: " << message << '\n';
  setExitCode(code);
}

std::string readStdin() {
  std::ostringstream buffer;
  buffer << std::cin.rdbuf();
  return sanitizeUtf8(buffer.str());
}

std::optional<std::string> readFileOrFail(const std::string& path, int code) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fail(code, path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    fail(code, path + ": the file could not be read");
    return std::nullopt;
  }
  return bytes;
}

void printJson(const Json& value, int indent) { std::cout << toJson(value, indent) << '\n'; }

}  // namespace quillon::cli

int main(int argc, char** argv) {
  using namespace quillon::cli;
  std::ios::sync_with_stdio(false);
  CLI::App app{
      "Quillon writes visit notes in a clinician's own format from dictation, keeps measured "
      "values across visits and exports notes as PDF. Records stay on this computer.",
      "quillon"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "quillon 0.1.0");
  auto& entries = registry();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (const Entry& entry : entries) entry.setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  if (app.get_subcommands().empty()) return startWithoutSubcommand(argc, argv);
  return g_exit_code;
}
