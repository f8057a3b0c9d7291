/*
 * Tests install_maven_distribution, which unpacks a gzip tar of a Maven distribution into a cache
 * directory, renames the versioned top directory to apache-maven, writes a VERSION file last and
 * returns the shell launcher. It also tests resolve_mvn, which falls back to that carried archive
 * when mvn cannot be run. The cases cover a fresh cache, a current cache left alone, stale or
 * partial caches replaced, and failures whose error chains name the file or step that failed. Log
 * lines are filtered to the Maven plugin's target so that the order of each step's message can be
 * checked.
 */
#include "plugins/java/maven_distribution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/child_command.h"
#include "framework/tool_archive.h"
#include "plugins/fixture_exercise.h"
#include "plugins/java/maven_plugin.h"
#include "support/log_capture.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ToolEntry;
using Type = ToolEntry::Type;
using Lines = std::vector<std::string>;

// A distribution of three files, enough to tell a fresh unpacking from an
// old one. Made once: python is slow to start.
const std::string& tiny_distribution() {
  // Entry paths keep the versioned top directory apache-maven-3.8.1, which the install renames.
  static const std::string archive = testing::gzip_compress(testing::python_tar(
      {{"apache-maven-3.8.1/", "", Type::Dir},
       {"apache-maven-3.8.1/bin/mvn", "#!/bin/sh\necho new\n", Type::Executable},
       {"apache-maven-3.8.1/bin/mvn.cmd", "@echo new"},
       {"apache-maven-3.8.1/conf/settings.xml", "<settings/>"}}));
  return archive;
}

// The expected listing after a fresh install: directories end in a slash and files read
// path=content. The lines stand in byte order of the whole line, so the mvn.cmd line comes before
// the mvn= line because '.' sorts below '='. VERSION holds 3.8.1 with no line end.
const Lines kFreshTree = {"apache-maven/",
                          "apache-maven/VERSION=3.8.1",
                          "apache-maven/bin/",
                          "apache-maven/bin/mvn.cmd=@echo new",
                          "apache-maven/bin/mvn=#!/bin/sh\necho new\n",
                          "apache-maven/conf/",
                          "apache-maven/conf/settings.xml=<settings/>"};

// Keeps, in order, only the messages logged under the Maven plugin's target, so the checks ignore
// lines from any other target.
std::vector<std::string> messages(const testing::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines()) {
    if (line.target == "velkit_java::maven_plugin") out.push_back(line.message);
  }
  return out;
}

TEST(MavenDistributionTest, InstallsIntoAnEmptyCacheWithTheVersionFileLast) {
  const testing::TempDir dir;
  const fs::path cache = dir / "velk";
  const testing::LogCapture capture;
  // The cache directory does not exist yet; the install creates it.
  auto launcher = install_maven_distribution(tiny_distribution(), cache);
  ASSERT_TRUE(launcher.has_value()) << error_chain(launcher.error());
  // The shell launcher: "mvn.cmd" only runs on Windows.
  EXPECT_EQ(*launcher, cache / "apache-maven/bin/mvn");
  EXPECT_EQ(testing::list_tree(cache), kFreshTree);
  struct stat st {};
  ASSERT_EQ(::stat(launcher->c_str(), &st), 0);
  // All three execute bits must be set, which shows that the Executable entry type survives
  // unpacking.
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  // The version data is written after extraction and rename, so a VERSION file that is present
  // means the distribution is complete.
  EXPECT_EQ(messages(capture),
            (Lines{"extracting bundled tar", "renaming extracted archive to apache-maven",
                   "writing bundle version data"}));
}

