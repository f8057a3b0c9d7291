#include "plugins/make/make_exercise.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugins/fixture_exercise.h"

namespace fs = std::filesystem;

namespace velk::testing {

void copy_make_exercise(std::string_view name, const fs::path& dest) {
  const fs::path make = fixtures_dir() / "make";
  const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  fs::create_directories(dest);
  fs::copy(make / "runner", dest, options);
  fs::copy(make / "exercises" / name, dest, options);
}

bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string search = path;
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const fs::path candidate = fs::path(search.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace velk::testing
