// Behaviour that depends on what an exercise's ".velkproject.yml" says.
#include <gtest/gtest.h>

#include "framework/entry_archive.h"
#include "framework/fake_plugin.h"
#include "framework/plugin/packaging_walk.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/test_run_wrapper.h"
#include "plugins/layout.h"
#include "plugins/plugin_dispatch.h"
#include "support/plugin_record_printers.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Substring test used to look for the parser's inner message inside a whole error chain, so the
// assertions do not depend on how the outer layers word their messages.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The value "maybe" is neither a boolean nor a mapping with points, so this is the malformed
// setting reused across the tests. kNoTestsMessage is the inner text expected somewhere in the
// error chain it produces.
constexpr std::string_view kBadNoTests = "no-tests: maybe\n";
constexpr std::string_view kNoTestsMessage =
    "data did not match any variant of untagged enum NoTestsWrapper";

// Checks is_no_tests_project and read_no_tests_points on the same file. Only the hyphenated key
// counts, so "no_tests" gives false. An empty value is false. A points mapping turns the exercise
// on and keeps each point as its text, so 3 and -3 stay "3" and "-3". Malformed values and a
// non-mapping root give false and no points here rather than an error.
TEST(SettingsDrivenTest, NoTestsSettingMakesANoTestsExercise) {
  const struct {
    std::string_view settings;
    bool no_tests;
    std::vector<std::string> points;
  } cases[] = {
      {"no-tests: true\n", true, {}},
      {"no-tests: false\n", false, {}},
      {"no-tests:\n", false, {}},
      {"no_tests: true\n", false, {}},
      {"", false, {}},
      {"no-tests:\n  points: [week1, 3]\n", true, {"week1", "3"}},
      {"no-tests:\n  points: [1, two, -3]\n", true, {"1", "two", "-3"}},
      {kBadNoTests, false, {}},
      {"[not, a, mapping]\n", false, {}},
  };
  // A fresh directory per case, so no settings file carries over from one case to the next.
  for (const auto& c : cases) {
    const testing::TempDir dir;
    dir.write(".velkproject.yml", c.settings);
    EXPECT_EQ(is_no_tests_project(dir.path()), c.no_tests) << c.settings;
    EXPECT_EQ(read_no_tests_points(dir.path()), c.points) << c.settings;
  }
}

// The layout also holds pom.xml, a Makefile and setup.py. With no-tests set to true the NoTests
// plugin still wins, so its check runs before the file-based ones.
TEST(SettingsDrivenTest, NoTestsComesFirstInDetection) {
  const testing::TempDir dir;
  testing::make_layout(dir.path(), {"pom.xml", "src/", "Makefile", "setup.py"});
  dir.write(".velkproject.yml", "no-tests: true\n");
  EXPECT_EQ(detect_language_plugin(dir.path()), PluginKind::NoTests);

  // The same file is rewritten in place, so detection reads the settings again on each call. With
  // false, the layout alone picks Make.
  dir.write(".velkproject.yml", "no-tests: false\n");
  EXPECT_EQ(detect_language_plugin(dir.path()), PluginKind::Make);

  // Malformed settings do not fail detection. They count as no, and the layout decides.
  dir.write(".velkproject.yml", kBadNoTests);
  EXPECT_EQ(detect_language_plugin(dir.path()), PluginKind::Make);
}

// A timeout of zero would stop any real test run. The NoTests run still passes, with one test
// named "Default test" that carries the configured points.
TEST(SettingsDrivenTest, NoTestsRunCarriesThePointsAndIgnoresTheTimeOut) {
  const testing::TempDir dir;
  dir.write(".velkproject.yml", "tests_timeout_ms: 0\nno-tests:\n  points: [week1, 3]\n");
  auto instance = create_language_plugin(dir.path());
  ASSERT_TRUE(instance.has_value());
  ASSERT_EQ(instance->kind(), PluginKind::NoTests);
  auto result = run_plugin_tests(*instance, dir.path());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "Default test",
                                                  .successful = true,
                                                  .points = {"week1", "3"},
                                                  .message = {},
                                                  .exception = {}}},
                                .logs = {}}));
}

