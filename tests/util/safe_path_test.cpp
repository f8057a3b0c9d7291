/*
 * Tests SafeRoot::check_parents, which judges a path relative to a root: every directory component
 * before the last must stay inside the root, following symlinks, while the last component is left
 * unchecked. A refusal carries IoErrorKind::InvalidInput and either names the link below the root
 * that leads out or says the path itself climbs out. The fixture builds a tree with links that
 * resolve inside, links that leave by relative and absolute targets, and a dangling link. Further
 * cases cover a root that is itself a link, and path_is_symlink and exists_no_follow, which look
 * at a link rather than its target.
 */
#include "util/safe_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// root/ holds a real directory, links that stay inside and links that leave;
// outside/ is a sibling of the root.
class SafeRootTest : public ::testing::Test {
 protected:
  // Relative targets resolve from the link's own directory, so back_in in root/src points to
  // root/src/deep and inside/back_in/x/y stays inside; dangling's target never exists.
  void SetUp() override {
    fs::create_directories(tmp_ / "root/src/deep");
    fs::create_directories(tmp_ / "outside/dir");
    tmp_.write("root/file", "");
    fs::create_directory_symlink("src", tmp_ / "root/inside");
    fs::create_directory_symlink("../src/deep", tmp_ / "root/src/back_in");
    fs::create_directory_symlink("../outside/dir", tmp_ / "root/out");
    fs::create_directory_symlink(tmp_ / "outside", tmp_ / "root/src/absolute_out");
    fs::create_directory_symlink("../../outside", tmp_ / "root/src/deep/climbs");
    fs::create_directory_symlink("inside/../../outside", tmp_ / "root/via_inside");
    fs::create_symlink("missing", tmp_ / "root/dangling");
  }

  testing::TempDir tmp_;
};

TEST_F(SafeRootTest, AcceptsPathsThatStayInsideAndRefusesLinksThatLeave) {
  const fs::path root = tmp_ / "root";
  const struct {
    fs::path relative;
    std::optional<std::string> refused_link;  // below root; none when accepted
  } cases[] = {
      {"a.txt", std::nullopt},
      {"src/deep/a.txt", std::nullopt},
      {"new/dirs/below/a.txt", std::nullopt},
      {"file/below_a_file", std::nullopt},  // the writer itself fails there
      {"inside/a.txt", std::nullopt},
      {"src/back_in/a.txt", std::nullopt},
      {"inside/back_in/x/y", std::nullopt},
      // The last component is the caller's to replace, never checked here.
      {"out", std::nullopt},
      {"dangling", std::nullopt},
      {"out/a.txt", "out"},
      {"out/new/a.txt", "out"},
      {"src/absolute_out/a.txt", "src/absolute_out"},
      {"inside/deep/climbs/a.txt", "inside/deep/climbs"},
      {"via_inside/a.txt", "via_inside"},
      {"dangling/a.txt", "dangling"},
  };
  // Each case gets its own SafeRoot, so no case's outcome depends on an earlier check.
  for (const auto& c : cases) {
    SafeRoot safe(root);
    auto checked = safe.check_parents(c.relative);
    if (!c.refused_link) {
      // gtest evaluates the streamed message only when the assertion fails, so error() is read
      // only when there is an error to read.
      EXPECT_TRUE(checked.has_value()) << c.relative << ": " << checked.error().message();
      continue;
    }
    // ASSERT ends the test here, so error() below is never read from a result that holds a value.
    ASSERT_FALSE(checked.has_value()) << c.relative;
    EXPECT_EQ(checked.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(checked.error().message(),
              (root / *c.refused_link).string() + " is a link that leads out of " + root.string());
  }
}

// A leading .., a .. that passes back above the root, and an absolute path all get the same climbs
// out message, which quotes the relative path as given.
TEST_F(SafeRootTest, RefusesClimbingAndAbsoluteRelativePaths) {
  SafeRoot safe(tmp_ / "root");
  for (const fs::path relative : {"../x", "src/../../x", "/etc/x"}) {
    auto checked = safe.check_parents(relative);
    ASSERT_FALSE(checked.has_value()) << relative;
    EXPECT_EQ(checked.error().message(),
              relative.string() + " climbs out of " + (tmp_ / "root").string());
  }
}

// The alias itself is accepted as the root, but links below it are still judged, so inside passes
// and out is still refused.
TEST_F(SafeRootTest, ARootGivenAsALinkIsTheCallersChoice) {
  fs::create_directory_symlink(tmp_ / "root", tmp_ / "alias");
  SafeRoot safe(tmp_ / "alias");
  EXPECT_TRUE(safe.check_parents("inside/a.txt").has_value());
  EXPECT_FALSE(safe.check_parents("out/a.txt").has_value());
}

// src is a real directory and missing does not exist, so both report false; dangling exists
// because the link itself is there, whatever it points to.
TEST_F(SafeRootTest, LinkTestsNeverFollow) {
  EXPECT_TRUE(path_is_symlink(tmp_ / "root/out"));
  EXPECT_TRUE(path_is_symlink(tmp_ / "root/dangling"));
  EXPECT_FALSE(path_is_symlink(tmp_ / "root/src"));
  EXPECT_FALSE(path_is_symlink(tmp_ / "root/missing"));
  EXPECT_TRUE(exists_no_follow(tmp_ / "root/dangling"));
  EXPECT_TRUE(exists_no_follow(tmp_ / "root/file"));
  EXPECT_FALSE(exists_no_follow(tmp_ / "root/missing"));
}

}  // namespace
}  // namespace velk
