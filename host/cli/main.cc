/*
 * Collects the commands that registered themselves during static initialization, puts them in help
 * order, lets each add its subcommand to one CLI11 app and parses the command line. Parsing also
 * runs the chosen command's callback, so global options are filled in by then but not yet while
 * the commands are being set up. Commands report failure through a shared exit code, which main
 * returns once parsing is over. The rest are helpers the commands share for reading input and for
 * printing errors, JSON and tables.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/common/printable.h"
#include "core/common/utf8.h"
#include "core/intake/batch.h"
#include "host/cli/command.h"
#include "host/cli/start.h"

namespace quillon::cli {
namespace {

// The commands in the order the help lists them: starting the program first, then reading
// text and files, formats and notes, the records, and what leaves the program.
constexpr std::string_view kCommandOrder[] = {
    "serve",    "window",  "clean",          "sentences",      "measures",
    "extract",  "import",  "plain-template", "render-measure", "learn",
    "roles",    "compose", "fidelity",       "flags",          "sample-dictation",
    "format",   "workspace", "patient",      "visit",          "plan",
    "model",    "transcribe", "transcription-server",
    "audit",    "search",  "pdf",            "quick-start",    "export",
};

struct Entry {
  std::string_view name;
  CommandSetup setup;
};

// The command's place in kCommandOrder, or nothing when the table lacks it.
std::optional<size_t> placeOf(std::string_view name) {
  const auto* found = std::find(std::begin(kCommandOrder), std::end(kCommandOrder), name);
  if (found == std::end(kCommandOrder)) return std::nullopt;
  return static_cast<size_t>(found - std::begin(kCommandOrder));
}

// A function-local static is built on first use. Registrations run from static objects in several
// files, whose order of initialization is unspecified, so a plain global vector might be used
// before it exists.
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

// The last call to setExitCode wins; 0 stands when a command never sets it.
int g_exit_code = 0;

}  // namespace

CommandRegistration::CommandRegistration(std::string_view name, CommandSetup setup) {
  registry().push_back({name, std::move(setup)});
}

void setExitCode(int code) { g_exit_code = code; }

// Prints and records the code but does not stop anything: the caller has to return by itself,
// hence the "return fail(...)" in the commands.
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
  // The note reader's open: a named pipe or device is refused instead of waited on.
  Result<NoteFile> file = readDocumentFile(path);
  if (!file.ok()) {
    fail(code, printable(path + ": " + file.error().message));
    return std::nullopt;
  }
  return std::move(file->bytes);
}

void printJson(const Json& value, int indent) { std::cout << toJson(value, indent) << '\n'; }

GlobalOptions& globalOptions() {
  static GlobalOptions options;
  return options;
}

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points: "é"
// takes two bytes and counts as 1.
size_t shownWidth(std::string_view text) {
  size_t width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return width;
}

}  // namespace

std::string quotedForShell(std::string_view raw) {
  const std::string text = printable(raw);
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:@%+=,").find(c) != std::string_view::npos;
  };
  // The emptiness test matters because all_of is true for an empty range; empty text falls through
  // and comes out as "".
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return text;
  if (text.find_first_of("\"$`\\!") == std::string::npos) return "\"" + text + "\"";
  std::string quoted = "'";
  // Single quotes cannot be escaped inside single quotes, so each one closes the string, adds \'
  // and reopens it: it's $5 becomes 'it'\''s $5'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void printTable(const std::vector<std::string>& headings,
                const std::vector<std::vector<std::string>>& rows, std::string_view empty) {
  if (rows.empty()) {
    std::cout << empty << '\n';
    return;
  }
  // Cells hold names typed by people or read from files: control characters in them would be
  // obeyed by the terminal.
  std::vector<std::vector<std::string>> shown;
  shown.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<std::string>& cells = shown.emplace_back();
    cells.reserve(row.size());
    for (const std::string& cell : row) cells.push_back(printable(cell));
  }
  // The headings fix the number of columns: cells beyond them are dropped, and a shorter row just
  // ends early.
  std::vector<size_t> widths(headings.size());
  for (size_t i = 0; i < headings.size(); ++i) widths[i] = shownWidth(headings[i]);
  for (const auto& row : shown) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], shownWidth(row[i]));
    }
  }
  std::string out;
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      text += cells[i];
      // Pads to the column width plus a gap of two: "Ana" in a column 7 wide gets 7 - 3 + 2 = 6
      // spaces. The unsigned subtraction cannot wrap, as widths already covers every heading and
      // cell.
      if (i + 1 < cells.size()) text.append(widths[i] - shownWidth(cells[i]) + 2, ' ');
    }
    // A last column that is empty leaves no spaces behind.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + '\n';
  };
  line(headings);
  for (const auto& row : shown) line(row);
  std::cout << out;
}

}  // namespace quillon::cli

int main(int argc, char** argv) {
  using namespace quillon::cli;
  // From here on std::cout and C stdio buffer separately, so a command that mixes them on standard
  // output must flush between the two to keep the order.
  std::ios::sync_with_stdio(false);
  CLI::App app{
      "Quillon writes visit notes in a clinician's own format from dictation, keeps measured "
      "values across visits and exports notes as PDF. Records stay on this computer.",
      "quillon"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "quillon " + std::string(kVersion));
  // Options a subcommand does not know fall through to here, so the global ones may stand
  // anywhere on the line. Subcommands inherit this when they are added below.
  app.fallthrough();
  GlobalOptions& global = globalOptions();
  app.add_option("--data-dir", global.dataDir,
                 "The data folder (default: the per-user data folder of Quillon)");
  app.add_option("--actor", global.actor,
                 "Who acts, as written into the record of actions (default: the workspace's "
                 "clinician, else Command line)")
      ->each([&global](const std::string&) { global.actorGiven = true; });
  app.add_flag("--json", global.json, "Print JSON for scripts instead of text");
  auto& entries = registry();
  for (const Entry& entry : entries) {
    // Checked before sorting, because the comparator below dereferences placeOf without a test.
    if (!placeOf(entry.name)) {
      std::cerr << "quillon: the command \"" << entry.name
                << "\" is missing from the command table\n";
      return kExitFailure;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return *placeOf(a.name) < *placeOf(b.name); });
  for (const Entry& entry : entries) entry.setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with code 0. Its various codes for real parse
    // errors are folded into kExitUsage.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  if (app.get_subcommands().empty()) return startWithoutSubcommand(argv[0], global.dataDir);
  return g_exit_code;
}
