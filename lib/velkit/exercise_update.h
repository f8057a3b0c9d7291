#pragma once

#include <expected>
#include <filesystem>

#include "client/skelvo_client.h"
#include "velkit/course_download.h"
#include "velkit/facade_error.h"

namespace velk {

/// Downloads again, one by one, every recorded exercise whose server checksum
/// changed, then writes the new checksums into the records of the courses
/// that changed (see `merge_course_config`). Stops at the first failure;
/// records are written only after every download succeeded. Always
/// `AllDownloaded`, with the downloaded exercises and nothing skipped.
///
/// An exercise is unpacked into its course's recorded directory, under the
/// server's name for it unless the course record gives that name to another
/// exercise; then it stays in the folder recorded under its own name. A new
/// server name is recorded beside the old one.
std::expected<DownloadOutcome, FacadeError> update_exercises(
    const SkelvoClient& client, const std::filesystem::path& projects_dir);

}  // namespace velk
