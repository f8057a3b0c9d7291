/*
 * Tests two kinds of code. One is the helpers that pick a project directory out of an entry path;
 * the other is find_project_dir_in_archive, which shows archive entries in order to the plugin's
 * scan until one names a directory. path_before_component and parent_of_named_file match whole,
 * case-sensitive components, accept either slash, and reject paths with a __MACOSX component
 * before the match. The walk stops at the first named directory, at the first error or at the
 * first bad entry name. When nothing was named it falls back to the scan's fallback.
 */
#include "framework/plugin/project_dir_in_archive.h"

#include <gtest/gtest.h>

#include "framework/entry_archive.h"
#include "framework/fake_plugin.h"
#include "framework/raw_zip.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntrySpec;
using testing::FakePlugin;
using testing::zip_reader_of;
using Found = std::expected<std::optional<fs::path>, FrameworkError>;

TEST(ProjectDirInArchiveTest, PathBeforeComponent) {
  const struct {
    fs::path path;
    std::string_view name;
    std::optional<fs::path> before;
  } cases[] = {
      {"ex/src/main.c", "src", "ex"},
      {"ex\\src\\main.c", "src", "ex"},
      {"src/main.c", "src", ""},
      {"src", "src", ""},
      {"a/src/b/src/c", "src", "a"},
      {"ex/srcx/a", "src", std::nullopt},
      {"ex/Src/a", "src", std::nullopt},
      {"__MACOSX/ex/src/a", "src", std::nullopt},
      {"ex/__MACOSX/src/a", "src", std::nullopt},
      {"ex/src/__MACOSX/a", "src", "ex"},
      {"ex/../src/a", "src", "ex/.."},
      {"ex//src/", "src", "ex"},
  };
  // Only the first matching component counts, so a/src/b/src/c gives a; components are not
  // normalised, so ex/../src/a gives ex/.. and not an empty path.
  for (const auto& c : cases) EXPECT_EQ(path_before_component(c.path, c.name), c.before) << c.path;
}

TEST(ProjectDirInArchiveTest, ParentOfNamedFile) {
  const struct {
    fs::path path;
    std::string_view name;
    std::optional<fs::path> parent;
  } cases[] = {
      {"ex/pom.xml", "pom.xml", "ex"},
      {"pom.xml", "pom.xml", ""},
      {"a\\b\\pom.xml", "pom.xml", "a/b"},
      {"ex/pom.xml/", "pom.xml", "ex"},
      {"ex/pom.xml.bak", "pom.xml", std::nullopt},
      {"ex/POM.xml", "pom.xml", std::nullopt},
      {"__MACOSX/ex/pom.xml", "pom.xml", std::nullopt},
      {"ex/pom.xml/..", "pom.xml", std::nullopt},
      {"", "pom.xml", std::nullopt},
  };
  // The name must be the last real component: a trailing slash is tolerated, but a trailing .., a
  // longer name or a different case is not, and an empty path yields nothing.
  for (const auto& c : cases) EXPECT_EQ(parent_of_named_file(c.path, c.name), c.parent) << c.path;
}

// The fake plugin names the directory of "marker" files and counts the
// entries it was shown.
struct MarkerTest {
  std::vector<fs::path> seen;
  FakePlugin plugin;
  MarkerTest() {
    // Records every path shown to the test so each case can check exactly how far the walk went.
    plugin.entry_test = [this](const fs::path& path, ArchiveEntry&) -> Found {
      seen.push_back(path);
      return parent_of_named_file(path, "marker");
    };
  }
};

TEST(ProjectDirInArchiveTest, FirstEntryThatShowsADirectoryEndsTheWalk) {
  MarkerTest t;
  auto archive = zip_reader_of({{"a/"}, {"a/x/marker"}, {"b/marker"}});
  EXPECT_EQ(find_project_dir_in_archive(archive, t.plugin), fs::path("a/x"));
  // The walk stops at a/x/marker, so b/marker is never shown; the directory entry a/ was shown
  // first and named nothing.
  EXPECT_EQ(t.seen, (std::vector<fs::path>{"a/", "a/x/marker"}));

  // Every walk starts again at the first entry with a fresh scan.
  t.seen.clear();
  EXPECT_EQ(find_project_dir_in_archive(archive, t.plugin), fs::path("a/x"));
  EXPECT_EQ(t.seen.size(), 2u);
}

TEST(ProjectDirInArchiveTest, NothingFoundGivesTheFallbackOrTheError) {
  MarkerTest t;
  auto archive = zip_reader_of({{"a/"}, {"a/readme"}});
  auto none = find_project_dir_in_archive(archive, t.plugin);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), FrameworkError::Kind::NoProjectDirInArchive);
  EXPECT_EQ(error_chain(none.error()), "No project directory found in archive");

  // With a fallback set, finding nothing returns it instead of the error, even for an archive
  // without any entries.
  t.plugin.scan_fallback = fs::path("a");
  EXPECT_EQ(find_project_dir_in_archive(archive, t.plugin), fs::path("a"));

  auto empty = zip_reader_of({});
  EXPECT_EQ(find_project_dir_in_archive(empty, t.plugin), fs::path("a"));
}

TEST(ProjectDirInArchiveTest, AnErrorOfTheTestEndsTheWalk) {
  MarkerTest t;
  t.plugin.entry_test = [&t](const fs::path& path, ArchiveEntry&) -> Found {
    t.seen.push_back(path);
    if (path == "bad") return std::unexpected(FrameworkError::no_project_dir_in_archive());
    return parent_of_named_file(path, "marker");
  };
  t.plugin.scan_fallback = fs::path("fallback");
  auto archive = zip_reader_of({{"x"}, {"bad"}, {"ex/marker"}});
  auto found = find_project_dir_in_archive(archive, t.plugin);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), FrameworkError::Kind::NoProjectDirInArchive);
  // The test's error wins over the fallback, and the entry after bad is never shown.
  EXPECT_EQ(t.seen, (std::vector<fs::path>{"x", "bad"}));
}

TEST(ProjectDirInArchiveTest, AnEntryNameThatClimbsOutEndsTheWalkBeforeTheTest) {
  MarkerTest t;
  // The entry named ../evil/marker ends the walk with a ZipName error before the test is called
  // for it, so only ok is recorded and ex/marker is never reached.
  auto bytes = testing::make_raw_zip({testing::stored_entry("ok", ""),
                                      testing::stored_entry("../evil/marker", ""),
                                      testing::stored_entry("ex/marker", "")});
  auto archive = ArchiveReader::create(bytes, ArchiveFormat::Zip);
  ASSERT_TRUE(archive.has_value());
  auto found = find_project_dir_in_archive(*archive, t.plugin);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), FrameworkError::Kind::ZipName);
  EXPECT_EQ(error_chain(found.error()), "Invalid name ../evil/marker in zip");
  EXPECT_EQ(t.seen, (std::vector<fs::path>{"ok"}));
}

TEST(ProjectDirInArchiveTest, AnUnreadableTarEndsTheWalkWithTarRead) {
  MarkerTest t;
  t.plugin.scan_fallback = fs::path("fallback");
  // A single 512-byte block of 'x' characters is not a usable tar header, so reading fails at the
  // first entry, no entry reaches the test and the fallback is not used.
  auto archive = ArchiveReader::create(std::string(512, 'x'), ArchiveFormat::Tar);
  ASSERT_TRUE(archive.has_value());
  auto found = find_project_dir_in_archive(*archive, t.plugin);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), FrameworkError::Kind::TarRead);
  EXPECT_TRUE(t.seen.empty());
}

}  // namespace
}  // namespace velk
