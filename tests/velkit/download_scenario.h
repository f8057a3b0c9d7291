#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velk::testing {

/// A scenario of the fake course server written into a directory: one user
/// "student" (token "student-preset-token") and one course (id 10, by
/// default "course-a") whose exercises are described here.
struct ScenarioSubmission {
  std::uint32_t id = 0;
  std::string created_at;
  std::map<std::string, std::string> files;
};

struct ScenarioExercise {
  std::uint32_t id = 0;
  std::string name;
  std::map<std::string, std::string> files;
  bool hide_submission_results = false;
  std::vector<ScenarioSubmission> submissions;
};

/// Writes the scenario below `dir`; exercise files go to "exercises/{id}".
void write_download_scenario(const std::filesystem::path& dir,
                             const std::vector<ScenarioExercise>& exercises,
                             std::string_view course = "course-a");

/// `count` exercises "ex001".. with ids 1.., each holding "src/file.txt".
std::vector<ScenarioExercise> small_exercises(std::size_t count);

}  // namespace velk::testing