TEST(MavenDistributionTest, ACurrentDistributionIsLeftAlone) {
  const testing::TempDir dir;
  const fs::path cache = dir / "velk";
  // A VERSION of exactly 3.8.1, with no line end, marks the cached distribution as current.
  dir.write("velk/apache-maven/VERSION", "3.8.1");
  dir.write("velk/apache-maven/bin/mvn", "old launcher");
  dir.write("velk/apache-maven-3.6.3/bin/mvn", "older");
  const testing::LogCapture capture;
  // The archive is not even looked at.
  auto launcher = install_maven_distribution("not gzip", cache);
  ASSERT_TRUE(launcher.has_value()) << error_chain(launcher.error());
  EXPECT_EQ(*launcher, cache / "apache-maven/bin/mvn");
  // Both the current tree and the unrelated older directory stay untouched.
  EXPECT_EQ(testing::list_tree(cache), (Lines{"apache-maven-3.6.3/", "apache-maven-3.6.3/bin/",
                                              "apache-maven-3.6.3/bin/mvn=older", "apache-maven/",
                                              "apache-maven/VERSION=3.8.1", "apache-maven/bin/",
                                              "apache-maven/bin/mvn=old launcher"}));
  // No step runs, so nothing is logged.
  EXPECT_EQ(messages(capture), Lines{});
}

TEST(MavenDistributionTest, AnythingButACompleteDistributionIsReplaced) {
  const struct {
    std::string name;
    Lines setup;  // "path=content" files below the cache
  } cases[] = {
      {"no version file", {"apache-maven/bin/mvn=old", "apache-maven/stale.jar=x"}},
      {"a version with a line end", {"apache-maven/VERSION=3.8.1\n", "apache-maven/stale.jar=x"}},
      {"another version", {"apache-maven/VERSION=3.6.3", "apache-maven-3.6.3/bin/mvn=older"}},
      {"an older distribution beside none", {"apache-maven-3.6.3/bin/mvn=older"}},
      // Unpacked over: same names overwritten, then renamed.
      {"an interrupted unpacking", {"apache-maven-3.8.1/bin/mvn=half"}},
  };
  // Each case starts from a fresh temp dir, so no case sees another case's files.
  for (const auto& c : cases) {
    const testing::TempDir dir;
    for (const auto& file : c.setup) {
      // Splits at the first '=', so the content may hold further '=' signs.
      const size_t eq = file.find('=');
      dir.write(fs::path("velk") / file.substr(0, eq), file.substr(eq + 1));
    }
    auto launcher = install_maven_distribution(tiny_distribution(), dir / "velk");
    ASSERT_TRUE(launcher.has_value()) << c.name << ": " << error_chain(launcher.error());
    // Every case ends in exactly the fresh tree. Stale files, the older apache-maven-3.6.3
    // directory and a half-written apache-maven-3.8.1 are all gone.
    EXPECT_EQ(testing::list_tree(dir / "velk"), kFreshTree) << c.name;
  }
}

