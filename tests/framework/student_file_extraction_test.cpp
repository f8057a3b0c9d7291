/*
 * Tests extract_student_files, which unpacks a zip or tar archive into a target directory. Guided
 * by a plugin's entry test and the project settings, it writes only the student's files of the
 * project found in the archive. The fixture points a FakePlugin at a temporary target. Each test
 * seeds that target, builds an archive with the testing helpers and extracts it. It then compares
 * a listing of the tree, the error chain or the captured log lines with what is expected.
 */
#include "framework/plugin/student_file_extraction.h"

#include <gtest/gtest.h>

#include "framework/archive_format_printer.h"
#include "framework/entry_archive.h"
#include "framework/fake_plugin.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/tool_archive.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntrySpec;
using testing::list_tree;
using testing::ToolEntry;
using Tree = std::vector<std::string>;
using Type = ToolEntry::Type;

// The fake plugin finds the project where "project.txt" lies, and its rule
// takes the paths under "src" as the student's.
class StudentFileExtractionTest : public ::testing::Test {
 protected:
  StudentFileExtractionTest() {
    // The entry test never fails; it only reports where project.txt lies, so archives without that
    // file leave no project directory.
    plugin_.entry_test = [](const fs::path& path, ArchiveEntry&) {
      return std::expected<std::optional<fs::path>, FrameworkError>(
          parent_of_named_file(path, "project.txt"));
    };
  }

  std::expected<void, FrameworkError> extract(std::string bytes, ArchiveFormat format) {
    return extract_student_files(std::move(bytes), format, target(), plugin_);
  }
  std::expected<void, FrameworkError> extract_zip(const std::vector<ArchiveEntrySpec>& entries) {
    return extract(testing::zip_of(entries), ArchiveFormat::Zip);
  }

  // The fixture never creates the target; tests write into it or leave its creation to the
  // extraction.
  [[nodiscard]] fs::path target() const { return tmp_ / "target"; }

  testing::TempDir tmp_;
  testing::FakePlugin plugin_;
};

class StudentFileExtractionFormats : public StudentFileExtractionTest,
                                     public ::testing::WithParamInterface<ArchiveFormat> {};

TEST_P(StudentFileExtractionFormats, WritesOnlyTheStudentFiles) {
  const ArchiveFormat format = GetParam();
  // These template files show what is kept: the student's src/a.c is overwritten, while test/t.c
  // keeps its text because test is not a student path.
  tmp_.write("target/src/a.c", "template with a longer text");
  tmp_.write("target/test/t.c", "template test");
  const std::string bytes =
      testing::python_archive(format, {
                                          {"ex/", "", Type::Dir},
                                          {"ex/project.txt", "p"},
                                          {"ex/.velkproject.yml", "tests_timeout_ms: 5\n"},
                                          {"ex/src/a.c", "mine"},
                                          {"ex/src/sub/", "", Type::Dir},
                                          {"ex/src/new/deep.c", "deep"},
                                          {"ex/test/t.c", "changed test"},
                                          {"other/src/x.c", "outside"},
                                      });
  // Capture starts before the extraction so every log line of it is recorded.
  testing::LogCapture capture;
  auto done = extract(bytes, format);
  ASSERT_TRUE(done.has_value()) << error_chain(done.error());
  // project.txt and the changed test file are not written, and other/src/x.c lies outside the
  // project. src/new/ appears only because deep.c needed it, while src/sub/ comes from its own
  // directory entry.
  EXPECT_EQ(list_tree(target()),
            (Tree{".velkproject.yml=tests_timeout_ms: 5\n", "src/", "src/a.c=mine", "src/new/",
                  "src/new/deep.c=deep", "src/sub/", "test/", "test/t.c=template test"}));
  const std::string t = target().string();
  std::vector<std::string> lines;
  for (const auto& line : capture.lines()) {
    // Only the plugin's log target is kept, so lines from other components do not make the
    // comparison brittle.
    if (line.target == "velkit_framework::plugin")
      lines.push_back(std::string(log_level_name(line.level)) + " " + line.message);
  }
  // Every entry inside the project directory gets a trace line in archive order, including those
  // that are then not written. A directory entry maps to a path without its trailing slash.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DEBUG Extracting student files to " + t,
                       "DEBUG Project directory in archive: ex",
                       "TRACE processing \"ex/\" -> \"" + t + "\"",
                       "TRACE processing \"ex/project.txt\" -> \"" + t + "/project.txt\"",
                       "TRACE processing \"ex/.velkproject.yml\" -> \"" + t + "/.velkproject.yml\"",
                       "TRACE processing \"ex/src/a.c\" -> \"" + t + "/src/a.c\"",
                       "TRACE processing \"ex/src/sub/\" -> \"" + t + "/src/sub\"",
                       "TRACE processing \"ex/src/new/deep.c\" -> \"" + t + "/src/new/deep.c\"",
                       "TRACE processing \"ex/test/t.c\" -> \"" + t + "/test/t.c\"",
                       "TRACE skip other/src/x.c, not in project dir",
                   }));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, StudentFileExtractionFormats,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::Tar,
                                           ArchiveFormat::TarZstd),
                         [](const ::testing::TestParamInfo<ArchiveFormat>& param) {
                           return std::string(archive_format_name(param.param));
                         });

