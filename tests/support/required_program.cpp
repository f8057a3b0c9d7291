/*
 * Decides what a test does when a tool it needs is absent. It searches PATH for an executable and
 * reads VELK_REQUIRE_ALL_TOOLS, then builds a verdict that fails the test when the variable is 1
 * and skips it otherwise. missing_program feeds the PATH search into missing_tool, which adds how
 * the tool gets onto a machine.
 */
#include "support/required_program.h"

#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace velk::testing {
namespace {

// The tools scripts/install-deps cannot bring: they come with the machine.
constexpr std::string_view kPreinstalled[] = {"dotnet"};

// Only names listed in kPreinstalled get the text saying the install script cannot supply them;
// any other name, a library included, is said to be installed by the script.
std::string how_it_comes(std::string_view name) {
  for (const auto preinstalled : kPreinstalled) {
    if (name == preinstalled)
      return "it comes with the machine (the .NET SDK); scripts/install-deps cannot install it";
  }
  return "scripts/install-deps installs it";
}

}  // namespace

bool all_tools_required() {
  const char* value = std::getenv(std::string(kRequireAllToolsVariable).c_str());
  // Only the exact value "1" counts; "0", "true" or an empty value leave tools optional.
  return value != nullptr && std::string_view(value) == "1";
}

// Tries each colon-separated entry in order and returns the first candidate that access reports as
// executable. An empty entry, as in "a::b" or an empty PATH, joins "" with the name and so yields
// the bare name, which access looks up in the current directory. An unset PATH finds nothing.
std::optional<fs::path> find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon after it, so npos ends the search only after that entry has been
    // tried.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

bool program_on_path(std::string_view program) { return find_on_path(program).has_value(); }

std::optional<MissingTool> missing_tool(bool present, std::string_view name) {
  if (present) return std::nullopt;
  const bool fail = all_tools_required();
  std::string message = std::string(name) + " is missing: " + how_it_comes(name);
  if (fail) message += " (" + std::string(kRequireAllToolsVariable) + "=1 requires every tool)";
  return MissingTool{.fail = fail, .message = std::move(message)};
}

std::optional<MissingTool> missing_program(std::string_view program) {
  return missing_tool(program_on_path(program), program);
}

}  // namespace velk::testing
