#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "util/file_error.h"

namespace velk {

/// Reads the whole file. `FileOpen` when it cannot be opened, `FileRead`
/// when reading fails.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

}  // namespace velk
