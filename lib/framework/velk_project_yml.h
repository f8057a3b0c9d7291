#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velk
