/*
 * Tests extract_project. It finds the project directory in an archive through the plugin, then
 * writes only the entries under it into a target directory, keeping existing student files and
 * replacing what else stands in the way. The fixture sets the fake plugin to find the project
 * where project.txt lies. It throws when a reader cannot be built, so only extraction errors reach
 * the checks. The cases cover the three archive formats, settings taken from the archive or the
 * target, link entries, failures and what they leave, a size budget, the optional clean pass, and
 * entries or links that would lead outside the target.
 */
#include "framework/plugin/project_extraction.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/archive_format_printer.h"
#include "framework/entry_archive.h"
#include "framework/fake_plugin.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/raw_zip.h"
#include "framework/tar_writer.h"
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

// Log lines are filtered by this target so messages of other modules cannot disturb the exact
// comparisons.
constexpr std::string_view kTarget = "velkit_framework::plugin";

// The fake plugin finds the project where "project.txt" lies, and its rule
// takes the paths under "src" as the student's.
class ProjectExtractionTest : public ::testing::Test {
 protected:
  ProjectExtractionTest() {
    // project.txt marks its own parent as the project directory, so ex/project.txt makes ex the
    // root and anything outside ex is skipped.
    plugin_.entry_test = [](const fs::path& path, ArchiveEntry&) {
      return std::expected<std::optional<fs::path>, FrameworkError>(
          parent_of_named_file(path, "project.txt"));
    };
  }

  std::expected<void, FrameworkError> extract(std::string bytes, ArchiveFormat format,
                                              bool clean = false) {
    auto reader = ArchiveReader::create(std::move(bytes), format);
    // A reader that cannot be built means the test input is broken, not that extraction failed, so
    // it throws instead of returning an error.
    if (!reader) throw std::runtime_error(error_chain(reader.error()));
    return extract_project(*reader, target(), clean, plugin_);
  }
  std::expected<void, FrameworkError> extract_zip(const std::vector<ArchiveEntrySpec>& entries,
                                                  bool clean = false) {
    return extract(testing::zip_of(entries), ArchiveFormat::Zip, clean);
  }

  // The target lies inside the temporary directory and the fixture never creates it, so a test
  // that writes nothing there first extracts into a missing directory.
  [[nodiscard]] fs::path target() const { return tmp_ / "target"; }
  [[nodiscard]] std::string target_text() const { return target().string(); }

  // The lines this module logged, as "LEVEL message".
  static std::vector<std::string> lines_of(const testing::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.target == kTarget)
        out.push_back(std::string(log_level_name(line.level)) + " " + line.message);
    }
    return out;
  }

  testing::TempDir tmp_;
  testing::FakePlugin plugin_;
};

class ProjectExtractionFormats : public ProjectExtractionTest,
                                 public ::testing::WithParamInterface<ArchiveFormat> {};

