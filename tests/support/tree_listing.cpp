/*
 * Lists every entry below a directory as one line each, sorted, so that a test can compare whole
 * trees with a single equality.
 */
#include "support/tree_listing.h"

#include <algorithm>

#include "support/temp_dir.h"

namespace velk::testing {

std::vector<std::string> list_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  // Any iteration error ends the walk with what has been gathered so far, which is nothing when
  // the root is missing.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    // The link check comes first because is_directory follows links. A link to a directory
    // therefore shows as a link and is never descended into.
    if (it->is_symlink()) {
      out.push_back(name + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      out.push_back(name + "/");
    } else {
      out.push_back(name + "=" + read_all(it->path()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velk::testing
