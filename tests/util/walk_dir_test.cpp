/*
 * Tests WalkDir, an iterator over a directory tree that yields each entry or an error, depth first
 * with every directory before its content. WalkOptions set min and max depth, sorting by file
 * name, and a filter that drops an entry together with its subtree. The walk helper collects
 * relative paths and depths, and the fixture builds root with two subdirectories and a file.
 * Further cases cover links below the root, which are reported but not entered, a root given as a
 * link, a missing or unreadable directory, and a bound on how many directory handles stay open
 * during a deep walk.
 */
#include "util/walk_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using velk::testing::TempDir;

struct Seen {
  std::string rel;  // relative to the temp dir, "" for a root at the temp dir
  size_t depth;
  // Defaulted equality and the printer below let EXPECT_EQ compare Seen lists and print them on
  // failure.
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.rel << ", " << s.depth << "}";
}

// Walks and records every entry relative to `base`; fails the test on an error.
std::vector<Seen> walk(const fs::path& base, const fs::path& root, WalkOptions options = {}) {
  std::vector<Seen> out;
  for (auto& item : WalkDir(root, std::move(options))) {
    // An error fails the test and is skipped, so the returned list holds only entries.
    EXPECT_TRUE(item.has_value()) << (item ? "" : item.error().message());
    if (!item) continue;
    out.push_back({item->path().lexically_relative(base).generic_string(), item->depth()});
  }
  return out;
}

// root/{a/x.txt, b/y/z.txt, c.txt}
class WalkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("root/b/y/z.txt", "z");
    tmp_.write("root/a/x.txt", "x");
    tmp_.write("root/c.txt", "c");
  }
  fs::path root() const { return tmp_ / "root"; }
  TempDir tmp_;
};

TEST_F(WalkDirTest, SortedDepthFirstWithEachDirectoryBeforeItsContent) {
  const std::vector<Seen> expected = {{"root", 0},      {"root/a", 1},   {"root/a/x.txt", 2},
                                      {"root/b", 1},    {"root/b/y", 2}, {"root/b/y/z.txt", 3},
                                      {"root/c.txt", 1}};
  // The root itself comes first at depth 0, before anything inside it.
  EXPECT_EQ(walk(tmp_.path(), root(), {.sort_by_file_name = true}), expected);

  // Unsorted: the same entries, each directory still before its content.
  auto unsorted = walk(tmp_.path(), root());
  ASSERT_EQ(unsorted.size(), expected.size());
  EXPECT_EQ(unsorted.front(), (Seen{"root", 0}));
  // No later entry may be the parent of an earlier one, which holds exactly when each directory
  // precedes its content.
  for (size_t i = 0; i < unsorted.size(); ++i) {
    const fs::path p = unsorted[i].rel;
    for (size_t j = i + 1; j < unsorted.size(); ++j)
      EXPECT_NE(fs::path(unsorted[j].rel), p.parent_path());
  }
}

TEST_F(WalkDirTest, DepthLimits) {
  struct Case {
    size_t min_depth;
    size_t max_depth;
    std::vector<std::string> expected;
  } cases[] = {
      {1,
       SIZE_MAX,
       {"root/a", "root/a/x.txt", "root/b", "root/b/y", "root/b/y/z.txt", "root/c.txt"}},
      {0, 0, {"root"}},
      {0, 1, {"root", "root/a", "root/b", "root/c.txt"}},
      {2, 2, {"root/a/x.txt", "root/b/y"}},
      {3, 1, {}},
  };
  // SIZE_MAX lets the walk go to any depth; in the last case min 3 exceeds max 1, which yields no
  // entries rather than an error.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& s :
         walk(tmp_.path(), root(),
              {.min_depth = c.min_depth, .max_depth = c.max_depth, .sort_by_file_name = true})) {
      got.push_back(s.rel);
    }
    EXPECT_EQ(got, c.expected) << "min " << c.min_depth << " max " << c.max_depth;
  }
}

TEST_F(WalkDirTest, FilterSkipsAnEntryWithItsSubtreeAndSeesNothingAboveMinDepth) {
  std::vector<std::string> asked;
  WalkOptions options{.min_depth = 1, .sort_by_file_name = true};
  // The filter is never asked about the root, below min_depth 1, nor about b's content, because
  // refusing b drops its subtree.
  options.filter = [&](const WalkEntry& e) {
    asked.emplace_back(e.file_name());
    return e.file_name() != "b";
  };
  std::vector<std::string> got;
  for (const auto& s : walk(tmp_.path(), root(), options)) got.push_back(s.rel);
  EXPECT_EQ(got, (std::vector<std::string>{"root/a", "root/a/x.txt", "root/c.txt"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "x.txt", "b", "c.txt"}));
}

