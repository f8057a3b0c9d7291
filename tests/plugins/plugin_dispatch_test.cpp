/*
 * Tests how a project directory or archive is matched to a language plugin. Each kind has a fixed
 * name and index, kinds are tried in kDetectionOrder, and the first kind that matches wins, with
 * one info line logged per detection. Unreadable settings surface as the cause of a no-match error
 * only when no other plugin matches. The tests also cover building plugin instances, Java plugins
 * whose machine cannot start, running tests through the wrapper, packaging with a given kind and
 * selecting student file rules.
 */
#include "plugins/plugin_dispatch.h"

#include <gtest/gtest.h>

#include <optional>

#include "framework/entry_archive.h"
#include "framework/raw_zip.h"
#include "plugins/java/java_bridge.h"
#include "plugins/layout.h"
#include "support/log_capture.h"
#include "support/plugin_record_printers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using K = PluginKind;

TEST(PluginDispatchTest, KindsAndNames) {
  const struct {
    PluginKind kind;
    std::string_view name;
  } cases[] = {
      {K::CSharp, "csharp"},    {K::Make, "make"},       {K::Maven, "apache-maven"},
      {K::NoTests, "No-Tests"}, {K::Python3, "python3"}, {K::R, "r"},
      {K::Ant, "apache-ant"},
  };
  // The enum's values are 0 to 6 in the order listed, each with the name shown; No-Tests is the
  // one name in mixed case.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<size_t>(cases[i].kind), i);
    EXPECT_EQ(plugin_kind_name(cases[i].kind), cases[i].name);
  }
  // NoTests is tried first and Ant last, so Maven wins over Ant whenever pom.xml is present.
  EXPECT_EQ(kDetectionOrder,
            (std::array{K::NoTests, K::CSharp, K::Make, K::Python3, K::R, K::Maven, K::Ant}));
}

TEST(PluginDispatchTest, DetectionOrderDecidesBetweenMatchingPlugins) {
  // Each layout matches several plugins, and the expected kind is the earliest of them in
  // kDetectionOrder. For example, a .csproj beats Make, Python3 and Maven, and a settings file
  // without no-tests does not make No-Tests match.
  const struct {
    std::vector<std::string> layout;
    PluginKind kind;
  } cases[] = {
      {{"pom.xml", "build.xml"}, K::Maven},
      {{"src/", "test/", "pom.xml"}, K::Maven},
      {{"src/", "test/"}, K::Ant},
      {{"src/", "Makefile", "setup.py"}, K::Make},
      {{"src/App.csproj", "Makefile", "setup.py", "pom.xml"}, K::CSharp},
      {{"setup.py", "R/", "pom.xml"}, K::Python3},
      {{"R/", "tests/testthat/", "build.xml"}, K::R},
      {{".velkproject.yml", "velk/__main__.py"}, K::Python3},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    testing::make_layout(dir.path(), c.layout);
    // Info only: reading the settings file logs its own trace and debug lines.
    testing::LogCapture capture(LogLevel::Info);
    auto kind = detect_language_plugin(dir.path());
    ASSERT_TRUE(kind.has_value()) << ::testing::PrintToString(c.layout);
    EXPECT_EQ(*kind, c.kind) << ::testing::PrintToString(c.layout);
    const auto lines = capture.lines();
    // Exactly one line at Info or above is logged: the detection message itself.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[0].target, "velkit_plugins");
    EXPECT_EQ(lines[0].message, "Detected project at " + dir.path().string() + " as " +
                                    std::string(plugin_kind_name(c.kind)));
  }
}

TEST(PluginDispatchTest, NoPluginForADirectory) {
  const testing::TempDir dir;
  testing::make_layout(dir.path(), {"README.md", "docs/"});
  auto kind = detect_language_plugin(dir.path());
  ASSERT_FALSE(kind.has_value());
  EXPECT_EQ(kind.error().kind(), PluginDispatchError::Kind::PluginNotFound);
  EXPECT_EQ(error_chain(kind.error()), "No matching plugin found for " + dir.path().string());
  // The error carries the directory that was examined.
  ASSERT_NE(kind.error().path(), nullptr);
  EXPECT_EQ(*kind.error().path(), dir.path());
}

