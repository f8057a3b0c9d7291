/*
 * Builds scenario directories for the fake course server. Each exercise's files go under
 * "exercises/{id}" and each submission's files under "submissions/{id}", and a scenario.json ties
 * them to one fixed application, user, organisation and course. small_exercises produces a ready
 * list of simple exercises to pass in.
 */
#include "velkit/download_scenario.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

// Only quote and backslash are escaped, so a"b becomes "a\"b".
std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Parent directories are created for each file so nested names like "src/file.txt" work, and
// binary mode writes the content byte for byte.
void write_files(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir);
  for (const auto& [name, content] : files) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
}

}  // namespace

void write_download_scenario(const fs::path& dir, const std::vector<ScenarioExercise>& exercises,
                             std::string_view course) {
  std::string list;
  for (const auto& e : exercises) {
    // The directory is recorded relative to `dir`, which is how scenario.json refers to it.
    const std::string ex_dir = fmt::format("exercises/{}", e.id);
    write_files(dir / ex_dir, e.files);
    std::string subs;
    for (const auto& s : e.submissions) {
      const std::string sub_dir = fmt::format("submissions/{}", s.id);
      write_files(dir / sub_dir, s.files);
      if (!subs.empty()) subs += ", ";
      subs += fmt::format(R"({{"id": {}, "created_at": {}, "directory": {}}})", s.id,
                          json_text(s.created_at), json_text(sub_dir));
    }
    if (!list.empty()) list += ",\n";
    list += fmt::format(
        R"({{"id": {}, "name": {}, "directory": {}, "hide_submission_results": {}, "submissions": [{}]}})",
        e.id, json_text(e.name), json_text(ex_dir), e.hide_submission_results ? "true" : "false",
        subs);
  }
  // Doubled braces are literal braces in fmt, and the single {} slots receive the course name and
  // the exercise list.
  std::ofstream(dir / "scenario.json") << fmt::format(R"({{
  "applications": [{{"client_name": "velkterm", "application_id": "app", "secret": "secret"}}],
  "users": [{{"id": 1, "username": "student", "password": "password", "tokens": ["student-preset-token"]}}],
  "organizations": [{{"name": "Org", "slug": "org"}}],
  "courses": [{{"id": 10, "organization": "org", "name": {}, "exercises": [
{}
  ]}}]
}})",
                                                      json_text(course), list);
}

// Ids start at 1 and names are zero-padded to three digits, so the seventh is "ex007". A count of
// 0 gives an empty list.
std::vector<ScenarioExercise> small_exercises(std::size_t count) {
  std::vector<ScenarioExercise> out;
  for (std::size_t i = 1; i <= count; ++i) {
    out.push_back({static_cast<std::uint32_t>(i),
                   fmt::format("ex{:03}", i),
                   {{"src/file.txt", fmt::format("exercise {}", i)}},
                   false,
                   {}});
  }
  return out;
}

}  // namespace velk::testing
