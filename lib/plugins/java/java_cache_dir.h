#pragma once

#include <expected>
#include <filesystem>

#include "plugins/java/java_run_error.h"

namespace velk {

/// The per-user cache of the Java plugins: the local data folder joined with
/// "velk". Not created here. `CacheDir` when there is no such folder.
std::expected<std::filesystem::path, JavaRunError> java_cache_dir();

}  // namespace velk