// No-Tests cannot say yes to settings it cannot read: when no other plugin
// matches, those settings are named as the cause instead of being hidden.
TEST(PluginDispatchTest, UnreadableSettingsAreTheCauseWhenNoPluginMatches) {
  // Exactly 1 MiB: the 15-character no-tests line, the '#' and the closing newline make 17
  // characters, and (1 << 20) - 17 x's fill the rest, as the assertion checks.
  const std::string fits = "no-tests: true\n#" + std::string((1 << 20) - 17, 'x') + "\n";
  ASSERT_EQ(fits.size(), size_t{1} << 20);
  // A file of 1 MiB plus one byte is refused, but that only shows when nothing else matches: with
  // setup.py present, Python3 is still chosen. An invalid no-tests value is likewise named as the
  // cause.
  const struct {
    std::string settings;
    std::vector<std::string> layout;
    std::optional<PluginKind> kind;  // else the cause that ends the chain
    std::string cause;
  } cases[] = {
      {fits, {}, K::NoTests, ""},
      {fits + " ", {}, std::nullopt, "the settings file holds more than 1 MiB"},
      {fits + " ", {"setup.py"}, K::Python3, ""},
      {"no-tests: maybe\n",
       {"README.md"},
       std::nullopt,
       "no-tests: data did not match any variant of untagged enum NoTestsWrapper at line 1 "
       "column 11"},
  };
  for (const auto& c : cases) {
    // The trace names the layout and the settings size, which tells the two oversized cases apart.
    SCOPED_TRACE(::testing::PrintToString(c.layout) + " " + std::to_string(c.settings.size()));
    const testing::TempDir dir;
    testing::make_layout(dir.path(), c.layout);
    dir.write(".velkproject.yml", c.settings);
    auto kind = detect_language_plugin(dir.path());
    if (c.kind) {
      ASSERT_TRUE(kind.has_value()) << error_chain(kind.error());
      EXPECT_EQ(*kind, *c.kind);
      continue;
    }
    ASSERT_FALSE(kind.has_value());
    EXPECT_EQ(kind.error().kind(), PluginDispatchError::Kind::PluginNotFound);
    ASSERT_NE(kind.error().path(), nullptr);
    EXPECT_EQ(*kind.error().path(), dir.path());
    // The settings error is appended after a colon as the cause of the no-match.
    EXPECT_EQ(error_chain(kind.error()), "No matching plugin found for " + dir.path().string() +
                                             ": Failed to deserialize YAML from file at " +
                                             (dir / ".velkproject.yml").string() + ": " + c.cause);
  }
}

TEST(PluginDispatchTest, DetectionOrderInArchives) {
  // Entries under the top directory ex/ are matched like a directory layout and in the same order.
  // Makefile with src/ gives Make before Python3 and Maven, and a .csproj inside src/ gives
  // CSharp.
  const struct {
    std::vector<testing::ArchiveEntrySpec> entries;
    PluginKind kind;
  } cases[] = {
      {{{"ex/pom.xml"}, {"ex/src/"}, {"ex/Makefile"}}, K::Make},
      {{{"ex/setup.py"}, {"ex/src/"}, {"ex/Makefile"}}, K::Make},
      {{{"ex/build.xml"}, {"ex/pom.xml"}}, K::Maven},
      {{{"ex/R/f.R"}, {"ex/setup.py"}}, K::Python3},
      {{{"ex/Makefile"}, {"ex/src/"}, {"ex/src/App.csproj"}}, K::CSharp},
      {{{"ex/R/f.R"}, {"ex/build.xml"}}, K::R},
      {{{"ex/src/"}, {"ex/test/"}}, K::Ant},
  };
  for (const auto& c : cases) {
    auto archive = testing::zip_reader_of(c.entries);
    testing::LogCapture capture;
    auto kind = detect_language_plugin_in_archive(archive);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, c.kind);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "velkit_plugins");
    // The message for archives names no path.
    EXPECT_EQ(lines[0].message,
              "Detected project in archive as " + std::string(plugin_kind_name(c.kind)));
  }
}

TEST(PluginDispatchTest, ArchiveErrorsCountAsNoMatch) {
  // 1024 bytes of x are accepted as a tar reader. The failure shows only when detection reads the
  // archive, and it is reported as no match rather than as an archive error.
  auto garbage = ArchiveReader::create(std::string(1024, 'x'), ArchiveFormat::Tar);
  ASSERT_TRUE(garbage.has_value());
  auto from_garbage = detect_language_plugin_in_archive(*garbage);
  ASSERT_FALSE(from_garbage.has_value());
  EXPECT_EQ(from_garbage.error().kind(), PluginDispatchError::Kind::PluginNotFoundInArchive);
  EXPECT_EQ(error_chain(from_garbage.error()), "No matching plugin found in archive.");

  // A hostile name ends every plugin's walk before the project files behind it.
  auto hostile =
      ArchiveReader::create(testing::make_raw_zip({testing::stored_entry("../x", ""),
                                                   testing::stored_entry("ex/pom.xml", "")}),
                            ArchiveFormat::Zip);
  ASSERT_TRUE(hostile.has_value());
  auto from_hostile = detect_language_plugin_in_archive(*hostile);
  ASSERT_FALSE(from_hostile.has_value());
  // Although ex/pom.xml follows the hostile entry, the result is no match.
  EXPECT_EQ(from_hostile.error().kind(), PluginDispatchError::Kind::PluginNotFoundInArchive);

  // An archive holding only a README matches nothing.
  auto empty = testing::zip_reader_of({{"README.md"}});
  EXPECT_FALSE(detect_language_plugin_in_archive(empty).has_value());
}