TEST_P(ProjectExtractionFormats, WritesTheProjectIntoAMissingTarget) {
  const ArchiveFormat format = GetParam();
  // The same layout is built in each format under test; other/x lies outside ex and must be
  // skipped.
  const std::string bytes =
      testing::python_archive(format, {
                                          {"ex/", "", Type::Dir},
                                          {"ex/project.txt", "p"},
                                          {"ex/.velkproject.yml", "tests_timeout_ms: 5\n"},
                                          {"ex/src/a.c", "a"},
                                          {"ex/src/sub/", "", Type::Dir},
                                          {"ex/test/t.c", "t"},
                                          {"other/x", "outside"},
                                      });
  testing::LogCapture capture;
  auto done = extract(bytes, format);
  ASSERT_TRUE(done.has_value()) << error_chain(done.error());
  // The project's contents land without the ex prefix, including the empty directory src/sub;
  // test/ exists because its file was written.
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=tests_timeout_ms: 5\n", "project.txt=p",
                                       "src/", "src/a.c=a", "src/sub/", "test/", "test/t.c=t"}));
  const std::string t = target_text();
  const std::string format_name(archive_format_name(format));
  // Every entry, directories included, logs where it goes, with a directory entry's trailing slash
  // dropped from the destination; the project directory line says "zip" whatever the format.
  EXPECT_EQ(lines_of(capture),
            (std::vector<std::string>{
                "DEBUG Extracting to " + t + " (" + format_name + ")",
                "DEBUG Project dir in zip: ex",
                "TRACE processing \"ex/\" -> \"" + t + "\"",
                "TRACE processing \"ex/project.txt\" -> \"" + t + "/project.txt\"",
                "TRACE processing \"ex/src/a.c\" -> \"" + t + "/src/a.c\"",
                "TRACE processing \"ex/src/sub/\" -> \"" + t + "/src/sub\"",
                "TRACE processing \"ex/test/t.c\" -> \"" + t + "/test/t.c\"",
                "TRACE skip other/x, not in project dir",
            }));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ProjectExtractionFormats,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::Tar,
                                           ArchiveFormat::TarZstd),
                         [](const ::testing::TestParamInfo<ArchiveFormat>& param) {
                           // Names each instance after its format so a failure shows which format
                           // broke.
                           return std::string(archive_format_name(param.param));
                         });

TEST_F(ProjectExtractionTest, AProjectAtTheRootExtractsEverythingAndLogsAnEmptyProjectDir) {
  testing::LogCapture capture;
  // With project.txt at the root the project directory is empty, and __MACOSX entries are not
  // filtered during extraction, so they are written too.
  ASSERT_TRUE(extract_zip({{"project.txt", "p"}, {"__MACOSX/._x", "mac"}}).has_value());
  EXPECT_EQ(list_tree(target()), (Tree{"__MACOSX/", "__MACOSX/._x=mac", "project.txt=p"}));
  // The first logged line is the Extracting line; the second shows the empty project directory
  // after the colon.
  EXPECT_EQ(lines_of(capture)[1], "DEBUG Project dir in zip: ");
}

// Existing student files stay unless force-updated; everything else of the
// archive replaces what stands there.
TEST_F(ProjectExtractionTest, ExistingStudentFilesStayUnlessForceUpdated) {
  const struct {
    std::string settings;  // of the archive; none when empty
    std::string a_c;
  } cases[] = {
      {"", "mine"},
      {"force_update:\n  - src\n", "new"},
      {"force_update:\n  - src/b.c\n", "mine"},
      {"extra_exercise_files:\n  - src/a.c\n", "new"},
  };
  // Each case rebuilds the target with an old student file, an old exercise file and a file the
  // archive lacks.
  for (const auto& c : cases) {
    fs::remove_all(target());
    tmp_.write("target/src/a.c", "mine");
    // The old text is longer than "new", so a rewrite that did not truncate would leave trailing
    // old bytes and fail the check.
    tmp_.write("target/project.txt", "a much longer old text");
    tmp_.write("target/notes.txt", "n");
    std::vector<ArchiveEntrySpec> entries = {
        {"ex/project.txt", "new"}, {"ex/src/a.c", "new"}, {"ex/src/b.c", "new"}};
    // Without a settings entry the target's own settings are used, and the target has none here.
    if (!c.settings.empty()) entries.push_back({"ex/.velkproject.yml", c.settings});
    ASSERT_TRUE(extract_zip(entries).has_value()) << c.settings;
    // a.c is overwritten when force_update names src or extra_exercise_files names the file
    // itself; force_update of src/b.c does not reach a.c.
    EXPECT_EQ(testing::read_all(target() / "src/a.c"), c.a_c) << c.settings;
    EXPECT_EQ(testing::read_all(target() / "src/b.c"), "new") << c.settings;
    EXPECT_EQ(testing::read_all(target() / "project.txt"), "new") << c.settings;
    // A file the archive lacks survives any extraction without the clean pass.
    EXPECT_EQ(testing::read_all(target() / "notes.txt"), "n") << c.settings;
  }
}

