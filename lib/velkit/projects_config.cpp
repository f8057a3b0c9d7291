#include "velkit/projects_config.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "decode/toml_source.h"
#include "decode/toml_writer.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_lock.h"
#include "util/temp_file.h"
#include "util/text.h"
#include "velkit/directory_name.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "velkit::config::projects_config";
constexpr std::string_view kCourseConfigFileName = "course_config.toml";

// Any failure to look at the path counts as its absence.
bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::string, TomlWriteError> serialize(const CourseConfig& record) {
  TomlRecord exercises;
  for (const auto& [name, exercise] : record.exercises) {
    TomlRecord entry;
    entry.add("id", exercise.id).add("checksum", exercise.checksum);
    exercises.add(name, std::move(entry));
  }
  TomlRecord root;
  root.add("course", record.course).add("exercises", std::move(exercises));
  return write_toml(root);
}

// Reads one course directory's record, its course name set to the
// directory's and names that cannot be directories left out.
std::expected<CourseConfig, FacadeError> read_record(const fs::path& file,
                                                     const std::string& dir_name) {
  auto text = read_file_to_string(file);
  if (!text) return std::unexpected(FacadeError::file_error(std::move(text.error())));
  auto record = decode_toml<CourseConfig>(*text);
  if (!record)
    return std::unexpected(FacadeError::deserialize_toml(file, std::move(record.error())));
  // Saving goes to the directory named by `course`: a record copied or
  // renamed by hand must not be written somewhere else.
  if (record->course != dir_name) {
    log(LogLevel::Warn, kTarget, "The record {} names the course {}; it is used as the course {}",
        display_path(file), debug_quote(record->course), dir_name);
    record->course = dir_name;
  }
  return std::move(*record);
}

// A name that cannot be a directory is never an exercise of ours: a record
// edited by hand may hold one, and saving the record would fail on it.
bool usable_exercise_name(const CourseConfig& record, const std::string& exercise) {
  if (is_plain_directory_name(exercise)) return true;
  log(LogLevel::Warn, kTarget,
      "local exercise name {} in course {} cannot be a directory, deleting from config",
      debug_quote(exercise), record.course);
  return false;
}

// The names in a course directory, by their `d_type`: what the pruning
// looks its exercises up in, so that a course of thousands of exercises
// costs one listing rather than a `stat` each.
using CourseListing = std::unordered_map<std::string, unsigned char>;

// Lists a course directory, removing on the way the temporary files of a
// process that was killed while it wrote there: nothing else would ever
// remove them. None when the listing lacks the record file that was just
// found there: a directory that could not be read says nothing of its exercises.
std::optional<CourseListing> list_course_dir(const fs::path& dir) {
  CourseListing names;
  const std::size_t removed = remove_stale_temp_files(
      dir, [&names](SweptEntry e) { names.emplace(std::string(e.name), e.type); });
  if (removed > 0) {
    log(LogLevel::Info, kTarget, "removed {} temporary files left by a stopped process from {}",
        removed, display_path(dir));
  }
  if (!names.contains(std::string(kCourseConfigFileName))) return std::nullopt;
  return names;
}

// Whether `<course dir>/<name>` exists, as `stat` would say: a link counts
// as what it points to, so links, entries of no known type and names the
// sweep may have removed are looked at again, and so is every name when
// there is no listing.
bool listed(const std::optional<CourseListing>& listing, const fs::path& course_dir,
            const std::string& name) {
  if (!listing) return path_exists(course_dir / name);
  auto it = listing->find(name);
  if (it == listing->end()) return false;
  if (it->second != DT_LNK && it->second != DT_UNKNOWN && !is_temp_file_name(name)) return true;
  return path_exists(course_dir / name);
}

// The entries directly inside the projects directory, in listing order.
std::expected<std::vector<fs::path>, FacadeError> list_entries(const fs::path& projects_dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(projects_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (ec) {
    return std::unexpected(
        FacadeError::walk_dir(WalkError::io(projects_dir, IoError::from_errno(ec.value()))));
  }
  return entries;
}

// Drops the exercises whose directories are gone and rewrites their records.
// `listings` holds each course directory's listing, by course name.
std::expected<void, FacadeError> prune(
    ProjectsDirConfig& config, const fs::path& projects_dir,
    const std::unordered_map<std::string, std::optional<CourseListing>>& listings) {
  static const std::optional<CourseListing> kNoListing;
  for (auto& [name, record] : config.courses) {
    const fs::path course_dir = projects_dir / record.course;
    const auto found = listings.find(record.course);
    const std::optional<CourseListing>& listing =
        found == listings.end() ? kNoListing : found->second;
    std::vector<std::string> gone;
    for (const auto& [exercise, entry] : record.exercises) {
      if (!usable_exercise_name(record, exercise)) {
        gone.push_back(exercise);
      } else if (!listed(listing, course_dir, exercise)) {
        log(LogLevel::Debug, kTarget, "local exercise {} not found, deleting from config",
            display_path(course_dir / exercise));
        gone.push_back(exercise);
      }
    }
    for (const auto& exercise : gone) record.exercises.erase(exercise);
    if (!gone.empty()) {
      if (auto saved = save_course_config(record, projects_dir); !saved) return saved;
    }
  }
  return {};
}

}  // namespace

