/*
 * Helpers for the facade tests: a golden text with the temp dir filled in, a path's permission
 * bits (0 when stat fails), and the sorted entry names of a directory, which come out empty if it
 * cannot be read.
 */
#include "velkit/facade_test_env.h"

#include <sys/stat.h>

#include <algorithm>

namespace velk::testing {

std::string FacadeTest::golden(std::string_view name) const {
  const auto path = std::filesystem::path(VELK_FIXTURES_DIR) / "velkit" / name;
  std::string text = read_all(path);
  EXPECT_FALSE(text.empty()) << "missing golden file " << path;
  const std::string tmp = dir.path().string();
  // The search resumes just past the inserted path, so a temp dir that itself holds "{tmp}" is not
  // replaced again; "a {tmp}/x" with "/t" gives "a /t/x".
  for (std::size_t at = text.find("{tmp}"); at != std::string::npos; at = text.find("{tmp}", at)) {
    text.replace(at, 5, tmp);
    at += tmp.size();
  }
  return text;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velk::testing
