#include "velkit/exercise_update.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/byte_writer.h"
#include "util/log.h"
#include "util/text.h"
#include "velkit/directory_name.h"
#include "velkit/project_extraction.h"
#include "velkit/projects_config.h"

namespace velk {

namespace fs = std::filesystem;

std::expected<DownloadOutcome, FacadeError> update_exercises(const SkelvoClient& client,
                                                             const fs::path& projects_dir) {
  log(LogLevel::Debug, "velkit", "updating exercises in {}", display_path(projects_dir));
  auto records = load_projects_config(projects_dir);
  if (!records) return std::unexpected(std::move(records.error()));

  // Courses in name order, so that requests and writes do not depend on
  // the table's hashing.
  std::vector<CourseConfig*> courses;
  for (auto& [name, course] : records->courses) courses.push_back(&course);
  std::sort(courses.begin(), courses.end(),
            [](const CourseConfig* a, const CourseConfig* b) { return a->course < b->course; });

  std::vector<std::uint32_t> ids;
  for (const CourseConfig* course : courses) {
    for (const auto& [name, exercise] : course->exercises) ids.push_back(exercise.id);
  }
  if (ids.empty()) return AllDownloaded{};

  auto details = client.get_exercises_details(ids);
  if (!details) return std::unexpected(FacadeError::skelvo_client(std::move(details.error())));
  std::unordered_map<std::uint32_t, ExercisesDetails> server;
  for (ExercisesDetails& d : *details) server.insert_or_assign(d.id, std::move(d));

  std::vector<DownloadedExercise> to_update;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, ProjectsDirExercise>>>>
      pending;
  for (CourseConfig* course : courses) {
    auto& pairs =
        pending.emplace_back(course->course, decltype(pending)::value_type::second_type{}).second;
    for (auto& [name, exercise] : course->exercises) {
      auto found = server.find(exercise.id);
      if (found == server.end())
        return std::unexpected(FacadeError::exercise_missing_on_server(exercise.id));
      ExercisesDetails d = std::move(found->second);
      server.erase(found);
      // The server's names become directories and record keys: only plain ones.
      if (auto ok = check_directory_name("course", d.course_name); !ok)
        return std::unexpected(std::move(ok.error()));
      if (auto ok = check_directory_name("exercise", d.exercise_name); !ok)
        return std::unexpected(std::move(ok.error()));
      if (d.checksum != exercise.checksum) {
        to_update.push_back(DownloadedExercise{
            d.course_name, d.exercise_name,
            projects_dir / fs::path(d.course_name) / fs::path(d.exercise_name), d.id});
        exercise.checksum = d.checksum;
        exercise.id = d.id;
      }
      pairs.emplace_back(d.exercise_name, exercise);
    }
  }

  for (const DownloadedExercise& ex : to_update) {
    std::string archive;
    StringWriter writer(archive);
    if (auto got = client.download_exercise(ex.id, writer); !got)
      return std::unexpected(FacadeError::skelvo_client(std::move(got.error())));
    if (auto unpacked = extract_compressed_project(std::move(archive), ex.path, ArchiveFormat::Zip,
                                                   false, false);
        !unpacked)
      return std::unexpected(std::move(unpacked.error()));
  }

  for (auto& [course_name, pairs] : pending) {
    // A course with nothing recorded has nothing to write back: its file
    // stays as it is, comments and all.
    if (pairs.empty()) continue;
    auto existing = records->courses.find(course_name);
    CourseConfig fresh{course_name, {}};
    CourseConfig& record = existing != records->courses.end() ? existing->second : fresh;
    for (auto& [name, exercise] : pairs) record.exercises.insert_or_assign(name, exercise);
    if (auto saved = save_course_config(record, projects_dir); !saved)
      return std::unexpected(std::move(saved.error()));
  }
  return AllDownloaded{std::move(to_update), {}};
}

}  // namespace velk
