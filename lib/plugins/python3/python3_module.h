#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/child_command.h"
#include "framework/plugin/test_timeout.h"
#include "framework/velk_project_yml.h"
#include "plugins/python3/python3_run_error.h"
#include "plugins/python3/python_interpreter.h"

namespace velk {

/// A Python version as three numbers, ordered major first.
struct PythonVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  auto operator<=>(const PythonVersion&) const = default;
  /// "major.minor.patch", such as "3.10.0".
  [[nodiscard]] std::string text() const;
};

/// The program that the version query passes to "-c".
inline constexpr std::string_view kPythonVersionQuery =
    "import sys; print(sys.version_info.major); print(sys.version_info.minor); "
    "print(sys.version_info.micro);";

/// The exercise's `minimum_python_version`, an absent minor or patch read as
/// 0; (0, 0, 0) without one.
[[nodiscard]] PythonVersion minimum_python_version_of(const VelkProjectYml& settings);

/// The version in the first three lines of the query's decoded output, each
/// trimmed: `VersionPrintError` for a missing line, `VersionParseError` for
/// one that is not an unsigned 32-bit number; later lines are ignored.
std::expected<PythonVersion, Python3RunError> parse_python_version_output(std::string_view output);

/// The out-of-date message for a version below 3.7, else nothing.
[[nodiscard]] std::optional<std::string> outdated_python_warning(PythonVersion found);

/// What one run of the exercise's test module gets.
struct Python3ModuleRequest {
  /// Arguments after "-m" "velk".
  std::vector<std::string> extra_arguments;
  /// Bytes for the module's standard input; without them it inherits ours.
  std::optional<std::string> stdin_data;
  std::optional<TestTimeout> timeout;
};

/// Runs "-m" "velk" with the process's interpreter in the canonical exercise
/// directory after the version query and check. The module's exit status
/// is not looked at. Runner errors (a time-out among them) come as `Velk`.
std::expected<ChildOutput, Python3RunError> run_python3_module(
    const std::filesystem::path& exercise_dir, Python3ModuleRequest request);

/// `run_python3_module` with the given interpreter.
std::expected<ChildOutput, Python3RunError> run_python3_module_with(
    const PythonInterpreter& interpreter, const std::filesystem::path& exercise_dir,
    Python3ModuleRequest request);

}  // namespace velk
