// Stand-in until the student-file archive lands: the plugin is still asked
// for (so an unknown directory fails as it will), then the whole directory
// is packed.

#include "framework/archive_whole_project.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/submission_archive.h"

namespace velk {

std::expected<std::string, PluginDispatchError> build_submission_archive(
    const std::filesystem::path& exercise_dir, ArchiveFormat format, bool /*deterministic*/,
    bool naive) {
  if (!naive) {
    if (auto rules = select_student_file_rules(exercise_dir); !rules)
      return std::unexpected(std::move(rules.error()));
  }
  auto bytes = archive_whole_project(format, exercise_dir);
  if (!bytes) return std::unexpected(PluginDispatchError::velk(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace velk
