/*
 * Extracts only the student's files from a project archive into a target directory. The archive is
 * opened and its project directory located. Then the settings file is copied into the target,
 * because the student-file rules are built from settings read back from there. A single pass over
 * the entries maps each path below the project directory to a target-relative path, filters it
 * through the rules, and writes a file or creates a directory through a SafeRoot. The first error
 * stops the walk, and earlier writes stay.
 */
#include "framework/plugin/student_file_extraction.h"

#include "framework/archive_reader.h"
#include "framework/plugin/extraction_steps.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/student_file_rules.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

namespace fs = std::filesystem;
using detail::kExtractionLogTarget;

// Bundles what every entry needs so the per-entry step takes one argument; all three references
// must outlive the walk.
struct StudentEntryContext {
  const fs::path& project_dir;
  SafeRoot& target;
  const StudentFileRules& rules;
};

std::expected<void, FrameworkError> extract_student_file_entry(StudentEntryContext& context,
                                                               ArchiveEntry& entry) {
  auto path = entry.path();
  if (!path) return std::unexpected(std::move(path.error()));
  auto relative = detail::path_below_project_dir(*path, context.project_dir);
  // Entries outside the project directory are skipped without error.
  if (!relative) {
    log(LogLevel::Trace, kExtractionLogTarget, "skip {}, not in project dir", display_path(*path));
    return {};
  }
  log(LogLevel::Trace, kExtractionLogTarget, "processing {} -> {}", quoted_path(*path),
      quoted_path(detail::target_path(context.target.root(), *relative)));
  // Never true for the top-level settings file, which only the copy before the walk writes.
  if (!context.rules.is_student_file(*relative)) return {};
  // Regular files replace whatever stands at the target path; every other kind of entry becomes a
  // directory.
  if (entry.is_file()) {
    return detail::write_entry_file(entry, context.target, *relative, detail::ExistingFile::Remove);
  }
  return detail::create_entry_dir(context.target, *relative);
}

}  // namespace

std::expected<void, FrameworkError> extract_student_files(std::string compressed_project,
                                                          ArchiveFormat format,
                                                          const fs::path& target,
                                                          const ExercisePlugin& plugin) {
  log(LogLevel::Debug, kExtractionLogTarget, "Extracting student files to {}",
      display_path(target));
  auto archive = ArchiveReader::create(std::move(compressed_project), format);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto project_dir = find_project_dir_in_archive(*archive, plugin);
  if (!project_dir) return std::unexpected(std::move(project_dir.error()));
  log(LogLevel::Debug, kExtractionLogTarget, "Project directory in archive: {}",
      display_path(*project_dir));

  auto settings_path = detail::archive_settings_path(*project_dir);
  if (!settings_path) return std::unexpected(std::move(settings_path.error()));
  // The copy must come before the rules are built, since from_project_dir reads the settings from
  // the target.
  if (auto copied = detail::copy_archive_settings(*archive, *settings_path, target); !copied)
    return copied;
  auto rules = StudentFileRules::from_project_dir(plugin, target);
  if (!rules) return std::unexpected(std::move(rules.error()));

  SafeRoot safe_target(target);
  StudentEntryContext context{*project_dir, safe_target, *rules};
  auto pass = archive->iter();
  if (!pass) return std::unexpected(std::move(pass.error()));
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    // An empty entry marks the end of the archive and ends extraction successfully.
    if (!*entry) return {};
    if (auto handled = extract_student_file_entry(context, **entry); !handled) return handled;
  }
}

}  // namespace velk
