/*
 * Tests how each plugin kind extracts an exercise archive into a temporary "target" directory. The
 * fixture builds a zip from entry specs and extracts it either as a whole project, optionally
 * cleaning, or as a submission's student files. Most cases seed the target before extracting, then
 * check which files keep their old content, which take the archive's and which are removed.
 * list_tree gives the result as "path=content" lines, with directories ending in "/". The last
 * test checks that an archive without the kind's project fails and never creates the target.
 */
#include "plugins/extraction.h"

#include <gtest/gtest.h>

#include "framework/entry_archive.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntrySpec;
using testing::list_tree;
using Tree = std::vector<std::string>;
using K = PluginKind;

// Each test gets its own TempDir. target() names a subdirectory that exists only once something
// writes there, and the last test relies on that.
class ExtractionWithPluginTest : public ::testing::Test {
 protected:
  // Builds a reader over a zip made from the entry specs. With clean left false, files the archive
  // does not name stay in the target.
  std::expected<void, FrameworkError> extract_project(PluginKind kind,
                                                      const std::vector<ArchiveEntrySpec>& entries,
                                                      bool clean = false) {
    auto reader = testing::zip_reader_of(entries);
    return extract_project_with_plugin(kind, reader, target(), clean);
  }
  // Unlike extract_project, this hands the plugin the zip's bytes with an explicit format instead
  // of a reader.
  std::expected<void, FrameworkError> extract_student_files(
      PluginKind kind, const std::vector<ArchiveEntrySpec>& entries) {
    return extract_student_files_with_plugin(kind, testing::zip_of(entries), ArchiveFormat::Zip,
                                             target());
  }
  [[nodiscard]] fs::path target() const { return tmp_ / "target"; }

  testing::TempDir tmp_;
};

// Each kind finds its project and keeps its own student files; the Java
// kinds need no virtual machine for it.
TEST_F(ExtractionWithPluginTest, EveryKindExtractsWithItsOwnRules) {
  // One row per kind. The file at the student path holds "mine" before extraction and must still
  // hold it afterwards. The file at the exercise path holds "old" and must take the archive's
  // content.
  const struct {
    PluginKind kind;
    std::vector<ArchiveEntrySpec> entries;
    std::string student;   // kept over an existing copy
    std::string exercise;  // replaced
  } cases[] = {
      {K::CSharp,
       {{"ex/src/App/App.csproj"}, {"ex/src/App/P.cs"}, {"ex/test/T.cs"}},
       "src/App/P.cs",
       "test/T.cs"},
      {K::Make, {{"ex/src/"}, {"ex/Makefile"}, {"ex/src/main.c"}}, "src/main.c", "Makefile"},
      {K::Maven, {{"ex/pom.xml"}, {"ex/src/main/A.java"}}, "src/main/A.java", "pom.xml"},
      {K::NoTests,
       {{"ex/.velkproject.yml", "no-tests: true\n"}, {"ex/a.txt"}},
       "a.txt",
       ".velkproject.yml"},
      {K::Python3, {{"ex/setup.py"}, {"ex/test/t.py"}, {"ex/src/m.py"}}, "src/m.py", "test/t.py"},
      {K::R, {{"ex/R/f.R"}, {"ex/tests/testthat/t.R"}}, "R/f.R", "tests/testthat/t.R"},
      {K::Ant, {{"ex/build.xml"}, {"ex/src/A.java"}}, "src/A.java", "build.xml"},
  };
  for (const auto& c : cases) {
    // Clears the previous row's files so each kind starts from only its two seeded files.
    fs::remove_all(target());
    tmp_.write(fs::path("target") / c.student, "mine");
    tmp_.write(fs::path("target") / c.exercise, "old");
    std::vector<ArchiveEntrySpec> entries = c.entries;
    // Entries given without content become "new" so a replacement can be seen. The No-Tests
    // settings entry already has content, so it keeps its own.
    for (auto& e : entries) {
      if (e.content.empty()) e.content = "new";
    }
    auto done = extract_project(c.kind, entries);
    ASSERT_TRUE(done.has_value()) << c.student << ": " << error_chain(done.error());
    EXPECT_EQ(testing::read_all(target() / c.student), "mine") << c.student;
    // No-Tests: the settings file is never the student's, and it is the archive's.
    const std::string replaced = c.kind == K::NoTests ? "no-tests: true\n" : "new";
    EXPECT_EQ(testing::read_all(target() / c.exercise), replaced) << c.exercise;
  }
}

