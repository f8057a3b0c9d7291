#include "velkit/course_download.h"

#include <cstdlib>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "client/new_submission.h"
#include "plugins/extraction.h"
#include "plugins/plugin_dispatch.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/progress_tracker.h"
#include "util/safe_path.h"
#include "util/save_groups.h"
#include "util/temp_file.h"
#include "util/text.h"
#include "velkit/course_folders.h"
#include "velkit/directory_name.h"
#include "velkit/project_extraction.h"
#include "velkit/projects_config.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "velkit";
constexpr std::size_t kMaxWorkers = 4;

struct WorkerResult {
  std::vector<DownloadTask> downloaded;
  std::vector<std::pair<DownloadTask, FacadeError>> failed;
};

// An exercise complete on disk whose record waits for the next save.
struct PendingRecord {
  std::size_t worker;
  DownloadTask task;
};

struct SharedState {
  std::mutex tasks_mutex;
  std::vector<DownloadTask> tasks;
  // Guards `unsaved` and the workers' results.
  std::mutex records_mutex;
  // The records of finished exercises not yet on disk, by course.
  std::map<std::string, CourseExercises> unsaved;
  std::vector<WorkerResult>& results;
  const SkelvoClient& client;
  const fs::path& projects_dir;
  SaveGroups<PendingRecord>* saves = nullptr;
};

// The exercises the server lists in one course, and whose folders are whose.
struct CourseListing {
  std::unordered_map<std::uint32_t, std::string> names;
  std::optional<CourseFolders> folders;
};

// A recorded folder stays its exercise's while the server lists that
// exercise; one of an exercise it no longer lists goes to an exercise of its
// name that has no folder of its own and the archive recorded there.
CourseFolders folders_of(const ProjectsDirConfig& records, const std::string& course,
                         const CourseListing& listing) {
  static const CourseExercises kNone;
  auto found = records.courses.find(course);
  return CourseFolders(found == records.courses.end() ? kNone : found->second.exercises,
                       [&listing](std::uint32_t id) { return listing.names.contains(id); });
}

// The folder of the course the exercise goes into: the one of its server
// name, unless that is another exercise's (see `folders_of` for one gone);
// then the first the record gives to it, and without one
// `FolderOfAnotherExercise`, or `FolderOfUnlistedExercise` when the server
// does not list the holder.
std::expected<const std::string*, FacadeError> folder_for(const ProjectsDirConfig& records,
                                                          const fs::path& projects_dir,
                                                          CourseListing& listing,
                                                          const ExercisesDetails& d) {
  if (!listing.folders) listing.folders.emplace(folders_of(records, d.course_name, listing));
  const std::uint32_t holder = listing.folders->claim(d.exercise_name, d.id, d.checksum);
  if (holder == d.id) return &d.exercise_name;
  const std::string* own = listing.folders->recorded_folder(d.id);
  if (own == nullptr) {
    fs::path held = projects_dir / fs::path(d.course_name) / fs::path(d.exercise_name);
    auto listed = listing.names.find(holder);
    if (listed == listing.names.end()) {
      return std::unexpected(
          FacadeError::folder_of_unlisted_exercise(std::move(held), d.id, holder));
    }
    return std::unexpected(
        FacadeError::folder_of_another_exercise(std::move(held), d.id, holder, listed->second));
  }
  log(LogLevel::Info, kTarget,
      "Exercise {} ({} in {}) goes into its own folder {}: the name belongs to exercise {}", d.id,
      d.course_name, d.exercise_name, *own, holder);
  return own;
}

std::vector<std::string> message_chain(const Error& error) {
  std::vector<std::string> out;
  for (const Error* e = &error; e != nullptr; e = e->source()) out.push_back(e->message());
  return out;
}

void report_step(std::string message, const DownloadedExercise& exercise) {
  progress_stage<ClientProgressData>(
      std::move(message),
      ClientProgressData{ClientProgressData::ExerciseDownloaded{exercise.id, exercise.path}});
}

std::optional<DownloadTask> take_task(SharedState& state) {
  std::lock_guard lock(state.tasks_mutex);
  if (state.tasks.empty()) return std::nullopt;
  DownloadTask task = std::move(state.tasks.back());
  state.tasks.pop_back();
  return task;
}