TEST_F(ProjectExtractionTest, SettingsComeFromTheArchiveElseFromTheTarget) {
  // The target's own settings make test/ the student's, so its file stays.
  tmp_.write("target/.velkproject.yml", "extra_student_files:\n  - test\n");
  tmp_.write("target/test/t.c", "mine");
  // The archive has no settings, so the target's are used, test/ counts as the student's and the
  // settings file itself stays untouched.
  ASSERT_TRUE(extract_zip({{"ex/project.txt"}, {"ex/test/t.c", "new"}}).has_value());
  EXPECT_EQ(testing::read_all(target() / "test/t.c"), "mine");
  EXPECT_EQ(testing::read_all(target() / ".velkproject.yml"), "extra_student_files:\n  - test\n");

  // The archive's settings replace them before any entry is written.
  ASSERT_TRUE(extract_zip({{"ex/project.txt"},
                           {"ex/test/t.c", "new"},
                           {"ex/.velkproject.yml", "tests_timeout_ms: 1\n"}})
                  .has_value());
  // The archive's settings no longer list test, so t.c counts as an exercise file and is
  // overwritten.
  EXPECT_EQ(testing::read_all(target() / "test/t.c"), "new");
  EXPECT_EQ(testing::read_all(target() / ".velkproject.yml"), "tests_timeout_ms: 1\n");
}

TEST_F(ProjectExtractionTest, ReplacesWhatStandsInTheWayOfNonStudentFilesOnly) {
  tmp_.write("target/docs/inner/x", "old tree");  // a file of the archive goes here
  tmp_.write("target/src/kept/inner.c", "mine");  // a student path: stays
  tmp_.write("target/build", "a file");           // a directory entry of the archive
  tmp_.write("target/project.txt", "old");
  ASSERT_TRUE(extract_zip({{"ex/project.txt", "p"},
                           {"ex/docs", "doc"},
                           {"ex/src/kept", "archive"},
                           {"ex/build/"},
                           {"ex/new/deep/file.txt", "deep"}})
                  .has_value());
  // The docs directory tree gives way to the archive's file, but the plain file build stays
  // despite the directory entry ex/build/; src/kept is a student path and keeps its directory and
  // content, and new/deep is created for its file.
  EXPECT_EQ(list_tree(target()),
            (Tree{"build=a file", "docs=doc", "new/", "new/deep/", "new/deep/file.txt=deep",
                  "project.txt=p", "src/", "src/kept/", "src/kept/inner.c=mine"}));
}

// Links of the archive are no links on disk: with nothing there they become
// files holding what the entry holds; with something there nothing changes.
TEST_F(ProjectExtractionTest, LinkEntriesBecomeFilesOrChangeNothing) {
  // Runs once per format because the two store links differently, and only the tar here carries a
  // hard link.
  for (const ArchiveFormat format : {ArchiveFormat::Tar, ArchiveFormat::Zip}) {
    fs::remove_all(target());
    tmp_.write("target/src/taken", "mine");
    tmp_.write("target/taken", "exercise");
    std::vector<ToolEntry> entries = {
        {"ex/project.txt", "p"},
        {"ex/src/sym", "../elsewhere", Type::Symlink},
        {"ex/src/taken", "../elsewhere", Type::Symlink},
        {"ex/taken", "../elsewhere", Type::Symlink},
    };
    if (format == ArchiveFormat::Tar)
      entries.push_back({"ex/hard", "ex/project.txt", Type::Hardlink});
    ASSERT_TRUE(extract(testing::python_archive(format, entries), format).has_value());
    // A zip stores the link's target as its content; a tar stores nothing.
    const std::string link_text = format == ArchiveFormat::Zip ? "../elsewhere" : "";
    // sym had nothing at its path and becomes a regular file; src/taken and taken already existed,
    // so both keep their content although taken is not a student path.
    Tree expected = {"project.txt=p", "src/", "src/sym=" + link_text, "src/taken=mine",
                     "taken=exercise"};
    // The hard link becomes an empty file, not a copy of project.txt, and sorts first in the
    // listing.
    if (format == ArchiveFormat::Tar) expected.insert(expected.begin(), "hard=");
    EXPECT_EQ(list_tree(target()), expected) << archive_format_name(format);
  }
}

