/*
 * Checks which project paths StudentFileRules treats as student files and which as force-update
 * paths, built either from a FakePlugin plus settings given in code or from a project directory.
 * Each table row gets a fresh settings object and rules object. The rows show several rules.
 * Exercise-file entries override the plugin rule, and student entries override both. Entries match
 * whole path components with either slash. The root .velkproject.yml stays non-student whatever is
 * listed, while one under src or a listed directory does not.
 */
#include "framework/plugin/student_file_rules.h"

#include <gtest/gtest.h>

#include "framework/fake_plugin.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// The fake plugin's own rule accepts paths under "src".
TEST(StudentFileRulesTest, SettingsAroundThePluginRule) {
  const testing::FakePlugin plugin;
  const struct {
    std::vector<fs::path> extra_student;
    std::vector<fs::path> extra_exercise;
    fs::path path;
    bool student;
  } cases[] = {
      {{}, {}, "src/main.c", true},
      {{}, {}, "test/main_test.c", false},
      {{}, {}, ".velkproject.yml", false},
      {{".velkproject.yml"}, {}, ".velkproject.yml", false},
      {{""}, {}, "anything/else", true},
      {{""}, {}, ".velkproject.yml", false},
      {{}, {}, "src/.velkproject.yml", true},
      {{}, {}, "sub/.velkproject.yml", false},
      {{"sub"}, {}, "sub/.velkproject.yml", true},
      {{}, {"src/lib"}, "src/main.c", true},
      {{}, {"src/lib"}, "src/lib/util.c", false},
      {{}, {"src/lib"}, "src\\lib\\util.c", false},
      {{}, {"src\\lib\\"}, "src/lib/util.c", false},
      {{}, {"src/lib"}, "src/library.c", true},
      {{"test/my_test.c"}, {}, "test/my_test.c", true},
      {{"test/my_test.c"}, {}, "test\\my_test.c", true},
      {{"test/my_test.c"}, {}, "test/my_test.c.orig", false},
      {{"lib/a"}, {}, "lib/ab.c", false},
      {{"lib/a"}, {}, "lib/a/x.c", true},
      {{"src/shared"}, {"src/shared"}, "src/shared/x.c", true},
      {{"doc"}, {"doc"}, "doc/readme", true},
      {{}, {"src"}, "src", false},
      {{}, {""}, "src/main.c", false},
  };
  for (const auto& c : cases) {
    VelkProjectYml settings;
    settings.extra_student_files = c.extra_student;
    settings.extra_exercise_files = c.extra_exercise;
    const StudentFileRules rules(plugin, settings);
    EXPECT_EQ(rules.is_student_file(c.path), c.student) << c.path;
    // The plugin check ignores the settings, so in every row it must agree with a plain "lies
    // under src" test.
    EXPECT_EQ(rules.is_plugin_student_path(c.path), path_lies_under(c.path, "src")) << c.path;
  }
}

TEST(StudentFileRulesTest, ForceUpdatePaths) {
  const testing::FakePlugin plugin;
  const StudentFileRules none(plugin, VelkProjectYml{});
  for (const fs::path p : {"src/main.c", ".velkproject.yml", ""}) {
    // Without force_update settings the answer is still a present false: comparing an empty
    // optional with false would fail.
    EXPECT_EQ(none.is_force_update_path(p), false) << p;
  }

  VelkProjectYml settings;
  settings.force_update = {"src/gen", "Makefile"};
  const StudentFileRules rules(plugin, settings);
  // "sub/Makefile" is not forced, so an entry matches from the project root only, while "src/gen"
  // covers everything below it in either slash style but not "src/generated.c".
  const struct {
    fs::path path;
    bool forced;
  } cases[] = {
      {"src/gen", true},     {"src\\gen\\table.c", true}, {"src/generated.c", false},
      {"src/main.c", false}, {"Makefile", true},          {"sub/Makefile", false},
  };
  for (const auto& c : cases) {
    auto forced = rules.is_force_update_path(c.path);
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(*forced, c.forced) << c.path;
  }
}

TEST(StudentFileRulesTest, FromADirectoryWithoutSettingsHoldsTheDefaults) {
  const testing::TempDir dir;
  const testing::FakePlugin plugin;
  auto rules = StudentFileRules::from_project_dir(plugin, dir.path());
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->project_settings(), VelkProjectYml{});
  // Equal addresses show the rules hand back the very plugin object they were built with.
  EXPECT_EQ(&rules->plugin(), &plugin);
  EXPECT_TRUE(rules->is_student_file("src/a.c"));
  EXPECT_FALSE(rules->is_student_file(".velkproject.yml"));
}

}  // namespace
}  // namespace velk
