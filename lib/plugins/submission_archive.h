#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/archive_format.h"
#include "plugins/plugin_dispatch_error.h"

namespace velk {

/// The archive of an exercise's submission, in memory. Naive: the whole
/// directory. Otherwise only the student files that the directory's plugin
/// decides on; `PluginNotFound` when no plugin recognises the directory.
/// `deterministic` fixes the entries' times and modes.
std::expected<std::string, PluginDispatchError> build_submission_archive(
    const std::filesystem::path& exercise_dir, ArchiveFormat format, bool deterministic,
    bool naive);

}  // namespace velk