// Removes the template's student files, then unpacks the submission's over it.
std::expected<void, FacadeError> restore_submission(SharedState& state, const fs::path& path,
                                                    std::uint32_t submission_id) {
  auto kind = detect_language_plugin(path);
  if (!kind) return std::unexpected(FacadeError::plugin(std::move(kind.error())));
  auto paths = collect_packaging_paths_with_plugin(*kind, path);
  if (!paths) return std::unexpected(FacadeError::velk(std::move(paths.error())));
  for (const fs::path& relative : paths->student_file_paths) {
    const fs::path full = path / relative;
    std::error_code ec;
    const auto status = fs::symlink_status(full, ec);
    // A link is removed as itself: its target is never touched.
    const bool single = !ec && (fs::is_regular_file(status) || fs::is_symlink(status));
    auto removed = single ? remove_file(full) : remove_dir_all(full);
    if (!removed) return std::unexpected(FacadeError::file_error(std::move(removed.error())));
  }
  std::string archive;
  StringWriter writer(archive);
  if (auto got = state.client.download_old_submission(submission_id, writer); !got)
    return std::unexpected(FacadeError::skelvo_client(std::move(got.error())));
  if (auto unpacked =
          extract_student_files_with_plugin(*kind, std::move(archive), ArchiveFormat::Zip, path);
      !unpacked) {
    log(LogLevel::Error, kTarget, "Something went wrong when downloading old submission: {}",
        unpacked.error().message());
  }
  return {};
}

// Fetches and unpacks one exercise (and the submission it is to hold).
std::expected<void, FacadeError> fetch_task(SharedState& state, const DownloadTask& task) {
  const DownloadedExercise& ex = task.exercise;
  // The names come from the server and become directories: only plain names.
  if (auto ok = check_directory_name("course", ex.course_name); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = check_directory_name("exercise", ex.exercise_name); !ok)
    return std::unexpected(std::move(ok.error()));

  std::string archive;
  StringWriter writer(archive);
  if (auto got = state.client.download_exercise(ex.id, writer); !got)
    return std::unexpected(FacadeError::skelvo_client(std::move(got.error())));
  // What an earlier unpacking into this directory left when it was killed.
  remove_stale_temp_files(ex.path);
  if (auto unpacked =
          extract_compressed_project(std::move(archive), ex.path, ArchiveFormat::Zip, false, false);
      !unpacked)
    return std::unexpected(std::move(unpacked.error()));
  if (task.old_submission_id) {
    if (auto restored = restore_submission(state, ex.path, *task.old_submission_id); !restored)
      return restored;
  }
  return {};
}

// What one save writes of a course, and whether it is on disk.
struct CourseSave {
  CourseExercises entries;
  bool written = false;
};

// Writes each course of the batch once, with every record of this run not
// yet on disk, and tells each task of the batch how its course's save went.
// Only this run's records are written: what another process recorded in the
// same course meanwhile stays (see `merge_course_config`).
void save_batch(SharedState& state, std::vector<PendingRecord> batch) {
  std::map<std::string, CourseSave> courses;
  {
    std::lock_guard lock(state.records_mutex);
    for (const PendingRecord& p : batch) {
      const std::string& name = p.task.exercise.course_name;
      if (courses.contains(name)) continue;
      CourseSave& course = courses[name];
      course.entries = std::exchange(state.unsaved[name], {});
      // Nothing left: an earlier save took this task's record and wrote it.
      course.written = course.entries.empty();
    }
  }
  // The first task of a course writes it; every further task of a course
  // whose write failed tries again, so that each failed task has an error
  // of its own (and a write that now succeeds records them after all).
  std::vector<std::optional<FacadeError>> outcomes;
  outcomes.reserve(batch.size());
  for (const PendingRecord& p : batch) {
    const std::string& name = p.task.exercise.course_name;
    CourseSave& course = courses.at(name);
    if (!course.written) {
      if (auto saved = merge_course_config(state.projects_dir, name, course.entries); !saved) {
        outcomes.emplace_back(std::move(saved.error()));
        continue;
      }
      course.written = true;
    }
    outcomes.emplace_back();
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (outcomes[i]) continue;
    const DownloadedExercise& ex = batch[i].task.exercise;
    report_step(fmt::format("Downloaded exercise {} to '{}'", ex.id, display_path(ex.path)), ex);
  }
  std::lock_guard lock(state.records_mutex);
  // Records that could not be written go with the next save of their
  // course, unless a newer record of the same exercise came meanwhile.
  for (auto& [name, course] : courses) {
    if (course.written) continue;
    for (auto& [exercise, entry] : course.entries)
      state.unsaved[name].try_emplace(exercise, std::move(entry));
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    WorkerResult& result = state.results[batch[i].worker];
    if (outcomes[i]) {
      result.failed.emplace_back(std::move(batch[i].task), std::move(*outcomes[i]));
    } else {
      result.downloaded.push_back(std::move(batch[i].task));
    }
  }
}