TEST(PluginDispatchTest, CreateBuildsTheDetectedPlugin) {
  const struct {
    std::vector<std::string> layout;
    PluginKind kind;
  } cases[] = {
      {{"src/App.csproj"}, K::CSharp}, {{"src/", "Makefile"}, K::Make},
      {{"setup.py"}, K::Python3},      {{"R/"}, K::R},
      {{"pom.xml"}, K::Maven},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    testing::make_layout(dir.path(), c.layout);
    auto instance = create_language_plugin(dir.path());
    ASSERT_TRUE(instance.has_value()) << error_chain(instance.error());
    // Each instance reports the detected kind, and its plugin's own name equals that kind's name.
    EXPECT_EQ(instance->kind(), c.kind);
    EXPECT_EQ(instance->plugin().plugin_name(), plugin_kind_name(c.kind));
  }

  const testing::TempDir empty;
  auto none = create_language_plugin(empty.path());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), PluginDispatchError::Kind::PluginNotFound);
}

TEST(PluginDispatchTest, JavaPluginsThatCannotStartTheirMachineAreNotBuilt) {
  // Skipped where a Java machine already runs, since the test needs the machine's start to fail.
  if (java::Jvm::is_started()) GTEST_SKIP() << "a Java machine already runs in this process";
  const testing::TempDir java_home;
  // JAVA_HOME points at an empty directory, so no Java runtime library can be found; XDG_DATA_HOME
  // keeps the cache inside the temp dir.
  const testing::ScopedEnv home("JAVA_HOME", java_home.path().string());
  const testing::ScopedEnv data("XDG_DATA_HOME", (java_home / "data").string());
  for (const auto& layout : {std::vector<std::string>{"build.xml"}, {"pom.xml"}}) {
    const testing::TempDir dir;
    testing::make_layout(dir.path(), layout);
    auto instance = create_language_plugin(dir.path());
    ASSERT_FALSE(instance.has_value());
    // The failed start surfaces as a Velk dispatch error wrapping a Plugin framework error, and no
    // instance is built.
    EXPECT_EQ(instance.error().kind(), PluginDispatchError::Kind::Velk);
    ASSERT_NE(instance.error().framework_error(), nullptr);
    EXPECT_EQ(instance.error().framework_error()->kind(), FrameworkError::Kind::Plugin);
    EXPECT_TRUE(error_chain(instance.error())
                    .starts_with("Error in plugin: Java bridge panicked: no Java runtime library"))
        << error_chain(instance.error());
  }
}

TEST(PluginDispatchTest, TestRunsThroughTheWrapper) {
  const testing::TempDir dir;
  // Built directly from a NoTestsPlugin, without detection.
  PluginInstance no_tests(NoTestsPlugin{});
  auto passed = run_plugin_tests(no_tests, dir.path());
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(*passed, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "Default test",
                                                  .successful = true,
                                                  .points = {},
                                                  .message = {},
                                                  .exception = {}}},
                                .logs = {}}));
}

TEST(PluginDispatchTest, PackagingWithAKindStartsNothing) {
  const testing::TempDir dir;
  testing::make_layout(dir.path(), {"src/Main.java", "test/MainTest.java", ".velkproject.yml"});
  using Paths = std::unordered_set<fs::path>;
  // The kind is given, so no detection runs. Under Ant's rules only src/Main.java belongs to the
  // student, while the test file and the settings are exercise files.
  auto ant = collect_packaging_paths_with_plugin(K::Ant, dir.path());
  ASSERT_TRUE(ant.has_value());
  EXPECT_EQ(ant->student_file_paths, (Paths{"src/Main.java"}));
  EXPECT_EQ(ant->exercise_file_paths, (Paths{"test/MainTest.java", ".velkproject.yml"}));

  auto maven = collect_packaging_paths_with_plugin(K::Maven, dir.path());
  ASSERT_TRUE(maven.has_value());
  // Under Maven's rules none of the three files belongs to the student, so all three are exercise
  // files.
  EXPECT_TRUE(maven->student_file_paths.empty());
  EXPECT_EQ(maven->exercise_file_paths.size(), 3u);

  auto missing = collect_packaging_paths_with_plugin(K::Make, dir / "missing");
  ASSERT_FALSE(missing.has_value());
  // A missing directory fails while it is being walked.
  EXPECT_EQ(missing.error().kind(), FrameworkError::Kind::WalkDir);
}

TEST(PluginDispatchTest, StudentFileRulesOfTheDetectedPlugin) {
  const testing::TempDir dir;
  testing::make_layout(dir.path(), {"src/", "Makefile"});
  // Detects the plugin and reads the settings, which are the defaults when no settings file
  // exists.
  auto rules = select_student_file_rules(dir.path());
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->plugin().plugin_name(), "make");
  EXPECT_EQ(rules->project_settings(), VelkProjectYml{});
  EXPECT_TRUE(rules->is_student_file("src/main.c"));
  EXPECT_FALSE(rules->is_student_file("Makefile"));

  const testing::TempDir empty;
  auto none = select_student_file_rules(empty.path());
  ASSERT_FALSE(none.has_value());
  // With no plugin matching, the dispatch error's message comes through unchanged.
  EXPECT_EQ(error_chain(none.error()), "No matching plugin found for " + empty.path().string());
}

}  // namespace
}  // namespace velk