TEST(MavenDistributionTest, FailuresNameTheirPlace) {
  const struct {
    std::string name;
    Lines setup;
    std::string archive;
    // FileError covers reading the version file and renaming; JarWrite covers anything going wrong
    // while unpacking the archive.
    JavaRunError::Kind kind;
    std::string chain;
  } cases[] = {
      {"an unreadable version file",
       {"apache-maven/VERSION=3.8\xFF"},
       tiny_distribution(),
       JavaRunError::Kind::FileError,
       "File IO error: Failed to read file at {cache}/apache-maven/VERSION: stream did not "
       "contain valid UTF-8"},
      {"an archive that is no gzip",
       {},
       "not gzip at all",
       JavaRunError::Kind::JarWrite,
       "Failed to write temporary .jar file {cache}: incorrect header check"},
      {"an entry that climbs out",
       {},
       testing::gzip_compress(
           testing::python_tar({{"apache-maven-3.8.1/bin/mvn", "x"}, {"../evil", "x"}})),
       JavaRunError::Kind::JarWrite,
       "Failed to write temporary .jar file {cache}: ../evil climbs out of {cache}"},
      {"an archive without the distribution's directory",
       {},
       testing::gzip_compress(testing::python_tar({{"maven/bin/mvn", "x"}})),
       JavaRunError::Kind::FileError,
       "File IO error: Failed to rename file {cache}/apache-maven-3.8.1 to {cache}/apache-maven: "
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    const fs::path cache = dir / "velk";
    for (const auto& file : c.setup) {
      const size_t eq = file.find('=');
      dir.write(fs::path("velk") / file.substr(0, eq), file.substr(eq + 1));
    }
    auto launcher = install_maven_distribution(c.archive, cache);
    ASSERT_FALSE(launcher.has_value()) << c.name;
    EXPECT_EQ(launcher.error().kind(), c.kind) << c.name;
    std::string expected = c.chain;
    // Replaces every {cache}, seven characters long, with this case's real cache path, which
    // differs for each temp dir.
    for (size_t at; (at = expected.find("{cache}")) != std::string::npos;)
      expected.replace(at, 7, cache.string());
    EXPECT_EQ(error_chain(launcher.error()), expected) << c.name;
    // The cache is dir/velk, so an entry ../evil would land at dir/evil. Its absence shows that
    // the climbing entry was refused before anything was written.
    EXPECT_FALSE(fs::exists(dir / "evil")) << c.name;
    // No failure leaves a VERSION of 3.8.1 behind, so a later call would not take the broken tree
    // for a current one.
    EXPECT_FALSE(fs::exists(cache / "apache-maven/VERSION") &&
                 testing::read_all(cache / "apache-maven/VERSION") == "3.8.1")
        << c.name;
  }
}

TEST(MavenDistributionTest, TheCarriedArchiveIsTheConfiguredFile) {
#ifdef VELK_CARRIED_MAVEN_FILE
  const auto carried = carried_maven_archive();
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(*carried, testing::read_all(VELK_CARRIED_MAVEN_FILE));
#else
  EXPECT_FALSE(carried_maven_archive().has_value());
#endif
}

// The fallback as a machine without Maven meets it: no mvn on the search
// path, the carried archive unpacked into the cache, and its launcher run.
TEST(MavenDistributionTest, TheCarriedMavenRunsWhereNoMvnIs) {
  const auto carried = carried_maven_archive();
  if (!carried) {
    // A build packs the Maven that it finds installed.
    ASSERT_FALSE(fs::exists(fs::path(VELK_MAVEN_HOME) / "bin/mvn"))
        << "this build carries no Maven, though " << VELK_MAVEN_HOME << " holds one";
    GTEST_SKIP() << "this build carries no Maven";
  }
  const testing::TempDir dir;
  // Only what the launcher itself calls.
  fs::create_directories(dir / "bin");
  // Links each program from the real search path into dir/bin, so PATH can hold them without any
  // mvn.
  for (const char* program : {"java", "uname", "dirname", "expr", "ls", "tr"}) {
    VELK_REQUIRE_PROGRAM(program);
    fs::create_symlink(*testing::find_on_path(program), dir / "bin" / program);
  }
  // PATH now reaches only the linked programs and JAVA_HOME is unset. HOME and XDG_DATA_HOME point
  // inside the temp dir, so the cache lands in dir/data/velk.
  const testing::ScopedEnv no_mvn("PATH", (dir / "bin").string());
  const testing::ScopedEnv no_java_home("JAVA_HOME", std::nullopt);
  const testing::ScopedEnv home("HOME", dir.path().string());
  const testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const testing::LogCapture capture;

  // The probe of mvn fails, which logs the fallback; the carried archive is then installed with
  // the same three steps as in the install tests.
  auto mvn = resolve_mvn(*carried);
  ASSERT_TRUE(mvn.has_value()) << error_chain(mvn.error());
  const fs::path distribution = dir / "data/velk/apache-maven";
  EXPECT_EQ(*mvn, distribution / "bin/mvn");
  EXPECT_EQ(messages(capture),
            (Lines{"could not execute mvn, using bundled maven", "extracting bundled tar",
                   "renaming extracted archive to apache-maven", "writing bundle version data"}));

  // Runs the unpacked launcher itself with a version query.
  auto ran = ChildCommand::piped(*mvn)
                 .with([](ProcessSpec spec) {
                   spec.arg("--batch-mode");
                   spec.arg("--version");
                   return spec;
                 })
                 .run();
  ASSERT_TRUE(ran.has_value()) << error_chain(ran.error());
  EXPECT_TRUE(ran->status.success()) << ran->stdout << ran->stderr;
  // Colour codes may stand around it.
  EXPECT_NE(ran->stdout.find("Apache Maven 3."), std::string::npos) << ran->stdout;
  // Maven reports its home as the renamed apache-maven directory, not the versioned name from the
  // archive.
  EXPECT_NE(ran->stdout.find("Maven home: " + distribution.string() + "\n"), std::string::npos)
      << ran->stdout;
}

}  // namespace
}  // namespace velk