TEST_F(ProjectExtractionTest, FailuresAndWhatTheyLeave) {
  const std::string t = target_text();
  const struct {
    std::string name;
    Tree before;  // files "path=content" written into the target first
    std::vector<ArchiveEntrySpec> entries;
    FrameworkError::Kind kind;
    std::string message;
    Tree after;
  } cases[] = {
      {"no project directory",
       {},
       {{"ex/readme"}, {"ex/.velkproject.yml", "x"}},
       FrameworkError::Kind::NoProjectDirInArchive,
       "No project directory found in archive",
       {}},
      {"settings that do not read",
       {"src/a.c=mine"},
       {{"ex/project.txt"}, {"ex/.velkproject.yml", "tests_timeout_ms: [1]\n"}},
       FrameworkError::Kind::YamlDeserialize,
       "Failed to deserialize YAML from file at " + t +
           "/.velkproject.yml: tests_timeout_ms: invalid type: sequence, expected u32 at line 1 "
           "column 19",
       {".velkproject.yml=tests_timeout_ms: [1]\n", "src/", "src/a.c=mine"}},
      {"a file where a directory must go",
       {"blocker=file"},
       {{"ex/project.txt", "p"}, {"ex/blocker/x.c"}, {"ex/zzz.c"}},
       FrameworkError::Kind::FileError,
       "File IO error: Failed to create file at " + t +
           "/blocker/x.c: Not a directory (os error 20)",
       {"blocker=file", "project.txt=p"}},
  };
  // Each case starts from an empty target plus its before files, given as path=content and split
  // at the first '='.
  for (const auto& c : cases) {
    fs::remove_all(target());
    for (const auto& file : c.before) {
      const auto eq = file.find('=');
      tmp_.write(fs::path("target") / file.substr(0, eq), file.substr(eq + 1));
    }
    auto done = extract_zip(c.entries);
    ASSERT_FALSE(done.has_value()) << c.name;
    EXPECT_EQ(done.error().kind(), c.kind) << c.name;
    EXPECT_EQ(error_chain(done.error()), c.message) << c.name;
    // A failed extraction keeps what was written before the failure, such as project.txt or the
    // settings copied first, and writes nothing after it, so zzz.c never appears; with no project
    // directory the target lists nothing.
    EXPECT_EQ(list_tree(target()), c.after) << c.name;
  }
}

// An archive that unpacks to more than its budget stops at the file that
// passes it: that file is removed, what came before stays.
TEST_F(ProjectExtractionTest, AnArchiveOverItsBudgetStopsAndLeavesNoPartFile) {
  const std::string zip = testing::zip_of({{"ex/project.txt", "p"},
                                           {"ex/a.txt", std::string(500, 'a')},
                                           {"ex/big.txt", std::string(100000, 'b')},
                                           {"ex/z.txt", "z"}});
  // UnpackBudget(1000, zip.size()) allows 1000 unpacked bytes: project.txt and a.txt take 1 + 500
  // = 501, so big.txt crosses the limit while it is being written.
  auto reader = ArchiveReader::create(zip, ArchiveFormat::Zip, UnpackBudget(1000, zip.size()));
  ASSERT_TRUE(reader.has_value()) << error_chain(reader.error());
  auto done = extract_project(*reader, target(), false, plugin_);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(error_chain(done.error()),
            "File IO error: Failed to write file at " + target_text() +
                "/big.txt: the archive unpacks to more than 1000 bytes, the most allowed for an "
                "archive of " +
                std::to_string(zip.size()) + " bytes");
  // big.txt is removed rather than left partly written, and z.txt after it is never reached.
  EXPECT_EQ(list_tree(target()), (Tree{"a.txt=" + std::string(500, 'a'), "project.txt=p"}));
}

