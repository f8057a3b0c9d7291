#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when an entry with the extension "csproj" lies within two levels
/// below `src` inside the directory.
[[nodiscard]] bool is_csharp_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src`, no directory above its
/// last component is named `bin` or `obj`, and its extension is not "csproj".
[[nodiscard]] bool is_csharp_student_path(const std::filesystem::path& relative);

/// The C# runner's result file at the top of the exercise.
inline constexpr std::string_view kCSharpResultsFileName = ".velk_test_results.json";

/// Runs the runner that `locate_runner_dll` gives with "dotnet" in the
/// exercise directory and converts the ".velk_test_results.json" it writes
/// (removed before the run and after reading). A time-out is a failed run
/// with the test "Timeout test", a non-zero exit `CompilationFailed`; the
/// runner's other errors and failed removals come unchanged, the plugin's
/// own errors boxed in `Plugin`.
std::expected<RunResult, FrameworkError> run_csharp_tests(const std::filesystem::path& exercise_dir,
                                                          std::optional<TestTimeout> timeout);

/// C# exercises tested with the dotnet host. No state.
class CSharpPlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "csharp"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_csharp_project(dir);
  }
  /// A ".csproj" file directly in a "src" folder or one level below it: the
  /// folder that holds "src".
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_csharp_student_path(relative);
  }
  /// `run_csharp_tests`.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
