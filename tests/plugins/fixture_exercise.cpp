/*
 * Helpers that lay out fixture files for plugin tests. They resolve the fixtures directory from a
 * build-time macro, merge a Python exercise and its test runner into a destination, and write
 * executable script files.
 */
#include "plugins/fixture_exercise.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace velk::testing {

fs::path fixtures_dir() { return VELK_FIXTURES_DIR; }

// The three copies merge into dest in turn. With overwrite_existing, a runner file replaces a
// same-named exercise file, and runner-hmac files replace runner files.
void copy_python_exercise(std::string_view name, bool hmac, const fs::path& dest) {
  const fs::path python = fixtures_dir() / "python3";
  const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  fs::create_directories(dest);
  fs::copy(python / "exercises" / name, dest, options);
  fs::copy(python / "runner", dest, options);
  if (hmac) fs::copy(python / "runner-hmac", dest, options);
}

fs::path write_executable(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  {
    // The inner scope closes the stream, flushing the content before the permissions are changed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // Sets the mode to owner read/write/execute and group read/execute, and gives others nothing.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

}  // namespace velk::testing