// tests_timeout_ms is split into whole seconds and nanoseconds: 1500 gives 1 s and 500'000'000 ns,
// and 999 gives 0 s and 999'000'000 ns. The largest unsigned 32-bit value, 4294967295, gives
// 4'294'967 s and 295 ms. With no timeout key the plugin receives nullopt.
TEST(SettingsDrivenTest, TheWrapperTakesTheTimeOutFromTheSettings) {
  const struct {
    std::string_view settings;
    std::optional<TestTimeout> timeout;
  } cases[] = {
      {"tests_timeout_ms: 1500\n", TestTimeout{1, 500'000'000}},
      {"tests_timeout_ms: 999\n", TestTimeout{0, 999'000'000}},
      {"tests_timeout_ms: 0\n", TestTimeout{0, 0}},
      {"tests_timeout_ms: 4294967295\n", TestTimeout{4'294'967, 295'000'000}},
      {"no-tests: false\n", std::nullopt},
  };
  // FakePlugin records each timeout it is handed, so exactly one entry shows that the wrapper ran
  // the plugin once.
  for (const auto& c : cases) {
    const testing::TempDir dir;
    dir.write(".velkproject.yml", c.settings);
    testing::FakePlugin plugin;
    auto result = run_exercise_tests(plugin, dir.path());
    ASSERT_TRUE(result.has_value()) << c.settings;
    EXPECT_EQ(plugin.timeouts, (std::vector<std::optional<TestTimeout>>{c.timeout})) << c.settings;
  }
}

// The outer message names only the settings path, while the chain keeps the parser's inner
// message. An empty timeouts list proves the plugin was never reached.
TEST(SettingsDrivenTest, SettingsThatFailToLoadStopTheRunBeforeThePlugin) {
  const testing::TempDir dir;
  dir.write(".velkproject.yml", kBadNoTests);
  testing::FakePlugin plugin;
  auto result = run_exercise_tests(plugin, dir.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FrameworkError::Kind::YamlDeserialize);
  EXPECT_EQ(result.error().message(),
            "Failed to deserialize YAML from file at " + (dir / ".velkproject.yml").string());
  EXPECT_TRUE(contains(error_chain(result.error()), kNoTestsMessage))
      << error_chain(result.error());
  EXPECT_TRUE(plugin.timeouts.empty());

  // Running the NoTests plugin directly reads the same file and fails with the same error kind,
  // rather than passing as an exercise with no tests.
  PluginInstance no_tests(NoTestsPlugin{});
  auto run = run_plugin_tests(no_tests, dir.path());
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind(), FrameworkError::Kind::YamlDeserialize);
}

TEST(SettingsDrivenTest, RulesFromTheSettingsFile) {
  const testing::TempDir dir;
  testing::make_layout(
      dir.path(), {"src/main.c", "src/lib/util.c", "test/my_test.c", "test/other.c", "Makefile"});
  dir.write(".velkproject.yml",
            "extra_student_files:\n  - test/my_test.c\nextra_exercise_files:\n  - src\\lib\n"
            "force_update:\n  - Makefile\n");
  auto rules = select_student_file_rules(dir.path());
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->project_settings().extra_student_files,
            (std::vector<fs::path>{"test/my_test.c"}));
  EXPECT_TRUE(rules->is_student_file("src/main.c"));
  EXPECT_FALSE(rules->is_student_file("src/lib/util.c"));
  EXPECT_TRUE(rules->is_student_file("test/my_test.c"));
  EXPECT_EQ(rules->is_force_update_path("Makefile"), true);

  using Paths = std::unordered_set<fs::path>;
  // The packaging walk lists files only. The settings file itself falls among the exercise files,
  // and the forced Makefile stays an exercise file.
  auto paths = collect_packaging_paths_with_plugin(PluginKind::Make, dir.path());
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->student_file_paths, (Paths{"src/main.c", "test/my_test.c"}));
  EXPECT_EQ(paths->exercise_file_paths,
            (Paths{"src/lib/util.c", "test/other.c", "Makefile", ".velkproject.yml"}));
}

