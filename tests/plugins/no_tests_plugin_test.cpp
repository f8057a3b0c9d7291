/*
 * Checks the No-Tests plugin. A directory without settings is not a No-Tests project, yet running
 * it still gives one passing Default test. Its student file rules count every file except the root
 * settings file and the configured exercise files.
 */
#include "plugins/notests/no_tests_plugin.h"

#include <gtest/gtest.h>

#include "framework/plugin/student_file_rules.h"
#include "support/plugin_record_printers.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

TEST(NoTestsPluginTest, WithoutSettingsItIsNoExerciseAndItsRunHasNoPoints) {
  const testing::TempDir dir;
  EXPECT_FALSE(is_no_tests_project(dir.path()));
  EXPECT_TRUE(read_no_tests_points(dir.path()).empty());

  NoTestsPlugin plugin;
  const auto expected = RunResult{.status = RunOutcome::Passed,
                                  .test_results = {{.name = "Default test",
                                                    .successful = true,
                                                    .points = {},
                                                    .message = {},
                                                    .exception = {}}},
                                  .logs = {}};
  EXPECT_EQ(run_no_tests_exercise(dir.path()), expected);
  // Even with zero timeouts, the timed run returns the same single passing result.
  auto timed = plugin.run_timed_tests(dir.path(), TestTimeout{0, 0});
  ASSERT_TRUE(timed.has_value());
  EXPECT_EQ(*timed, expected);
}

TEST(NoTestsPluginTest, EveryFileButTheSettingsIsTheStudents) {
  const NoTestsPlugin plugin;
  VelkProjectYml settings;
  settings.extra_exercise_files = {"given"};
  settings.extra_student_files = {"given/mine.py"};
  // The extra exercise entry given excludes everything under that directory, while the extra
  // student file inside it wins that one file back.
  const StudentFileRules rules(plugin, settings);
  const struct {
    std::filesystem::path path;
    bool student;
  } cases[] = {
      {"src/Main.java", true},        {"setup.py", true},
      {"test/test_a.py", true},       {".velkproject.yml", false},
      {"sub/.velkproject.yml", true}, {"given/x.py", false},
      {"given\\x.py", false},         {"given/mine.py", true},
  };
  // A path with a backslash after given still counts as an exercise file. Only the settings file
  // at the root is excluded, not sub/.velkproject.yml.
  for (const auto& c : cases) EXPECT_EQ(rules.is_student_file(c.path), c.student) << c.path;
}

}  // namespace
}  // namespace velk
