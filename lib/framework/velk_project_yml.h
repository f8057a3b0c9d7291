#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/framework_error.h"

namespace velk {

/// The no-tests setting: the flag and the point names its passing test awards.
struct NoTests {
  bool flag = false;
  std::vector<std::string> points;

  bool operator==(const NoTests&) const = default;
};

/// The lowest Python version an exercise accepts; absent parts count as 0.
struct PythonVer {
  uint32_t major = 0;
  std::optional<uint32_t> minor;
  std::optional<uint32_t> patch;

  bool operator==(const PythonVer&) const = default;
};

/// The per-exercise settings of ".velkproject.yml". Every field is optional
/// in the file; the default value is what an exercise without the file gets.
struct VelkProjectYml {
  std::vector<std::filesystem::path> extra_student_files;
  std::vector<std::filesystem::path> extra_exercise_files;
  std::vector<std::filesystem::path> force_update;
  std::optional<uint32_t> tests_timeout_ms;
  std::optional<NoTests> no_tests;  // key "no-tests"
  std::optional<bool> fail_on_valgrind_error;
  std::optional<PythonVer> minimum_python_version;
  std::optional<std::string> sandbox_image;

  bool operator==(const VelkProjectYml&) const = default;
};

inline constexpr std::string_view kProjectSettingsFileName = ".velkproject.yml";

/// The settings of the exercise directory: ".velkproject.yml" directly inside
/// it, or the defaults when that file does not exist.
std::expected<VelkProjectYml, FrameworkError> load_project_settings(const std::filesystem::path& exercise_dir);

/// As `load_project_settings`, but nothing when the file does not exist.
std::expected<std::optional<VelkProjectYml>, FrameworkError> read_project_settings(
    const std::filesystem::path& exercise_dir);

}  // namespace velk