TEST_F(WalkDirTest, LinksBelowTheRootAreReportedNotEntered) {
  fs::create_directory_symlink("a", root() / "link_dir");
  fs::create_symlink("nowhere", root() / "dangling");
  std::vector<std::string> got;
  // The marks are @ for is_symlink, ! for path_is_symlink and / for is_dir; neither link gets /,
  // so link_dir is reported as a link and not entered.
  for (auto& item : WalkDir(root(), {.sort_by_file_name = true})) {
    ASSERT_TRUE(item.has_value());
    if (item->depth() != 1) continue;
    got.push_back(std::string(item->file_name()) + (item->is_symlink() ? "@" : "") +
                  (item->path_is_symlink() ? "!" : "") + (item->is_dir() ? "/" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a/", "b/", "c.txt", "dangling@!", "link_dir@!"}));
}

TEST_F(WalkDirTest, RootGivenAsLinkIsFollowed) {
  fs::create_directory_symlink(root(), tmp_ / "via");
  // The root link is followed, yet every path keeps the via prefix rather than the target's path.
  auto seen = walk(tmp_.path(), tmp_ / "via", {.max_depth = 1, .sort_by_file_name = true});
  EXPECT_EQ(seen, (std::vector<Seen>{{"via", 0}, {"via/a", 1}, {"via/b", 1}, {"via/c.txt", 1}}));
  WalkDir w(tmp_ / "via");
  auto first = w.next();
  ASSERT_TRUE(first && first->has_value());
  EXPECT_TRUE((*first)->is_dir());
  // For the root, is_dir describes the target while path_is_symlink still reports the link.
  EXPECT_TRUE((*first)->path_is_symlink());
  EXPECT_EQ((*first)->file_name(), "via");

  // A trailing separator is no part of the root's name.
  WalkDir slash(root().string() + "/");
  auto again = slash.next();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->file_name(), "root");
}

TEST_F(WalkDirTest, MissingRootIsOneError) {
  // A missing root yields exactly one error item, and the iterator ends after it.
  WalkDir w(tmp_ / "missing");
  auto first = w.next();
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(first->error().message(), "IO error for operation on " + (tmp_ / "missing").string() +
                                          ": No such file or directory (os error 2)");
  EXPECT_FALSE(w.next().has_value());
}

// Walked by a child that gives up root, which would read the directory anyway.
TEST_F(WalkDirTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  // tmp_ gets all permission bits so the unprivileged child can reach root; b gets none, so only
  // reading b fails.
  fs::permissions(tmp_.path(), fs::perms::all);
  fs::permissions(root() / "b", fs::perms::none);
  const auto walked = testing::text_from_unprivileged_child([&] {
    std::string text;
    for (auto& item : WalkDir(root(), {.sort_by_file_name = true})) {
      text += item ? item->path().lexically_relative(tmp_.path()).string()
                   : "error: " + item.error().message();
      text += "\n";
    }
    return text;
  });
  // Skipped rather than failed where no unprivileged user can be switched to.
  if (!walked) GTEST_SKIP() << "cannot switch to an unprivileged user";
  // b itself is still yielded before reading it fails, and the walk goes on with c.txt.
  EXPECT_EQ(*walked, "root\nroot/a\nroot/a/x.txt\nroot/b\nerror: IO error for operation on " +
                         (root() / "b").string() +
                         ": Permission denied (os error 13)\nroot/c.txt\n");
}

// Counts the entries of /proc/self/fd, one per open descriptor; the listing holds a descriptor of
// its own while it runs.
size_t open_fds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(WalkDirHandles, AtMostTenDirectoriesOpenAtOnce) {
  TempDir tmp;
  fs::path dir = tmp / "d0";
  std::vector<std::string> expected = {"d0"};
  std::string rel = "d0";
  // Builds d0/d1/.../d25, 26 directories deep with a file f in every level but the last, deeper
  // than ten handles could cover at once.
  for (int i = 1; i <= 25; ++i) {
    tmp.write(fs::path(rel) / "f", "");
    expected.push_back(rel + "/f");
    rel += "/d" + std::to_string(i);
    fs::create_directories(tmp / rel);
    expected.push_back(rel);
  }
  // A directory's entries come in whatever order the file system keeps, so
  // compare as a set and check order through parents.
  const size_t baseline = open_fds();
  size_t most = 0;
  std::vector<std::string> got;
  for (auto& item : WalkDir(tmp / "d0")) {
    ASSERT_TRUE(item.has_value());
    most = std::max(most, open_fds());
    got.push_back(item->path().lexically_relative(tmp.path()).string());
  }
  EXPECT_LE(most - baseline, 10u + 1u);  // + the listing of /proc/self/fd itself
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  // Starting at 1 skips d0, whose parent lies outside the walk; each later entry's parent must
  // appear before it.
  for (size_t i = 1; i < got.size(); ++i) {
    const auto parent = fs::path(got[i]).parent_path().string();
    EXPECT_LT(std::find(got.begin(), got.end(), parent) - got.begin(), static_cast<long>(i))
        << got[i];
  }
}

}  // namespace
}  // namespace velk
