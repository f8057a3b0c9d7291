/*
 * Appends "velk" to the platform's local data folder, or fails with the cache-directory error.
 */
#include "plugins/java/java_cache_dir.h"

#include "util/platform_folders.h"

namespace velk {

std::expected<std::filesystem::path, JavaRunError> java_cache_dir() {
  auto local = platform::local_data_dir();
  if (!local) return std::unexpected(JavaRunError::cache_dir());
  return *local / "velk";
}

}  // namespace velk
