/*
 * Tests collect_packaging_paths. It walks a project directory and sorts each entry that is not a
 * directory into student or exercise paths, relative to the project root, using the fake plugin's
 * "src" rule. The cases cover symlinks, hidden and settings files, empty directories and a root
 * given with a trailing slash. They also cover a missing root and an unreadable subdirectory,
 * where the walk must fail as a whole rather than return what it gathered.
 */
#include "framework/plugin/packaging_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "framework/fake_plugin.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using Paths = std::unordered_set<fs::path>;

// The fake plugin's rule accepts paths under "src".
TEST(PackagingWalkTest, SortsEveryEntryThatIsNotADirectory) {
  const testing::TempDir dir;
  dir.write("src/main.c", "");
  dir.write("src/sub/deep.c", "");
  dir.write("test/main_test.c", "");
  dir.write(".velkproject.yml", "");
  dir.write(".velknosubmit", "");
  dir.write("src/.hidden", "");
  // Empty directories add nothing to either set.
  fs::create_directories(dir / "empty/inner");
  fs::create_directories(dir / "outside/data");
  dir.write("outside/data/x", "");
  // The directory link is listed as a single entry and not descended into: src/linked is a student
  // path, and outside/data/x is reached only through its real location.
  fs::create_directory_symlink(dir / "outside", dir / "src/linked");
  fs::create_symlink("missing", dir / "test/dangling");

  const testing::FakePlugin plugin;
  auto paths = collect_packaging_paths(dir.path(), plugin);
  ASSERT_TRUE(paths.has_value()) << error_chain(paths.error());
  EXPECT_EQ(paths->student_file_paths,
            (Paths{"src/main.c", "src/sub/deep.c", "src/.hidden", "src/linked"}));
  EXPECT_EQ(paths->exercise_file_paths,
            (Paths{"test/main_test.c", ".velkproject.yml", ".velknosubmit", "test/dangling",
                   "outside/data/x"}));
}

TEST(PackagingWalkTest, EmptyProjectAndProjectGivenWithATrailingSlash) {
  const testing::TempDir dir;
  const testing::FakePlugin plugin;
  auto empty = collect_packaging_paths(dir.path(), plugin);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->student_file_paths.empty());
  EXPECT_TRUE(empty->exercise_file_paths.empty());

  dir.write("ex/src/a.c", "");
  // Paths still come out relative to ex, as src/a.c, when the root carries a trailing slash.
  auto slashed = collect_packaging_paths(dir.path().string() + "/ex/", plugin);
  ASSERT_TRUE(slashed.has_value());
  EXPECT_EQ(slashed->student_file_paths, (Paths{"src/a.c"}));
}

TEST(PackagingWalkTest, AMissingProjectIsAWalkError) {
  const testing::TempDir dir;
  const testing::FakePlugin plugin;
  auto paths = collect_packaging_paths(dir / "missing", plugin);
  ASSERT_FALSE(paths.has_value());
  EXPECT_EQ(paths.error().kind(), FrameworkError::Kind::WalkDir);
  EXPECT_EQ(error_chain(paths.error()),
            "IO error for operation on " + (dir / "missing").string() +
                ": No such file or directory (os error 2): No such file or "
                "directory (os error 2)");
}

// Run in a child that gives up root, which would read the directory anyway.
TEST(PackagingWalkTest, AnUnreadableSubdirectoryFailsWithoutAPartialResult) {
  constexpr int kCannotDropRoot = 10;
  const testing::TempDir dir;
  dir.write("src/a.c", "");
  dir.write("locked/b.c", "");
  // Permissions are set explicitly so the root and src stay traversable while locked denies
  // everything.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "src", fs::perms::all);
  fs::permissions(dir / "locked", fs::perms::none);
  testing::ForkedChild child([&](const testing::ChildChannel&) {
    // Root would read locked anyway, so the child switches to uid and gid 65534 first; setgid must
    // come before setuid because after dropping the user the process can no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    const testing::FakePlugin plugin;
    auto paths = collect_packaging_paths(dir.path(), plugin);
    const std::string expected =
        "IO error for operation on " + (dir / "locked").string() +
        ": Permission denied (os error 13): Permission denied (os error 13)";
    // Exit codes 1 and 2 tell the parent which check failed; the unexpected error text goes to
    // stderr for diagnosis.
    if (paths.has_value()) return 1;
    if (paths.error().kind() != FrameworkError::Kind::WalkDir ||
        error_chain(paths.error()) != expected) {
      std::fprintf(stderr, "got \"%s\"\n", error_chain(paths.error()).c_str());
      return 2;
    }
    return 0;
  });
  const int code = child.wait();
  // Only the code reserved for a failed privilege drop skips the test; any other nonzero code is a
  // failure.
  if (code == kCannotDropRoot) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace velk