// The settings are copied through a temporary file: a copy that fails
// halfway leaves the old file whole and no stray file behind.
TEST_F(ProjectExtractionTest, ASettingsCopyThatFailsLeavesTheOldSettingsWhole) {
  tmp_.write("target/.velkproject.yml", "tests_timeout_ms: 1\n");
  // Flipping one bit of the stored CRC leaves the entry readable until its data is checked, so the
  // settings copy fails only after it has begun.
  testing::RawZipEntry corrupt = testing::deflated_entry(".velkproject.yml", "force_update: []\n");
  corrupt.crc ^= 1;
  auto done = extract(testing::make_raw_zip({testing::stored_entry("project.txt", ""), corrupt}),
                      ArchiveFormat::Zip);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(error_chain(done.error()),
            "File IO error: Failed to write file at " + target_text() +
                "/.velkproject.yml: invalid Zip archive: Invalid checksum");
  // project.txt is absent too, because the settings are copied before any entry is written.
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=tests_timeout_ms: 1\n"}));

  fs::remove_all(target());
  // A plain file where the target should be makes creating the target directory fail with EEXIST
  // before any settings are copied.
  tmp_.write("target", "a file");
  auto blocked = extract_zip({{"ex/project.txt"}, {"ex/.velkproject.yml", ""}});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(error_chain(blocked.error()), "File IO error: Failed to create directory at " +
                                              target_text() + ": File exists (os error 17)");
}

// The settings are read back into memory after the copy: one over 1 MiB is
// refused before it is written, and the old settings stay.
TEST_F(ProjectExtractionTest, SettingsOverOneMiBAreRefusedAndTheOldOnesStay) {
  tmp_.write("target/.velkproject.yml", "tests_timeout_ms: 1\n");
  // One byte over 1 << 20, which is just past the largest settings size accepted.
  const std::string large((1 << 20) + 1, 'a');
  tmp_.write("src/ex/project.txt", "p");
  tmp_.write("src/ex/.velkproject.yml", large);
  // The tar is built by TarWriter from files on disk while the zip comes from memory; both must be
  // refused the same way.
  TarWriter tar;
  ASSERT_TRUE(tar.append_file(tmp_ / "src/ex/project.txt", "ex/project.txt"));
  ASSERT_TRUE(tar.append_file(tmp_ / "src/ex/.velkproject.yml", "ex/.velkproject.yml"));
  const std::pair<ArchiveFormat, std::string> archives[] = {
      {ArchiveFormat::Zip,
       testing::zip_of({{"ex/project.txt", "p"}, {"ex/.velkproject.yml", large}})},
      {ArchiveFormat::Tar, std::move(tar).finish()},
  };
  for (const auto& [format, bytes] : archives) {
    const auto done = extract(bytes, format);
    ASSERT_FALSE(done.has_value()) << archive_format_name(format);
    EXPECT_EQ(error_chain(done.error()),
              "File IO error: Failed to write file at " + target_text() +
                  "/.velkproject.yml: the settings file holds more than 1 MiB")
        << archive_format_name(format);
    EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=tests_timeout_ms: 1\n"}));
  }
}

TEST_F(ProjectExtractionTest, AProjectDirThatIsNoTextFailsBeforeAnythingIsWritten) {
  // The lone \xff byte makes the found project directory name invalid UTF-8, which is refused
  // before the target is even created.
  const std::string bytes = testing::python_tar({{"e\xff/project.txt"}});
  auto done = extract(bytes, ArchiveFormat::Tar);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), FrameworkError::Kind::ProjectDirInvalidUtf8);
  EXPECT_FALSE(fs::exists(target()));
}

