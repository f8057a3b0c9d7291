#pragma once

#include <filesystem>

#include "util/file_metadata.h"

namespace velk::detail {

// The project tests look at fixed names inside an exercise; links are
// followed and anything that cannot be examined counts as absent.

inline bool entry_exists(const std::filesystem::path& path) {
  return file_metadata(path, FollowLinks::Yes).has_value();
}

inline bool is_directory(const std::filesystem::path& path) {
  auto m = file_metadata(path, FollowLinks::Yes);
  return m && m->kind == FileKind::Dir;
}

inline bool is_regular_file(const std::filesystem::path& path) {
  auto m = file_metadata(path, FollowLinks::Yes);
  return m && m->kind == FileKind::File;
}

}  // namespace velk::detail
