#pragma once

// The scenario: everything the fake course server knows, read once at start-up
// from DIR/scenario.json. README.md beside this folder documents the format.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

namespace fakeserver {

struct Application {
  std::string client_name;
  std::string application_id;
  std::string secret;
};

struct User {
  std::uint32_t id = 0;
  std::string username;
  std::string password;
  std::vector<std::string> tokens;  // bearer tokens valid from the start
};

struct Organization {
  std::string name;
  std::string information;
  std::string slug;
  std::string logo_path;
  bool pinned = false;
};

/// A submission made before the server started, listed and downloadable.
struct OldSubmission {
  std::uint32_t id = 0;
  std::string username;
  std::string created_at;
  std::vector<std::filesystem::path> directories;
  bool all_tests_passed = false;
  std::optional<std::string> points;
};

struct Exercise {
  std::uint32_t id = 0;
  std::string name;
  std::vector<std::filesystem::path> directories;  // absolute, overlaid in order
  bool locked = false;
  bool disabled = false;
  bool returnable = true;
  bool hide_submission_results = false;
  std::optional<std::string> deadline;
  std::optional<std::string> soft_deadline;
  std::optional<std::string> deadline_description;
  std::optional<std::string> soft_deadline_description;
  std::optional<std::string> publish_time;
  std::optional<std::string> solution_visible_after;
  std::optional<std::string> valgrind_strategy;
  std::optional<std::uint32_t> memory_limit;
  std::vector<std::string> runtime_params;
  std::vector<std::string> points;          // the points the exercise offers
  std::vector<std::string> awarded_points;  // awarded before the server started
  std::vector<Json> assessment;             // the replies of the status URL, in order
  std::vector<OldSubmission> submissions;
};

struct Course {
  std::uint32_t id = 0;
  std::string organization;  // slug
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::vector<std::string> unlockables;
  std::vector<Exercise> exercises;
};

struct Scenario {
  std::filesystem::path dir;
  std::vector<Application> applications;
  std::vector<User> users;
  std::vector<Organization> organizations;
  std::vector<Course> courses;
  std::vector<Json> faults;  // checked by the server when it starts
};

/// Reads DIR/scenario.json and checks it: unknown keys, wrong types, repeated
/// ids, dangling references and missing directories fail with the JSON path
/// of the fault, e.g. "courses[0].exercises[1].id: expected a u32".
std::expected<Scenario, std::string> load_scenario(const std::filesystem::path& dir);

}  // namespace fakeserver