// Clean pass with the fake rule (student files under src).
TEST_F(ProjectExtractionTest, CleanPassRemovesWhatTheArchiveLacksExceptStudentFiles) {
  const struct {
    bool clean;
    std::string settings;  // the target's own
    Tree after;
  } cases[] = {
      {false,
       "",
       {".velkproject.yml=", "build/", "lib/", "lib/a.o=", "notes.txt=", "outlink -> ../outside",
        "project.txt=p", "src/", "src/new.c=n", "src/old.c="}},
      {true,
       "",
       {".velkproject.yml=", "lib/", "project.txt=p", "src/", "src/new.c=n", "src/old.c="}},
      {true,
       "force_update:\n  - src/old.c\n",
       {".velkproject.yml=force_update:\n  - src/old.c\n", "lib/", "project.txt=p", "src/",
        "src/new.c=n"}},
  };
  // Each case rebuilds a target with a file, a nested file and an empty directory the archive
  // lacks, a student file the archive lacks, and a link to a directory outside the target.
  for (const auto& c : cases) {
    fs::remove_all(target());
    fs::remove_all(tmp_ / "outside");
    tmp_.write("target/.velkproject.yml", c.settings);
    tmp_.write("target/notes.txt", "");
    tmp_.write("target/src/old.c", "");
    tmp_.write("target/lib/a.o", "");
    fs::create_directories(target() / "build");
    tmp_.write("outside/keep", "k");
    fs::create_directory_symlink("../outside", target() / "outlink");
    testing::LogCapture capture(LogLevel::Debug);
    // Without clean everything stays; with clean only src/old.c survives as a student file and lib
    // stays though emptied, unless force_update names src/old.c, which makes it removable too.
    ASSERT_TRUE(extract_zip({{"ex/project.txt", "p"}, {"ex/src/new.c", "n"}}, c.clean).has_value());
    EXPECT_EQ(list_tree(target()), c.after) << c.settings;
    // The link is removed as a file and not followed, so the directory outside keeps its content.
    EXPECT_EQ(list_tree(tmp_ / "outside"), (Tree{"keep=k"}));
    if (!c.clean || !c.settings.empty()) continue;
    // The target itself is not covered (the archive has no entry "ex/") and
    // holds files, so it is judged, logged and left in place.
    const std::string t = target_text();
    const auto lines = lines_of(capture);
    // The first two lines come before the clean pass; the rest are compared as a set, so their
    // order does not matter.
    const std::set<std::string> logged(lines.begin() + 2, lines.end());
    // Each judged path logs an rm line with the target as root; files then log "removing file",
    // the empty build directory logs its deletion, and lib, emptied during the pass, logs no
    // deletion and stays.
    EXPECT_EQ(logged, (std::set<std::string>{
                          "DEBUG deleting non-student files not in archive",
                          "DEBUG rm " + t + " " + t,
                          "DEBUG rm " + t + "/notes.txt " + t,
                          "DEBUG removing file " + t + "/notes.txt",
                          "DEBUG rm " + t + "/build " + t,
                          "DEBUG deleting empty directory " + t + "/build",
                          "DEBUG rm " + t + "/lib " + t,
                          "DEBUG rm " + t + "/lib/a.o " + t,
                          "DEBUG removing file " + t + "/lib/a.o",
                          "DEBUG rm " + t + "/outlink " + t,
                          "DEBUG removing file " + t + "/outlink",
                      }));
  }
}

// ---- nothing is written outside the target ----

TEST_F(ProjectExtractionTest, TarEntriesThatClimbOutAreSkipped) {
  // The target is nested two levels down so that an entry climbing one or two levels would still
  // land inside tmp_, where the listing would show it.
  const fs::path deep = tmp_ / "a/b";
  const std::string bytes = testing::python_tar({
      {"ex/project.txt", "p"},
      {"ex/../../x", "climb"},
      {"ex/src/../../../y", "climb"},
      {"/abs", "absolute"},
  });
  auto reader = ArchiveReader::create(bytes, ArchiveFormat::Tar);
  ASSERT_TRUE(reader.has_value());
  testing::LogCapture capture;
  ASSERT_TRUE(extract_project(*reader, deep / "target", false, plugin_).has_value());
  EXPECT_EQ(list_tree(tmp_.path()),
            (Tree{"a/", "a/b/", "a/b/target/", "a/b/target/project.txt=p"}));
  const auto lines = lines_of(capture);
  // These three are the last lines logged: each climbing or absolute tar entry is skipped as
  // outside the project directory instead of failing the extraction.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"TRACE skip ex/../../x, not in project dir",
                                      "TRACE skip ex/src/../../../y, not in project dir",
                                      "TRACE skip /abs, not in project dir"}));
}