// Records a finished exercise: in memory at once, on disk with the next
// save of the records (see `SaveGroups`).
void record_task(SharedState& state, std::size_t worker, DownloadTask task) {
  {
    std::lock_guard lock(state.records_mutex);
    const DownloadedExercise& ex = task.exercise;
    state.unsaved[ex.course_name].insert_or_assign(ex.exercise_name,
                                                    ProjectsDirExercise{ex.id, task.checksum});
  }
  state.saves->add(PendingRecord{worker, std::move(task)});
}

void run_download_worker(SharedState& state, std::size_t worker) {
  while (auto task = take_task(state)) {
    const DownloadedExercise& ex = task->exercise;
    report_step(fmt::format("Downloading exercise {} to '{}'", ex.id, display_path(ex.path)), ex);
    if (auto done = fetch_task(state, *task); !done) {
      std::lock_guard lock(state.records_mutex);
      state.results[worker].failed.emplace_back(std::move(*task), std::move(done.error()));
      continue;
    }
    record_task(state, worker, std::move(*task));
  }
}

}  // namespace

std::optional<Submission> latest_submission(std::span<const Submission> submissions) {
  const Submission* best = nullptr;
  for (const Submission& s : submissions) {
    if (best == nullptr || s.created_at >= best->created_at) best = &s;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::expected<DownloadOutcome, FacadeError> download_or_update_course_exercises(
    const SkelvoClient& client, const fs::path& projects_dir,
    std::span<const std::uint32_t> exercise_ids, bool template_only) {
  log(LogLevel::Debug, kTarget, "downloading or updating course exercises in {}",
      display_path(projects_dir));
  if (!client.token())
    return std::unexpected(FacadeError::skelvo_client(SkelvoClientError::not_authenticated()));

  // The records are read while the server answers: for a course of
  // thousands of exercises either takes tens of milliseconds.
  auto loading = std::async(std::launch::async,
                            [&projects_dir] { return load_projects_config(projects_dir); });
  auto details = client.get_exercises_details(exercise_ids);
  auto records = loading.get();
  if (!details) return std::unexpected(FacadeError::skelvo_client(std::move(details.error())));
  if (!records) return std::unexpected(std::move(records.error()));

  log(LogLevel::Debug, kTarget, "checking the checksum of each exercise on the server");
  std::unordered_map<std::string, CourseListing> listings;
  for (const ExercisesDetails& d : *details)
    listings[d.course_name].names.insert_or_assign(d.id, d.exercise_name);
  std::vector<DownloadedExercise> skipped;
  // Usually every exercise of an unchanged course: no moves while it grows.
  skipped.reserve(details->size());
  std::vector<DownloadTask> tasks;
  // Exercises left out because their folder belongs to another one.
  std::vector<FailedDownload> refused;
  for (ExercisesDetails& d : *details) {
    auto found = folder_for(*records, projects_dir, listings.at(d.course_name), d);
    if (!found) {
      DownloadedExercise ex{d.course_name, d.exercise_name, found.error().path(), d.id};
      refused.push_back(FailedDownload{std::move(ex), message_chain(found.error())});
      continue;
    }
    const std::string* folder = *found;
    const ProjectsDirExercise* record = records->find_projects_dir_exercise(d.course_name, *folder);
    // A record of another id is an exercise the server no longer lists (a
    // course made again with new ids): the folder is the new one's, and so
    // must be its id, also when the archive did not change.
    if (record && record->id == d.id && record->checksum == d.checksum) {
      log(LogLevel::Info, kTarget, "Skipping exercise {} ({} in {}) due to identical checksum",
          d.id, d.course_name, d.exercise_name);
      // No path: nothing is done to it, and a course of thousands would pay
      // for thousands of paths.
      std::string name = folder == &d.exercise_name ? std::move(d.exercise_name) : *folder;
      skipped.push_back(DownloadedExercise{std::move(d.course_name), std::move(name), {}, d.id});
      continue;
    }
    DownloadedExercise ex{d.course_name, *folder,
                          projects_dir / fs::path(d.course_name) / fs::path(*folder), d.id};
    std::optional<std::uint32_t> old_submission;
    if (!record && !template_only) {
      auto submissions = client.get_exercise_submissions(d.id);
      if (!submissions)
        return std::unexpected(FacadeError::skelvo_client(std::move(submissions.error())));
      if (!d.hide_submission_results) {
        if (auto latest = latest_submission(*submissions)) old_submission = latest->id;
      }
    }
    tasks.push_back(DownloadTask{std::move(ex), std::move(d.checksum), old_submission});
  }

  // A download killed before its first record of a course left the record's
  // temporary file in a course directory that loading did not look into.
  std::set<fs::path> course_dirs;
  for (const DownloadTask& task : tasks) course_dirs.insert(task.exercise.path.parent_path());
  for (const fs::path& dir : course_dirs) remove_stale_temp_files(dir);

  const std::size_t n = tasks.size() + refused.size();
  if (n > (std::numeric_limits<std::uint32_t>::max() - 1) / 2) {
    log(LogLevel::Error, kTarget, "should never happen");
    std::abort();
  }
  start_stage<DownloadStageStart>(static_cast<std::uint32_t>(2 * n + 1),
                                  fmt::format("Downloading {} exercises", n), std::nullopt);
  log(LogLevel::Debug, kTarget, "downloading exercises");

  const std::size_t worker_count = std::min(tasks.size(), kMaxWorkers);
  std::vector<WorkerResult> results(worker_count);
  SharedState state{{}, std::move(tasks), {}, {}, results, client, projects_dir};
  // A worker that finishes while the records are being saved does not wait
  // for that save: its record goes with the next.
  SaveGroups<PendingRecord> saves(
      [&state](std::vector<PendingRecord> batch) { save_batch(state, std::move(batch)); });
  state.saves = &saves;
  {
    std::vector<std::jthread> workers;
    workers.reserve(worker_count);
    for (std::size_t i = 0; i < worker_count; ++i)
      workers.emplace_back([&state, i] { run_download_worker(state, i); });
    for (auto& w : workers) w.join();
  }

  std::vector<DownloadedExercise> downloaded;
  std::vector<FailedDownload> failed = std::move(refused);
  for (WorkerResult& r : results) {
    for (DownloadTask& t : r.downloaded) downloaded.push_back(std::move(t.exercise));
    for (auto& [t, e] : r.failed)
      failed.push_back(FailedDownload{std::move(t.exercise), message_chain(e)});
  }
  const std::size_t d = downloaded.size();
  const std::size_t f = failed.size();
  std::string finish;
  if (f > 0) {
    finish = fmt::format("Downloaded {} out of {} exercises ({} failed)", d, n, f);
  } else if (d != 0 || n != 0) {
    finish = fmt::format("Successfully downloaded {} out of {} exercises.", d, n);
  } else {
    finish = "Exercises are already up-to-date!";
  }
  finish_stage<ClientProgressData>(std::move(finish), std::nullopt);

  if (f > 0) return SomeFailed{std::move(downloaded), std::move(skipped), std::move(failed)};
  return AllDownloaded{std::move(downloaded), std::move(skipped)};
}

}  // namespace velk
