#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/error.h"
#include "util/text.h"

namespace velk {

/// The message of a runner that ended without writing its results file: the
/// file's path and what the runner printed, each on its own indented line.
inline std::string missing_test_results_message(const std::filesystem::path& results,
                                                std::string_view out, std::string_view err) {
  return fmt::format("Failed to locate test results at {}\n    stdout: {}\n    stderr: {}",
                     display_path(results), out, err);
}

/// The debug form of that error, under the variant name every plugin uses.
inline std::string missing_test_results_debug(const std::filesystem::path& results,
                                              std::string_view out, std::string_view err) {
  return fmt::format("MissingTestResults {{ path: {}, stdout: {}, stderr: {} }}",
                     quoted_path(results), debug_quote(out), debug_quote(err));
}

}  // namespace velk
