/*
 * Copies the runner first and the exercise second, so the exercise's files overwrite any runner
 * file with the same relative path.
 */
#include "plugins/make/make_exercise.h"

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

}  // namespace velk::testing
