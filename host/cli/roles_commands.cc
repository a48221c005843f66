// quillon roles: how the composer reads dictated sentences, one per line: the spoken section
// lead-in, if any, and the role the cue words point to with its score. For checking by hand
// why a sentence landed in a section.
#include <memory>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/format/roles.h"
#include "host/cli/command.h"

namespace quillon::cli {
namespace {

struct RolesOptions {
  std::string fallback = "other";
};

Json lineJson(std::string_view line, const std::string& fallback) {
  Json lead_in = nullptr;
  if (std::optional<SpokenLeadIn> found = spokenLeadIn(line)) {
    lead_in = {{"role", found->role}, {"rest", found->rest}};
  }
  const RoleScore best = bestSentenceRole(line, fallback);
  return {{"leadIn", std::move(lead_in)}, {"best", {{"role", best.role}, {"score", best.score}}}};
}

void runRoles(const RolesOptions& options) {
  if (!isSectionRole(options.fallback)) {
    return fail(kExitUsage, "--fallback must be one of the ten section roles, not \"" + options.fallback + "\"");
  }
  const std::string input = readStdin();
  std::string_view rest = input;
  // One object per line; the line feed that ends the last line does not start another one.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    printJson(lineJson(line, options.fallback));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

const CommandRegistration kRoles("roles", [](CLI::App& app) {
  auto options = std::make_shared<RolesOptions>();
  CLI::App* command = app.add_subcommand(
      "roles",
      "Read dictated sentences (UTF-8), one per line, on standard input and print for each line "
      "a JSON object: the spoken section lead-in as {\"role\", \"rest\"} or null, and the best "
      "role by cue words with its score.");
  command->add_option("--fallback", options->fallback,
                      "The role of a sentence without any cue word (default \"other\")");
  command->callback([options] { runRoles(*options); });
});

}  // namespace
}  // namespace quillon::cli
