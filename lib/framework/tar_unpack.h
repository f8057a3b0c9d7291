#pragma once

#include <expected>
#include <filesystem>

#include "framework/tar_reader.h"
#include "framework/unpack_budget.h"
#include "util/io_error.h"

namespace velk {

/// Unpacks every entry of the tar stream below `dir`, keeping the stored
/// paths; directories are created and files written anew (an executable bit
/// gives mode 0755, else 0644). Whatever stands at an entry's path is
/// replaced, and a link standing there is removed, never written through.
/// Links and special entries of the archive are skipped. An entry that
/// climbs out of `dir` (a ".." or a root) or leads out through a link
/// standing below it ends the unpacking with `InvalidInput` before anything
/// of it is written; entries unpacked before stay. Read and write failures
/// are returned as they come, the entry's path named in a write failure, and
/// the file that failed is removed. The files' bytes count against `budget`.
std::expected<void, IoError> unpack_tar(ByteReader& tar, const std::filesystem::path& dir,
                                        UnpackBudget budget);

}  // namespace velk