// Seeds Makefile, src/main.c, src/old.c, notes.txt, lib/a.o and an empty build/ directory. Without
// clean, all of them survive and only Makefile is replaced. With clean, notes.txt, lib/a.o and
// build/ go, but lib/ itself, src/old.c and the student's src/main.c stay. With force_update on
// src, src/main.c takes the archive's "new", src/old.c is removed and the settings file is
// written.
TEST_F(ExtractionWithPluginTest, MakeKeepsStudentFilesUnlessForcedAndCleansTheRest) {
  const struct {
    std::string settings;
    bool clean;
    Tree after;
  } cases[] = {
      {"",
       false,
       {"Makefile=new", "build/", "lib/", "lib/a.o=", "notes.txt=", "src/", "src/main.c=mine",
        "src/old.c="}},
      {"", true, {"Makefile=new", "lib/", "src/", "src/main.c=mine", "src/old.c="}},
      {"force_update:\n  - src\n",
       true,
       {".velkproject.yml=force_update:\n  - src\n", "Makefile=new", "lib/", "src/",
        "src/main.c=new"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(target());
    tmp_.write("target/Makefile", "old");
    tmp_.write("target/src/main.c", "mine");
    tmp_.write("target/src/old.c", "");
    tmp_.write("target/notes.txt", "");
    tmp_.write("target/lib/a.o", "");
    // An empty directory the archive does not name, used to show that clean removes it.
    fs::create_directories(target() / "build");
    std::vector<ArchiveEntrySpec> entries = {
        {"ex/"}, {"ex/src/"}, {"ex/Makefile", "new"}, {"ex/src/main.c", "new"}};
    // Only the force_update row ships a settings file, so the first two rows run on the kind's
    // default rules.
    if (!c.settings.empty()) entries.push_back({"ex/.velkproject.yml", c.settings});
    ASSERT_TRUE(extract_project(K::Make, entries, c.clean).has_value()) << c.settings;
    EXPECT_EQ(list_tree(target()), c.after) << c.settings << c.clean;
  }
}

// With data listed as extra exercise files, a cleaning extraction replaces data/d.txt and drops
// data/stray.txt. The top-level a.txt and stray.txt count as the student's, so they are kept as
// they were.
TEST_F(ExtractionWithPluginTest, NoTestsCountsEverythingButSettingsAndExerciseFilesAsTheStudents) {
  const std::string settings = "no-tests: true\nextra_exercise_files:\n  - data\n";
  tmp_.write("target/a.txt", "mine");
  tmp_.write("target/data/d.txt", "old");
  tmp_.write("target/stray.txt", "");
  tmp_.write("target/data/stray.txt", "");
  ASSERT_TRUE(
      extract_project(
          K::NoTests,
          {{"ex/.velkproject.yml", settings}, {"ex/a.txt", "new"}, {"ex/data/d.txt", "new"}}, true)
          .has_value());
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=" + settings, "a.txt=mine", "data/",
                                       "data/d.txt=new", "stray.txt="}));

  // Empties the target so the second half shows only what student-file extraction writes: the
  // settings file and a.txt, nothing under data.
  fs::remove_all(target());
  ASSERT_TRUE(extract_student_files(K::NoTests, {{"ex/.velkproject.yml", settings},
                                                 {"ex/a.txt", "new"},
                                                 {"ex/data/d.txt", "new"}})
                  .has_value());
  EXPECT_EQ(list_tree(target()), (Tree{".velkproject.yml=" + settings, "a.txt=new"}));
}

// Only src/main is taken from a Maven submission. The submitted pom.xml and src/test file are
// skipped, the template A.java is overwritten and the unrelated notes.txt is left alone.
TEST_F(ExtractionWithPluginTest, MavenStudentFilesOfASubmission) {
  tmp_.write("target/src/main/A.java", "template");
  tmp_.write("target/notes.txt", "n");
  ASSERT_TRUE(extract_student_files(K::Maven, {{"ex/pom.xml", "submitted pom"},
                                               {"ex/src/main/A.java", "submitted"},
                                               {"ex/src/test/T.java", "submitted test"}})
                  .has_value());
  EXPECT_EQ(list_tree(target()),
            (Tree{"notes.txt=n", "src/", "src/main/", "src/main/A.java=submitted"}));
}

// Only entries under the directory holding pom.xml are extracted, with that prefix stripped, so
// "other/x" never reaches the target.
TEST_F(ExtractionWithPluginTest, MavenProjectSkipsItsSiblings) {
  ASSERT_TRUE(extract_project(K::Maven,
                              {{"ex/pom.xml", "p"}, {"ex/src/main/A.java", "a"}, {"other/x", "o"}})
                  .has_value());
  EXPECT_EQ(list_tree(target()), (Tree{"pom.xml=p", "src/", "src/main/", "src/main/A.java=a"}));
}

// A build.xml is no Maven project and a pom.xml is no R project. Both calls fail with the same
// framework error before anything is written.
TEST_F(ExtractionWithPluginTest, AnArchiveWithoutTheKindsProjectLeavesTheTargetUntouched) {
  auto project = extract_project(K::Maven, {{"ex/build.xml"}});
  ASSERT_FALSE(project.has_value());
  EXPECT_EQ(error_chain(project.error()), "No project directory found in archive");
  auto student = extract_student_files(K::R, {{"ex/pom.xml"}});
  ASSERT_FALSE(student.has_value());
  EXPECT_EQ(error_chain(student.error()), "No project directory found in archive");
  EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
}  // namespace velk
