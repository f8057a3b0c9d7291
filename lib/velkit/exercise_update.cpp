#include "velkit/exercise_update.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/byte_writer.h"
#include "util/log.h"
#include "util/text.h"
#include "velkit/course_folders.h"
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
  std::vector<const CourseConfig*> courses;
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
  // What this update changes of each course's record, by the course's name;
  // courses where nothing changed are left out and never written.
  std::vector<std::pair<std::string, CourseExercises>> changes;
  for (const CourseConfig* course : courses) {
    // A server that hands a recorded name to another exercise (a swap, a
    // rotation) must not send that one into the folder, nor take the name
    // from the record.
    CourseFolders folders(course->exercises);
    // An exercise the server renamed is recorded under both names with one
    // id, so a server record serves every local entry with its id, and the
    // exercise is downloaded once however many names it has.
    std::unordered_set<std::uint32_t> queued;
    CourseExercises changed;
    for (const auto& [name, exercise] : course->exercises) {
      auto found = server.find(exercise.id);
      if (found == server.end())
        return std::unexpected(FacadeError::exercise_missing_on_server(exercise.id));
      const ExercisesDetails& d = found->second;
      // The server's exercise name becomes a directory and a record key: only plain ones.
      if (auto ok = check_directory_name("exercise", d.exercise_name); !ok)
        return std::unexpected(std::move(ok.error()));
      if (d.checksum == exercise.checksum) continue;
      const ProjectsDirExercise entry{d.id, d.checksum};
      changed.insert_or_assign(name, entry);
      // An exercise the server now names differently is recorded under both
      // names: the old one still has its directory until the student removes it.
      const bool server_name_ours = folders.claim(d.exercise_name, d.id, d.checksum) == d.id;
      if (server_name_ours) changed.insert_or_assign(d.exercise_name, entry);
      if (queued.insert(d.id).second) {
        // Into the course directory whose record is written, whatever the
        // server now calls the course, so that what is recorded is on disk.
        const std::string& target = server_name_ours ? d.exercise_name : name;
        to_update.push_back(DownloadedExercise{course->course, target,
                                               projects_dir / fs::path(course->course) / target,
                                               d.id});
      }
    }
    if (!changed.empty()) changes.emplace_back(course->course, std::move(changed));
  }

  for (const DownloadedExercise& ex : to_update) {
    // The failure names the exercise: an update covers every course.
    const auto failed = [&ex](FacadeError e) {
      return std::unexpected(
          FacadeError::exercise_update(ex.course_name, ex.exercise_name, std::move(e)));
    };
    std::string archive;
    StringWriter writer(archive);
    if (auto got = client.download_exercise(ex.id, writer); !got)
      return failed(FacadeError::skelvo_client(std::move(got.error())));
    if (auto unpacked = extract_compressed_project(std::move(archive), ex.path, ArchiveFormat::Zip,
                                                   false, false);
        !unpacked)
      return failed(std::move(unpacked.error()));
  }

  // Only what this update changed is written, into the record as it is on
  // disk now: a download of the same course that ran meanwhile keeps what it
  // recorded.
  for (const auto& [course_name, entries] : changes) {
    if (auto saved = merge_course_config(projects_dir, course_name, entries); !saved)
      return std::unexpected(std::move(saved.error()));
  }
  return AllDownloaded{std::move(to_update), {}};
}

}  // namespace velk
