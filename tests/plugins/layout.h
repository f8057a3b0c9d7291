#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::testing {

/// Creates the entries below `root`: a name ending in "/" is a directory,
/// "name -> target" a symbolic link, anything else an empty file.
void make_layout(const std::filesystem::path& root, const std::vector<std::string>& entries);

}  // namespace velk::testing
