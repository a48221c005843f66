// Subcommand registration for the quillon program. Every cli/*.cc file registers its commands
// with a static CommandRegistration; main() builds the CLI11 application from all of them, in
// the order of its command table.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"

namespace quillon::cli {

// Exit codes: 0 success, 1 the operation failed (a file could not be read, nothing found
// where something must be), 2 bad input or usage (malformed JSON, a bad option).
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// 3: the note does not hold every dictated value as dictated (compose --check, fidelity).
inline constexpr int kExitValuesDiffer = 3;

// The one version of Quillon: the project version in CMakeLists.txt and the version the web
// content shows under Help carry the same number, and a test holds them to it.
inline constexpr std::string_view kVersion = "1.0.0";

// The options every command takes, before or after its name: `quillon --data-dir D patient
// list` and `quillon patient list --data-dir D` are the same. Set while the command line is
// parsed; read by the command's callback, which runs once parsing is done.
struct GlobalOptions {
  std::string dataDir;                 // empty: the per-user data folder
  std::string actor = "Command line";  // who acts, as written into the record of actions
  bool actorGiven = false;             // --actor was given (else a workspace's clinician acts)
  bool json = false;                   // print JSON for scripts instead of text for people
};
GlobalOptions& globalOptions();

using CommandSetup = std::function<void(CLI::App& app)>;

// Registers the top-level command `name`, which `setup` adds to the application. The help
// lists the commands in the order of the one table in main.cc; a command missing from it stops
// the program at start, so a new command cannot be left out.
class CommandRegistration {
 public:
  CommandRegistration(std::string_view name, CommandSetup setup);
};

// Sets the process exit code that main() returns once the command has run.
void setExitCode(int code);

// Reports an error on standard error as "quillon: <message>" and sets the exit code.
void fail(int code, std::string_view message);

// All of standard input, invalid UTF-8 replaced by U+FFFD and carriage returns kept.
std::string readStdin();

// Reads a whole file; on failure reports "<path>: <reason>" and returns nothing.
std::optional<std::string> readFileOrFail(const std::string& path, int code = kExitUsage);

// Writes `value` as compact JSON followed by a line feed.
void printJson(const Json& value, int indent = -1);

// `text` as one word of a command to copy into a POSIX shell: as it is when it holds only
// letters, digits and -_./:@%+=,; else in double quotes when nothing in it is special inside
// them ("Harbour Physio"), else in single quotes (a ' written '\''). Control characters are
// escaped as printable() escapes them.
std::string quotedForShell(std::string_view text);

// Writes `rows` under `headings` in columns aligned on the characters a terminal shows (UTF-8
// counted by code point), two spaces apart, the last column unpadded. Prints `empty` instead
// when there are no rows.
void printTable(const std::vector<std::string>& headings,
                const std::vector<std::vector<std::string>>& rows, std::string_view empty);

}  // namespace quillon::cli
