#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "util/file.h"
#include "util/io_error.h"

namespace velk {

/// The error of `open_regular_file` for a path that names no regular file.
[[nodiscard]] IoError not_a_regular_file();

/// Opens a file that a person or another program could have replaced with
/// something else, as open(2) with `flags` and `mode` would, but never waits:
/// a FIFO (with or without a peer), socket or device is refused, and so is a
/// directory. Only a regular file is handed out. Fails with the system error
/// (EISDIR for a directory), `not_a_regular_file()` (`InvalidInput`) for
/// anything else at the path, and, when `flags` hold O_NOFOLLOW and the path
/// is a link, with an `InvalidInput` error saying that the link is not followed.
std::expected<File, IoError> open_regular_file(const std::filesystem::path& path, int flags,
                                               mode_t mode = 0);

}  // namespace velk
