// Placeholder until the YAML reader lands: every exercise gets the defaults.
#include "framework/velk_project_yml.h"

namespace velk {

std::expected<std::optional<VelkProjectYml>, FrameworkError> read_project_settings(
    const std::filesystem::path& exercise_dir) {
  (void)exercise_dir;
  return std::nullopt;
}

std::expected<VelkProjectYml, FrameworkError> load_project_settings(const std::filesystem::path& exercise_dir) {
  auto read = read_project_settings(exercise_dir);
  if (!read) return std::unexpected(std::move(read.error()));
  return read->value_or(VelkProjectYml{});
}

}  // namespace velk
