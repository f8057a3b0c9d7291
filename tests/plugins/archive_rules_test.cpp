// Each plugin's test of archive entries, through the shared walk.
#include <gtest/gtest.h>

#include "framework/entry_archive.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/tar_writer.h"
#include "plugins/plugin_dispatch.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using K = PluginKind;
using testing::ArchiveEntrySpec;

// Expected value for a case that must fail with NoProjectDirInArchive; an empty path instead means
// the archive root itself is the project directory.
constexpr std::optional<fs::path> kNone = std::nullopt;

// Joins every entry name with a trailing space for failure labels, so {"ex/src/"}, {"ex/Makefile"}
// gives "ex/src/ ex/Makefile ".
std::string describe(const std::vector<ArchiveEntrySpec>& entries) {
  std::string out;
  for (const auto& e : entries) out += e.name + " ";
  return out;
}

// Entry names ending in "/" are directory entries.
TEST(ArchiveRulesTest, EachPluginsProjectDirectory) {
  // Some cases list the same entries in both orders (Ant's src and test, Make's src and Makefile)
  // with the same result, so the search must not depend on entry order.
  const struct {
    PluginKind kind;
    std::vector<ArchiveEntrySpec> entries;
    std::optional<fs::path> project_dir;  // none: NoProjectDirInArchive
  } cases[] = {
      {K::Maven, {{"ex/pom.xml"}, {"ex/src/main/A.java"}}, "ex"},
      {K::Maven, {{"pom.xml"}}, ""},
      {K::Maven, {{"__MACOSX/ex/pom.xml"}, {"ex/pom.xml"}}, "ex"},
      {K::Maven, {{"__MACOSX/ex/pom.xml"}}, kNone},
      {K::Maven, {{"ex/pom.xml/"}}, kNone},
      {K::Ant, {{"ex/"}, {"ex/src/"}, {"ex/test/"}}, "ex"},
      {K::Ant, {{"ex/test/"}, {"ex/src/"}}, "ex"},
      {K::Ant, {{"ex/src/A.java"}, {"ex/test/T.java"}}, kNone},
      {K::Ant, {{"ex/src/A.java"}, {"ex/build.xml"}}, "ex"},
      {K::Ant, {{"a/src/"}, {"b/test/"}}, kNone},
      {K::Ant, {{"__MACOSX/ex/src/"}, {"__MACOSX/ex/test/"}}, kNone},
      {K::Ant, {{"src/"}, {"test/"}}, ""},
      {K::Make, {{"ex/src/"}, {"ex/Makefile"}}, "ex"},
      {K::Make, {{"ex/Makefile"}, {"ex/src/"}}, "ex"},
      {K::Make, {{"ex/Makefile"}, {"ex/src/main.c"}}, kNone},
      {K::Make, {{"ex/Makefile"}}, kNone},
      {K::Make, {{"ex/src/"}, {"other/Makefile"}}, kNone},
      {K::Make, {{"ex/src/lib/"}, {"ex/Makefile"}}, "ex"},
      {K::CSharp, {{"ex/src/App/App.csproj"}}, "ex"},
      {K::CSharp, {{"ex/src/App.csproj"}}, "ex"},
      {K::CSharp, {{"src/App.csproj"}}, ""},
      {K::CSharp, {{"ex/src/a/b/App.csproj"}}, kNone},
      {K::CSharp, {{"ex/App.csproj"}}, kNone},
      {K::CSharp, {{"ex/src/.csproj"}}, kNone},
      {K::CSharp, {{"__MACOSX/ex/src/App.csproj"}}, kNone},
      {K::CSharp, {{"ex/src/App.csproj/"}}, kNone},
      {K::Python3, {{"ex/src/main.py"}}, "ex"},
      {K::Python3, {{"ex/__pycache__/setup.py"}}, kNone},
      {K::Python3, {{"ex/test/__init__.py"}}, "ex"},
      {K::Python3, {{"ex/velk/__main__.py"}}, "ex"},
      {K::Python3, {{"setup.py"}}, ""},
      {K::Python3, {{"ex/requirements.txt"}}, "ex"},
      {K::Python3, {{"ex/setup.py/"}}, kNone},
      {K::Python3, {{"ex/src/data.csv"}}, kNone},
      {K::Python3, {{"a/b/one.ipynb"}, {"c/two.ipynb"}}, "a/b"},
      {K::Python3, {{"a/b/one.ipynb"}, {"two.ipynb"}}, ""},
      {K::Python3, {{"a/b/c/one.ipynb"}, {"x/two.ipynb"}}, "x"},
      {K::Python3, {{"nb/one.ipynb"}, {"ex/setup.py"}}, "ex"},
      {K::Python3, {{"__MACOSX/one.ipynb"}}, kNone},
      {K::Python3, {{"__pycache__/one.ipynb"}}, kNone},
      {K::R, {{"ex/R/f.R"}}, "ex"},
      {K::R, {{"ex/tests/testthat/test-a.R"}}, "ex"},
      {K::R, {{"ex/testthat/x.R"}}, kNone},
      {K::R, {{"ex/R/"}}, "ex"},
      {K::R, {{"__MACOSX/ex/R/f.R"}}, kNone},
      {K::NoTests, {{"ex/.velkproject.yml", ""}}, kNone},
      {K::NoTests, {{"ex/pom.xml"}}, kNone},
  };
  // Each case gets a fresh zip holding only its entries, searched with the exercise plugin of its
  // kind.
  for (const auto& c : cases) {
    auto archive = testing::zip_reader_of(c.entries);
    auto found = find_project_dir_in_archive(archive, exercise_plugin_of(c.kind));
    // The label names the kind and the entries, so a failing case in this single test can be told
    // apart, for example "Make: ex/src/ ex/Makefile ".
    const auto label = std::string(plugin_kind_name(c.kind)) + ": " + describe(c.entries);
    if (c.project_dir) {
      ASSERT_TRUE(found.has_value()) << label << error_chain(found.error());
      EXPECT_EQ(*found, *c.project_dir) << label;
    } else {
      // gtest evaluates the streamed message only when the assertion fails, so *found is read only
      // when a path was found.
      ASSERT_FALSE(found.has_value()) << label << *found;
      // Failing is not enough: the error must be NoProjectDirInArchive, not a read or plugin
      // error.
      EXPECT_EQ(found.error().kind(), FrameworkError::Kind::NoProjectDirInArchive) << label;
    }
  }
}

