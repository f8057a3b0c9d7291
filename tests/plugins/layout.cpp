/*
 * Builds a test directory tree from short textual entries, creating each entry's parent
 * directories first.
 */
#include "plugins/layout.h"

#include <fstream>

namespace velk::testing {

void make_layout(const std::filesystem::path& root, const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    // Links are recognised first, and the text after the four-character arrow becomes the link
    // target unchanged.
    if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
      const auto link = root / entry.substr(0, arrow);
      std::filesystem::create_directories(link.parent_path());
      std::filesystem::create_symlink(entry.substr(arrow + 4), link);
    } else if (entry.back() == '/') {
      std::filesystem::create_directories(root / entry);
    } else {
      std::filesystem::create_directories((root / entry).parent_path());
      std::ofstream(root / entry).flush();
    }
  }
}

}  // namespace velk::testing