// The Makefile lets detection pick Make before the settings are read. Each entry point then fails:
// the rules come back as a Velk dispatch error with just the outer message, and the packaging walk
// as YamlDeserialize.
TEST(SettingsDrivenTest, MalformedSettingsFailAfterDetectionAndBeforeTheWalk) {
  const testing::TempDir dir;
  testing::make_layout(dir.path(), {"src/main.c", "Makefile"});
  dir.write(".velkproject.yml", kBadNoTests);
  const std::string own_message =
      "Failed to deserialize YAML from file at " + (dir / ".velkproject.yml").string();

  auto rules = select_student_file_rules(dir.path());
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error().kind(), PluginDispatchError::Kind::Velk);
  EXPECT_EQ(rules.error().message(), own_message);

  auto paths = collect_packaging_paths_with_plugin(PluginKind::Make, dir.path());
  ASSERT_FALSE(paths.has_value());
  EXPECT_EQ(paths.error().kind(), FrameworkError::Kind::YamlDeserialize);

  // Building the rules straight from the directory gives the same outer message as the dispatch
  // call above.
  auto from_dir =
      StudentFileRules::from_project_dir(exercise_plugin_of(PluginKind::Make), dir.path());
  ASSERT_FALSE(from_dir.has_value());
  EXPECT_EQ(from_dir.error().message(), own_message);
}

// The walk only accepts a directory whose settings say no-tests. false, or other keys alone, find
// nothing. A top-level file gives the empty path. Entries under __MACOSX are skipped. With two
// directories, only the marked one is taken.
TEST(SettingsDrivenTest, NoTestsEntriesInArchives) {
  const struct {
    std::vector<testing::ArchiveEntrySpec> entries;
    std::optional<fs::path> project_dir;
  } cases[] = {
      {{{"ex/.velkproject.yml", "no-tests: true\n"}}, "ex"},
      {{{".velkproject.yml", "no-tests:\n  points: [1]\n"}}, ""},
      {{{"ex/.velkproject.yml", "no-tests: false\n"}}, std::nullopt},
      {{{"ex/.velkproject.yml", "tests_timeout_ms: 5\n"}}, std::nullopt},
      {{{"__MACOSX/ex/.velkproject.yml", "no-tests: true\n"}}, std::nullopt},
      {{{"a/.velkproject.yml", "no-tests: false\n"}, {"b/.velkproject.yml", "no-tests: true\n"}},
       "b"},
  };
  for (const auto& c : cases) {
    auto archive = testing::zip_reader_of(c.entries);
    auto found = find_project_dir_in_archive(archive, exercise_plugin_of(PluginKind::NoTests));
    if (c.project_dir) {
      // The failure output names the first entry and the error chain, to tell the cases apart.
      ASSERT_TRUE(found.has_value()) << c.entries[0].name << ": " << error_chain(found.error());
      EXPECT_EQ(*found, *c.project_dir);
    } else {
      ASSERT_FALSE(found.has_value()) << c.entries[0].name;
      EXPECT_EQ(found.error().kind(), FrameworkError::Kind::NoProjectDirInArchive);
    }
  }
}

// A malformed settings entry stops the search, even though a later directory would match. The
// message names the archive entry's own path.
TEST(SettingsDrivenTest, AnUnreadableSettingsEntryEndsTheWalk) {
  auto archive = testing::zip_reader_of({{"ex/.velkproject.yml", std::string(kBadNoTests)},
                                         {"ok/.velkproject.yml", "no-tests: true\n"}});
  auto found = find_project_dir_in_archive(archive, exercise_plugin_of(PluginKind::NoTests));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), FrameworkError::Kind::YamlDeserialize);
  EXPECT_EQ(found.error().message(), "Failed to deserialize YAML from file at ex/.velkproject.yml");
  EXPECT_TRUE(contains(error_chain(found.error()), kNoTestsMessage)) << error_chain(found.error());
  // The staged copy's path never shows.
  EXPECT_FALSE(contains(error_chain(found.error()), ".tmp")) << error_chain(found.error());

  // Detection takes the error as no and asks the next plugin.
  auto mixed =
      testing::zip_reader_of({{"ex/.velkproject.yml", std::string(kBadNoTests)}, {"ex/pom.xml"}});
  // Detection in an archive treats the same error as no and goes on to Maven.
  EXPECT_EQ(detect_language_plugin_in_archive(mixed), PluginKind::Maven);
  auto no_tests_first =
      testing::zip_reader_of({{"ex/pom.xml"}, {"ex/.velkproject.yml", "no-tests: true\n"}});
  // NoTests wins even when pom.xml comes first, so the archive's entry order does not decide
  // between plugins.
  EXPECT_EQ(detect_language_plugin_in_archive(no_tests_first), PluginKind::NoTests);
}

}  // namespace
}  // namespace velk