// In the first case no settings exist, so only src is written. In the second, the target's
// extra_student_files adds test, and the target's own settings file stays. In the third, the
// archive's settings replace the target's completely, so neither src nor test is written and only
// the archive's settings file remains.
TEST_F(StudentFileExtractionTest, TheArchiveSettingsDecideElseTheTargetOnes) {
  const struct {
    std::string target_settings;  // none when empty
    std::string archive_settings;
    Tree after;
  } cases[] = {
      {"", "", {"src/", "src/a.c=a"}},
      {"extra_student_files:\n  - test\n",
       "",
       {".velkproject.yml=extra_student_files:\n  - test\n", "src/", "src/a.c=a", "test/",
        "test/t.c=t"}},
      {"extra_student_files:\n  - test\n",
       "extra_exercise_files:\n  - src\n",
       {".velkproject.yml=extra_exercise_files:\n  - src\n"}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty target, or an earlier case's settings file would carry over.
    fs::remove_all(target());
    if (!c.target_settings.empty()) tmp_.write("target/.velkproject.yml", c.target_settings);
    std::vector<ArchiveEntrySpec> entries = {
        {"ex/project.txt"}, {"ex/src/a.c", "a"}, {"ex/test/t.c", "t"}};
    // The settings come after the files they govern, so the third case also shows that they apply
    // to entries that appear earlier in the archive.
    if (!c.archive_settings.empty()) entries.push_back({"ex/.velkproject.yml", c.archive_settings});
    ASSERT_TRUE(extract_zip(entries).has_value());
    EXPECT_EQ(list_tree(target()), c.after) << c.target_settings << c.archive_settings;
  }
}

// Whatever stands at a path that is written goes; a regular-file entry
// makes a file, every other entry a directory.
TEST_F(StudentFileExtractionTest, ReplacesWhatStandsThereAndMakesDirectoriesOfOtherEntries) {
  for (const ArchiveFormat format : {ArchiveFormat::Tar, ArchiveFormat::Zip}) {
    fs::remove_all(target());
    tmp_.write("target/src/was_dir/inner.c", "gone");
    tmp_.write("target/src/was_file", "gone");
    tmp_.write("target/src/kept_dir/inner.c", "kept");
    // was_dir turns from a directory with contents into a file, and was_file turns from a file
    // into a directory. kept_dir already is a directory and keeps its contents. The symlink entry
    // becomes a plain directory, not a link.
    std::vector<ToolEntry> entries = {
        {"ex/project.txt"},
        {"ex/src/was_dir", "file now"},
        {"ex/src/was_file/", "", Type::Dir},
        {"ex/src/kept_dir/", "", Type::Dir},
        {"ex/src/sym", "../../elsewhere", Type::Symlink},
    };
    // Only tar carries hard links; such an entry also becomes a directory.
    if (format == ArchiveFormat::Tar)
      entries.push_back({"ex/src/hard", "ex/project.txt", Type::Hardlink});
    ASSERT_TRUE(extract(testing::python_archive(format, entries), format).has_value());
    Tree expected = {"src/",     "src/kept_dir/",        "src/kept_dir/inner.c=kept",
                     "src/sym/", "src/was_dir=file now", "src/was_file/"};
    // Position 1 keeps the listing order: "src/hard/" falls between "src/" and "src/kept_dir/".
    if (format == ArchiveFormat::Tar) expected.insert(expected.begin() + 1, "src/hard/");
    EXPECT_EQ(list_tree(target()), expected) << archive_format_name(format);
  }
}

TEST_F(StudentFileExtractionTest, Failures) {
  const std::string t = target().string();
  const struct {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"not a zip", "not a zip", "invalid Zip archive: Could not find central directory end"},
      {"no project directory", testing::zip_of({{"ex/src/a.c"}}),
       "No project directory found in archive"},
      {"settings that do not read",
       testing::zip_of({{"ex/project.txt"}, {"ex/.velkproject.yml", "force_update: 3\n"}}),
       "Failed to deserialize YAML from file at " + t +
           "/.velkproject.yml: force_update: invalid type: integer `3`, expected a sequence at "
           "line 1 column 15"},
  };
  for (const auto& c : cases) {
    fs::remove_all(target());
    auto done = extract(c.bytes, ArchiveFormat::Zip);
    ASSERT_FALSE(done.has_value()) << c.name;
    // The whole error chain is compared, so each wrapping layer's wording counts.
    EXPECT_EQ(error_chain(done.error()), c.message) << c.name;
  }
}