const RecordDesc& ProjectsDirExercise::describe() {
  static const RecordDesc desc("ProjectsDirExercise",
                               {
                                   field<&ProjectsDirExercise::id>("id"),
                                   field<&ProjectsDirExercise::checksum>("checksum"),
                               });
  return desc;
}

const RecordDesc& CourseConfig::describe() {
  static const RecordDesc desc("CourseConfig", {
                                                   field<&CourseConfig::course>("course"),
                                                   field<&CourseConfig::exercises>("exercises"),
                                               });
  return desc;
}

const ProjectsDirExercise* ProjectsDirConfig::find_projects_dir_exercise(
    std::string_view course, std::string_view exercise) const {
  auto c = courses.find(std::string(course));
  if (c == courses.end()) return nullptr;
  auto e = c->second.exercises.find(std::string(exercise));
  return e == c->second.exercises.end() ? nullptr : &e->second;
}

CourseConfig& ProjectsDirConfig::course_config_entry(std::string course) {
  auto it = courses.find(course);
  if (it != courses.end()) return it->second;
  CourseConfig record{course, {}};
  return courses.emplace(std::move(course), std::move(record)).first->second;
}

std::expected<ProjectsDirConfig, FacadeError> load_projects_config(const fs::path& projects_dir) {
  PathLock lock(projects_dir);
  auto guard = lock.lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));

  auto entries = list_entries(projects_dir);
  if (!entries) return std::unexpected(std::move(entries.error()));
  ProjectsDirConfig config;
  std::unordered_map<std::string, std::optional<CourseListing>> listings;
  std::vector<fs::path> without_record;
  for (const fs::path& entry : *entries) {
    const fs::path file = entry / kCourseConfigFileName;
    if (!path_exists(file)) {
      without_record.push_back(entry);
      continue;
    }
    // Only a course directory with a record is known to be ours: a projects
    // directory found from an exercise's path may be any folder, whose
    // temporary files are left alone.
    std::optional<CourseListing> listing = list_course_dir(entry);
    std::string name = entry.filename().native();
    if (!is_valid_utf8(name))
      return std::unexpected(FacadeError::file_error(FileError::no_file_name(entry)));
    auto record = read_record(file, name);
    if (!record) return std::unexpected(std::move(record.error()));
    listings.insert_or_assign(name, std::move(listing));
    config.courses.insert_or_assign(std::move(name), std::move(*record));
  }
  if (!without_record.empty()) {
    std::string listed;
    for (const fs::path& entry : without_record) {
      if (!is_valid_utf8(entry.native())) continue;
      if (!listed.empty()) listed += ", ";
      listed += entry.native();
    }
    log(LogLevel::Warn, kTarget,
        "Files or directories with no config files found while loading projects from {}: [{}]",
        display_path(projects_dir), listed);
  }
  if (auto pruned = prune(config, projects_dir, listings); !pruned)
    return std::unexpected(std::move(pruned.error()));
  return config;
}

std::expected<void, FacadeError> merge_course_config(const fs::path& projects_dir,
                                                     const std::string& course,
                                                     const CourseExercises& entries) {
  if (auto ok = check_directory_name("course", course); !ok) return ok;
  PathLock lock(projects_dir);
  auto guard = lock.lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
  CourseConfig record{course, {}};
  const fs::path file = projects_dir / course / kCourseConfigFileName;
  if (path_exists(file)) {
    auto read = read_record(file, course);
    if (!read) return std::unexpected(std::move(read.error()));
    record = std::move(*read);
    std::erase_if(record.exercises, [&record](const auto& entry) {
      return !usable_exercise_name(record, entry.first);
    });
  }
  for (const auto& [name, entry] : entries) record.exercises.insert_or_assign(name, entry);
  return save_course_config(record, projects_dir);
}

std::expected<void, FacadeError> save_course_config(const CourseConfig& record,
                                                    const fs::path& projects_dir) {
  if (auto ok = check_directory_name("course", record.course); !ok) return ok;
  for (const auto& entry : record.exercises) {
    if (auto ok = check_directory_name("exercise", entry.first); !ok) return ok;
  }
  const fs::path dir = projects_dir / record.course;
  if (auto made = create_dir_all(dir); !made)
    return std::unexpected(FacadeError::file_error(std::move(made.error())));
  auto text = serialize(record);
  if (!text) return std::unexpected(FacadeError::toml_serialize(std::move(text.error())));

  // Through a temporary file: a write cut short must not leave a record that
  // fails every later load. A new record is created as any file is, under
  // the umask; a rewritten one keeps the mode it had.
  const fs::path file = dir / kCourseConfigFileName;
  auto temp = create_named_temp_file_in(dir, 0666);
  if (!temp) {
    return std::unexpected(
        FacadeError::file_error(FileError::file_create(file, box_error(std::move(temp.error())))));
  }
  const File& out = temp->file();
  std::expected<void, IoError> written = out.write_all(*text);
  if (written) written = out.sync();
  if (struct stat old{}; written && ::stat(file.c_str(), &old) == 0)
    written = out.set_mode(old.st_mode & 07777);
  if (!written)
    return std::unexpected(
        FacadeError::file_error(FileError::file_write(file, std::move(written.error()))));
  if (auto moved = std::move(*temp).persist(file); !moved) {
    return std::unexpected(
        FacadeError::file_error(FileError::file_create(file, box_error(std::move(moved.error())))));
  }
  return {};
}

}  // namespace velk
