#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/archive_format.h"
#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "plugins/plugin_kind.h"

namespace velk {

/// `extract_project` with the kind's plugin; its result unchanged. Works
/// from the kind alone: nothing is started, no Java virtual machine either.
std::expected<void, FrameworkError> extract_project_with_plugin(PluginKind kind,
                                                                ArchiveReader& archive,
                                                                const std::filesystem::path& target,
                                                                bool clean);

/// `extract_student_files` with the kind's plugin over the archive bytes in
/// `format`; its result unchanged. Nothing is started.
std::expected<void, FrameworkError> extract_student_files_with_plugin(
    PluginKind kind, std::string compressed_project, ArchiveFormat format,
    const std::filesystem::path& target);

}  // namespace velk