TEST_F(StudentFileExtractionTest, AFailureHalfwayKeepsWhatWasWritten) {
  tmp_.write("target/src/blocker", "file");
  auto done = extract_zip({{"ex/project.txt"}, {"ex/src/a.c", "a"}, {"ex/src/blocker/x/y.c"}});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), FrameworkError::Kind::FileError);
  EXPECT_EQ(error_chain(done.error()), "File IO error: Failed to create directory at " +
                                           target().string() +
                                           "/src/blocker/x: Not a directory (os error 20)");
  // Nothing is rolled back: a.c stays and the blocking file is untouched.
  EXPECT_EQ(list_tree(target()), (Tree{"src/", "src/a.c=a", "src/blocker=file"}));
}

// ---- nothing is written outside the target ----

TEST_F(StudentFileExtractionTest, NothingIsWrittenOutsideTheTarget) {
  // The target lies two levels below tmp_, so an entry climbing two or three levels above it would
  // land inside the listed tree and show up.
  const fs::path deep = tmp_ / "a/b";
  const std::string bytes = testing::python_tar({
      {"ex/project.txt", "p"},
      {"ex/src/a.c", "a"},
      {"ex/../../x", "climb"},
      {"ex/src/../../../y", "climb"},
  });
  // The tar's climbing entries are skipped and the extraction still succeeds, while the zip with
  // the same kind of name is refused outright.
  ASSERT_TRUE(extract_student_files(bytes, ArchiveFormat::Tar, deep / "target", plugin_));
  const Tree written = {"a/", "a/b/", "a/b/target/", "a/b/target/src/", "a/b/target/src/a.c=a"};
  EXPECT_EQ(list_tree(tmp_.path()), written);

  auto climbing_zip = extract(testing::python_zip({{"ex/project.txt"}, {"ex/../../x", "climb"}}),
                              ArchiveFormat::Zip);
  ASSERT_FALSE(climbing_zip.has_value());
  EXPECT_EQ(error_chain(climbing_zip.error()), "Invalid name ex/../../x in zip");
  // The listing is unchanged, so the refused zip wrote nothing, not even its project.txt entry's
  // directory.
  EXPECT_EQ(list_tree(tmp_.path()), written);
}

TEST_F(StudentFileExtractionTest, LinksInTheTargetAreReplacedOrRefusedNeverWrittenThrough) {
  tmp_.write("outside/file", "theirs");
  tmp_.write("outside/dir/keep", "k");
  fs::create_directories(target() / "src");
  fs::create_symlink("../../outside/file", target() / "src/file_link");
  fs::create_symlink("../../made_outside", target() / "src/dangling");
  fs::create_directory_symlink("../../outside/dir", target() / "src/dir_link");
  fs::create_directory_symlink("../../outside/dir", target() / "src/dir_entry_link");
  fs::create_directory_symlink("../../outside", target() / "src/out");
  // A regular file replaces each link: to a file outside, to a missing path and to a directory. A
  // real directory replaces the directory link. Writing beneath src/out, a link to a directory
  // outside, fails instead.
  auto done = extract_zip({{"ex/project.txt"},
                           {"ex/src/file_link", "f"},
                           {"ex/src/dangling", "d"},
                           {"ex/src/dir_link", "l"},
                           {"ex/src/dir_entry_link/"},
                           {"ex/src/out/file", "through"}});
  ASSERT_FALSE(done.has_value());
  const std::string t = target().string();
  EXPECT_EQ(error_chain(done.error()), "File IO error: Failed to create file at " + t +
                                           "/src/out/file: " + t +
                                           "/src/out is a link that leads out of " + t);
  // Everything outside keeps its content. The link beneath which the write was refused is left as
  // it was, while every earlier link has been replaced.
  EXPECT_EQ(
      list_tree(tmp_.path()),
      (Tree{"outside/", "outside/dir/", "outside/dir/keep=k", "outside/file=theirs", "target/",
            "target/src/", "target/src/dangling=d", "target/src/dir_entry_link/",
            "target/src/dir_link=l", "target/src/file_link=f", "target/src/out -> ../../outside"}));
}

TEST_F(StudentFileExtractionTest, ABackslashNamedZipKeepsItsSettings) {
  const std::string settings = "extra_student_files:\n  - docs\n";
  // Backslashes in these zip names act as path separators, so the project, its settings and the
  // docs folder are all found as if slashes were used.
  const std::string bytes = testing::python_zip({{"ex\\project.txt", "p"},
                                                 {"ex\\.velkproject.yml", settings},
                                                 {"ex\\docs\\d.txt", "mine"},
                                                 {"ex\\src\\a.c", "a"}});
  ASSERT_TRUE(extract(bytes, ArchiveFormat::Zip).has_value());
  // The settings file read from the backslash-named entry takes effect, which is why docs/d.txt is
  // written as a student file.
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=" + settings, "docs/", "docs/d.txt=mine",
                                       "src/", "src/a.c=a"}));
}

}  // namespace
}  // namespace velk