// Tar directory entries count as directories too: make needs them.
TEST(ArchiveRulesTest, TarDirectoryEntries) {
  // The files go on disk first because the tar writer appends from real paths.
  const testing::TempDir dir;
  dir.write("ex/Makefile", "all:\n");
  fs::create_directories(dir / "ex/src");
  TarWriter tar;
  // Directory entries are added explicitly; the table shows that ex/Makefile without ex/src gives
  // no project directory for Make.
  ASSERT_TRUE(tar.append_dir(dir / "ex", "ex"));
  ASSERT_TRUE(tar.append_dir(dir / "ex/src", "ex/src"));
  ASSERT_TRUE(tar.append_file(dir / "ex/Makefile", "ex/Makefile"));
  // finish is called on an rvalue, so the writer is not used after it hands over the archive
  // bytes.
  auto archive = ArchiveReader::create(std::move(tar).finish(), ArchiveFormat::Tar);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(find_project_dir_in_archive(*archive, exercise_plugin_of(K::Make)), fs::path("ex"));
  // Language detection over the same archive must also settle on Make.
  EXPECT_EQ(detect_language_plugin_in_archive(*archive), K::Make);
}

// The No-Tests test reads the settings entry into memory: an entry of zeros
// that compresses to little but unpacks to gigabytes must be refused after
// its first MiB, not read whole.
TEST(ArchiveRulesTest, NoTestsRefusesASettingsEntryOverOneMiB) {
  // "no-tests: true\n#" is 16 bytes, so 16 + 1048559 x's + "\n" is exactly 1048576 bytes; the x's
  // sit in a YAML comment and do not change the settings.
  const std::string fits = "no-tests: true\n#" + std::string((1 << 20) - 17, 'x') + "\n";
  ASSERT_EQ(fits.size(), size_t{1} << 20);
  auto small = testing::zip_reader_of({{"ex/.velkproject.yml", fits}});
  // An entry of exactly 1 MiB is still accepted, and its no-tests setting makes ex the project
  // directory.
  EXPECT_EQ(find_project_dir_in_archive(small, exercise_plugin_of(K::NoTests)), fs::path("ex"));

  // One extra byte, 1048577 in all, is just past the limit.
  auto large = testing::zip_reader_of({{"ex/.velkproject.yml", fits + " "}});
  auto found = find_project_dir_in_archive(large, exercise_plugin_of(K::NoTests));
  ASSERT_FALSE(found.has_value());
  // The whole error chain is compared, including the entry's path inside the archive.
  EXPECT_EQ(error_chain(found.error()),
            "Failed to deserialize YAML from file at ex/.velkproject.yml: the settings file "
            "holds more than 1 MiB");
}

}  // namespace
}  // namespace velk