TEST_F(ProjectExtractionTest, AZipEntryThatClimbsOutEndsTheExtraction) {
  const std::string bytes = testing::python_zip({{"ex/project.txt", "p"}, {"ex/../../x", "climb"}});
  auto done = extract(bytes, ArchiveFormat::Zip);
  ASSERT_FALSE(done.has_value());
  // Unlike a tar entry, a zip entry that climbs out ends the whole extraction with an error, and
  // project.txt, written before it, stays.
  EXPECT_EQ(error_chain(done.error()), "Invalid name ex/../../x in zip");
  EXPECT_EQ(list_tree(tmp_.path()), (Tree{"target/", "target/project.txt=p"}));
}

TEST_F(ProjectExtractionTest, LinksInTheTargetAreReplacedOrRefusedNeverWrittenThrough) {
  tmp_.write("outside_file", "theirs");
  fs::create_directories(tmp_ / "outside_dir");
  tmp_.write("target/src/real.c", "");
  // project.txt leads to a file outside, dangling to a missing path outside, alias to src inside
  // the target, and docs to a directory outside.
  fs::create_symlink("../outside_file", target() / "project.txt");
  fs::create_symlink("../made_outside", target() / "dangling");
  fs::create_directory_symlink("src", target() / "alias");
  fs::create_directory_symlink("../outside_dir", target() / "docs");
  auto done = extract_zip({{"ex/project.txt", "p"},
                           {"ex/dangling", "d"},
                           {"ex/alias/through.c", "t"},
                           {"ex/docs/new.txt", "n"}});
  ASSERT_FALSE(done.has_value());
  const std::string t = target_text();
  // Links are never written through: project.txt and dangling are replaced by regular files, alias
  // leads inside and is followed into src, and docs leads out, so writing below it fails the
  // extraction.
  EXPECT_EQ(error_chain(done.error()), "File IO error: Failed to create file at " + t +
                                           "/docs/new.txt: " + t +
                                           "/docs is a link that leads out of " + t);
  // Nothing appears outside the target: outside_file keeps its text, outside_dir stays empty and
  // made_outside is never created.
  EXPECT_EQ(list_tree(tmp_.path()),
            (Tree{"outside_dir/", "outside_file=theirs", "target/", "target/alias -> src",
                  "target/dangling=d", "target/docs -> ../outside_dir", "target/project.txt=p",
                  "target/src/", "target/src/real.c=", "target/src/through.c=t"}));
}

// An archive written on Windows names its entries with "\": its settings
// are found all the same, so its student files keep their meaning.
TEST_F(ProjectExtractionTest, ABackslashNamedZipKeepsItsSettings) {
  const std::string settings = "extra_student_files:\n  - docs\ntests_timeout_ms: 3000\n";
  tmp_.write("target/docs/d.txt", "mine");
  // Every name uses backslashes, the settings path included, which must still be recognised as
  // .velkproject.yml for docs to count as the student's.
  const std::string bytes = testing::python_zip({{"ex\\project.txt", "p"},
                                                 {"ex\\.velkproject.yml", settings},
                                                 {"ex\\docs\\d.txt", "course"},
                                                 {"ex\\docs\\e.txt", "course"}});
  ASSERT_TRUE(extract(bytes, ArchiveFormat::Zip).has_value());
  // docs/d.txt keeps the old text because the archive's settings make docs the student's, while
  // the new e.txt is written.
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=" + settings, "docs/", "docs/d.txt=mine",
                                       "docs/e.txt=course", "project.txt=p"}));
}

}  // namespace
}  // namespace velk
