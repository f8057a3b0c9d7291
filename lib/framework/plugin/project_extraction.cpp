#include "framework/plugin/project_extraction.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "framework/plugin/extraction_steps.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/student_file_rules.h"
#include "util/file_util.h"
#include "util/invariant.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

namespace fs = std::filesystem;
using detail::kExtractionLogTarget;

// Paths below the target that the archive names, by `component_key`.
using CoveredSet = std::unordered_set<std::string>;

struct ProjectEntryContext {
  const std::string& settings_path;
  const fs::path& project_dir;
  SafeRoot& target;
  CoveredSet& covered;
  const StudentFileRules& rules;
};

std::expected<void, FrameworkError> extract_project_entry(ArchiveEntry& entry,
                                                          ProjectEntryContext& context) {
  auto path = entry.path();
  if (!path) return std::unexpected(std::move(path.error()));
  // The settings file was copied before the pass.
  if (path_equals(*path, fs::path(context.settings_path))) return {};
  auto relative = detail::path_below_project_dir(*path, context.project_dir);
  if (!relative) {
    log(LogLevel::Trace, kExtractionLogTarget, "skip {}, not in project dir", display_path(*path));
    return {};
  }
  const fs::path target_path = detail::target_path(context.target.root(), *relative);
  log(LogLevel::Trace, kExtractionLogTarget, "processing {} -> {}", quoted_path(*path),
      quoted_path(target_path));
  context.covered.insert(detail::component_key(*relative));

  // A link counts as something standing there, so a dangling one is never
  // written through.
  if (!exists_no_follow(target_path)) {
    if (entry.is_dir()) return detail::create_entry_dir(context.target, *relative);
    return detail::write_entry_file(entry, context.target, *relative,
                                    detail::ExistingFile::Truncate);
  }
  auto forced = context.rules.is_force_update_path(*relative);
  if (!forced) return std::unexpected(std::move(forced.error()));
  if (context.rules.is_student_file(*relative) && !*forced) return {};
  if (!entry.is_file()) return {};
  return detail::write_entry_file(entry, context.target, *relative, detail::ExistingFile::Truncate);
}

// The walk joins the target with one name per level, so the last `depth`
// names are the path below the target, however the target was written.
fs::path relative_to_target(const WalkEntry& entry) {
  std::vector<fs::path> names(entry.path().begin(), entry.path().end());
  if (entry.depth() > names.size()) invariant_failed("all entries are inside target");
  fs::path relative;
  for (size_t i = names.size() - entry.depth(); i < names.size(); ++i) relative /= names[i];
  return relative;
}

// True when a walk of the directory to depth one meets only the directory:
// an error of that walk counts as one more entry.
bool is_empty_dir(const fs::path& dir) {
  size_t entries = 0;
  for ([[maybe_unused]] auto& item : WalkDir(dir, WalkOptions{.max_depth = 1})) ++entries;
  return entries == 1;
}

std::expected<void, FrameworkError> remove_uncovered(const WalkEntry& entry,
                                                     const fs::path& target) {
  const fs::path& path = entry.path();
  log(LogLevel::Debug, kExtractionLogTarget, "rm {} {}", display_path(path), display_path(target));
  // A link below the target is not a directory here: it is removed like a
  // file, and what it points to stays.
  if (entry.is_dir()) {
    if (!is_empty_dir(path)) return {};
    log(LogLevel::Debug, kExtractionLogTarget, "deleting empty directory {}", display_path(path));
    if (auto removed = remove_empty_dir(path); !removed)
      return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
    return {};
  }
  log(LogLevel::Debug, kExtractionLogTarget, "removing file {}", display_path(path));
  if (auto removed = remove_file(path); !removed)
    return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  return {};
}

std::expected<void, FrameworkError> clean_target(const fs::path& target, const CoveredSet& covered,
                                                 const StudentFileRules& rules) {
  log(LogLevel::Debug, kExtractionLogTarget, "deleting non-student files not in archive");
  for (auto& item : WalkDir(target)) {
    // What cannot be read is left alone, a directory removed a moment ago included.
    if (!item) continue;
    const fs::path relative = relative_to_target(*item);
    if (covered.contains(detail::component_key(relative))) continue;
    auto forced = rules.is_force_update_path(relative);
    if (!forced) return std::unexpected(std::move(forced.error()));
    if (!*forced && rules.is_student_file(relative)) continue;
    if (auto removed = remove_uncovered(*item, target); !removed) return removed;
  }
  return {};
}

}  // namespace

std::expected<void, FrameworkError> extract_project(ArchiveReader& archive, const fs::path& target,
                                                    bool clean, const ExercisePlugin& plugin) {
  log(LogLevel::Debug, kExtractionLogTarget, "Extracting to {} ({})", display_path(target),
      archive_format_name(archive.format()));
  auto project_dir = find_project_dir_in_archive(archive, plugin);
  if (!project_dir) return std::unexpected(std::move(project_dir.error()));
  log(LogLevel::Debug, kExtractionLogTarget, "Project dir in zip: {}", display_path(*project_dir));

  auto settings_path = detail::archive_settings_path(*project_dir);
  if (!settings_path) return std::unexpected(std::move(settings_path.error()));
  if (auto copied = detail::copy_archive_settings(archive, *settings_path, target); !copied)
    return copied;
  auto rules = StudentFileRules::from_project_dir(plugin, target);
  if (!rules) return std::unexpected(std::move(rules.error()));

  CoveredSet covered{std::string(kProjectSettingsFileName)};
  SafeRoot safe_target(target);
  ProjectEntryContext context{*settings_path, *project_dir, safe_target, covered, *rules};
  auto pass = archive.iter();
  if (!pass) return std::unexpected(std::move(pass.error()));
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) break;
    if (auto handled = extract_project_entry(**entry, context); !handled) return handled;
  }
  if (clean) return clean_target(target, covered, *rules);
  return {};
}

}  // namespace velk
