/*
 * Provides the library's three exercise actions: running the tests in a directory, and submitting
 * or pasting a recorded exercise by its course and exercise names. Submit and paste share
 * `find_recorded`, which reads the projects-dir records, looks up the pair and builds the exercise
 * directory; the client is called only after that succeeds. Each step's failure is wrapped by
 * where it came from: a records error passes through unchanged, plugin creation becomes `Plugin`,
 * the test run becomes `Velk` and the client becomes `SkelvoClient`.
 */
#include "velkit/exercise_ops.h"

#include <utility>

#include "plugins/plugin_dispatch.h"
#include "util/log.h"
#include "util/text.h"
#include "velkit/projects_config.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The server id of a recorded exercise and the directory its files are expected in.
struct FoundExercise {
  std::uint32_t id;
  fs::path dir;
};

// The records are loaded anew on every call. A pair of names that is not in them gives
// `NoProjectExercise`.
std::expected<FoundExercise, FacadeError> find_recorded(const fs::path& projects_dir,
                                                        std::string_view course,
                                                        std::string_view exercise) {
  auto config = load_projects_config(projects_dir);
  if (!config) return std::unexpected(std::move(config.error()));
  const ProjectsDirExercise* record = config->find_projects_dir_exercise(course, exercise);
  if (!record) return std::unexpected(FacadeError::no_project_exercise());
  // The records only hold plain directory names, so a name that matched one
  // cannot lead out of the projects directory.
  return FoundExercise{record->id, projects_dir / fs::path(course) / fs::path(exercise)};
}

}  // namespace

std::expected<RunResult, FacadeError> run_tests(const fs::path& exercise_dir) {
  log(LogLevel::Debug, "velkit", "running tests in {}", display_path(exercise_dir));
  // Wrapping plugin creation and the test run differently lets a caller tell a directory with no
  // usable plugin from a run that failed.
  auto instance = create_language_plugin(exercise_dir);
  if (!instance) return std::unexpected(FacadeError::plugin(std::move(instance.error())));
  auto result = run_plugin_tests(*instance, exercise_dir);
  if (!result) return std::unexpected(FacadeError::velk(std::move(result.error())));
  return std::move(*result);
}

std::expected<NewSubmission, FacadeError> submit_exercise_by_name(const SkelvoClient& client,
                                                                  const fs::path& projects_dir,
                                                                  std::string_view course,
                                                                  std::string_view exercise,
                                                                  std::optional<Language> locale) {
  auto found = find_recorded(projects_dir, course, exercise);
  if (!found) return std::unexpected(std::move(found.error()));
  // Only the record's id names the exercise to the server. The course and exercise names serve
  // only to find the directory.
  auto posted = client.submit_exercise(found->id, found->dir, locale);
  if (!posted) return std::unexpected(FacadeError::skelvo_client(std::move(posted.error())));
  return std::move(*posted);
}

std::expected<NewSubmission, FacadeError> paste_exercise_by_name(
    const SkelvoClient& client, const fs::path& projects_dir, std::string_view course,
    std::string_view exercise, std::optional<std::string> paste_message,
    std::optional<Language> locale) {
  auto found = find_recorded(projects_dir, course, exercise);
  if (!found) return std::unexpected(std::move(found.error()));
  // `paste_message` was taken by value, so it is moved on to the client rather than copied.
  auto posted = client.paste_exercise(found->id, found->dir, std::move(paste_message), locale);
  if (!posted) return std::unexpected(FacadeError::skelvo_client(std::move(posted.error())));
  return std::move(*posted);
}

}  // namespace velk
