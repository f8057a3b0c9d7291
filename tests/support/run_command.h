#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::testing {

struct CommandResult {
  /// The exit code, or -1 when the program could not run or was killed.
  int exit_code = -1;
  /// Standard output and standard error together.
  std::string output;
};

/// Runs a program (looked up on PATH) with its arguments, in `cwd` when given,
/// and waits for it. For tools the tests compare against: zip, tar, python3.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::filesystem::path& cwd = {});

}  // namespace velk::testing
