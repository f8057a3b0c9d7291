#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::testing {

/// Everything below `root`, sorted, links never followed: "dir/" for a
/// directory, "name=content" for a file, "name -> target" for a link.
/// Empty when the root does not exist.
std::vector<std::string> list_tree(const std::filesystem::path& root);

}  // namespace velk::testing
