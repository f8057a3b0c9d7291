// The student-file rule of every plugin, alone and inside the settings.
#include <gtest/gtest.h>

#include "framework/plugin/student_file_rules.h"
#include "plugins/plugin_dispatch.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using K = PluginKind;

// Asks each plugin through exercise_plugin_of alone, with no settings. Each backslash row gives
// the same answer as its slash twin, so both count as separators. Prefixes match whole components
// only: "srcx/a.c" is not under "src" and "src/mainframe/x" is not under "src/main".
TEST(PluginRulesTest, EachPluginsOwnStudentPathRule) {
  // The C# rows show the bin/obj check is case-sensitive, since "src/Bin/x.cs" stays a student
  // file. The directories "src/bin" and "src/obj" themselves still count; only paths below them
  // are excluded.
  const struct {
    PluginKind kind;
    fs::path path;
    bool student;
  } cases[] = {
      // make and Ant: under "src".
      {K::Make, "src", true},
      {K::Make, "src/main.c", true},
      {K::Make, "src\\lib\\x.h", true},
      {K::Make, "srcx/a.c", false},
      {K::Make, "test/src/a.c", false},
      {K::Make, "Makefile", false},
      {K::Ant, "src", true},
      {K::Ant, "src/a/B.java", true},
      {K::Ant, "src\\a\\B.java", true},
      {K::Ant, "srcfoo/A.java", false},
      {K::Ant, "test/A.java", false},
      {K::Ant, "test/src/B.java", false},
      // Maven: under "src/main".
      {K::Maven, "src/main", true},
      {K::Maven, "src/main/java/App.java", true},
      {K::Maven, "src\\main\\java\\App.java", true},
      {K::Maven, "src", false},
      {K::Maven, "src/test/AppTest.java", false},
      {K::Maven, "src/mainframe/x", false},
      {K::Maven, "src/main.txt", false},
      // C#: under "src", nothing above the last name called bin or obj, no project file.
      {K::CSharp, "src", true},
      {K::CSharp, "src/Program.cs", true},
      {K::CSharp, "src/App/Program.cs", true},
      {K::CSharp, "src/bin", true},
      {K::CSharp, "src/obj", true},
      {K::CSharp, "src/bin/Debug/App.dll", false},
      {K::CSharp, "src\\App\\obj\\project.assets.json", false},
      {K::CSharp, "src/App/App.csproj", false},
      {K::CSharp, "src/Bin/x.cs", true},
      {K::CSharp, "srcx/Program.cs", false},
      {K::CSharp, "test/Tests.cs", false},
      // Python 3.
      {K::Python3, "src/a.py", true},
      {K::Python3, "src/data/x.csv", true},
      {K::Python3, "src/a.pyc", false},
      {K::Python3, "src/__pycache__/a.cpython-38.pyc", false},
      {K::Python3, "setup.py", true},
      {K::Python3, "main.py", true},
      {K::Python3, "README.md", false},
      {K::Python3, "requirements.txt", false},
      {K::Python3, "docs/README.md", true},
      {K::Python3, "lib\\util.py", true},
      {K::Python3, "test/test_a.py", false},
      {K::Python3, "test/notes.ipynb", true},
      {K::Python3, "__pycache__/nb.ipynb", false},
      {K::Python3, "velk/__main__.py", false},
      {K::Python3, "velk\\hmac_writer.py", false},
      {K::Python3, "velkx/a.py", true},
      {K::Python3, "notes.ipynb", true},
      {K::Python3, "lib/__pycache__/x.py", false},
      // R: first component "R".
      {K::R, "R", true},
      {K::R, "R/f.R", true},
      {K::R, "R\\sub\\f.R", true},
      {K::R, "r/f.R", false},
      {K::R, "tests/R/f.R", false},
      // No-Tests: everything.
      {K::NoTests, "anything/at/all.py", true},
      {K::NoTests, ".velkproject.yml", true},
  };
  // For Python 3 the rows show several layers. Compiled .pyc files and anything under __pycache__
  // are excluded at any depth, and the "velk" directory is excluded but "velkx" is not. "test"
  // excludes everything except notebooks. A top-level .md file or requirements.txt is excluded
  // while a nested one is not. The streamed message names the plugin and path of a failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(exercise_plugin_of(c.kind).is_plugin_student_path(c.path), c.student)
        << plugin_kind_name(c.kind) << " " << c.path;
  }
}

// The settings decide around each plugin's rule the same way.
TEST(PluginRulesTest, StudentFilesWithTheSettingsOfEachPlugin) {
  // Rows layer the settings over the plugin rule. extra_exercise excludes what the plugin would
  // accept, and extra_student includes what it would reject. Where both lists match
  // ("tests/mine.py", "src/a/b.java"), the deeper student entry wins. Matching is again by
  // component, so "src/a" does not cover "src/ab.java". A .velkproject.yml at the root is never a
  // student file even when listed, but one in a subdirectory is.
  const struct {
    PluginKind kind;
    std::vector<fs::path> extra_student;
    std::vector<fs::path> extra_exercise;
    fs::path path;
    bool student;
  } cases[] = {
      {K::NoTests, {}, {}, ".velkproject.yml", false},
      {K::NoTests, {".velkproject.yml"}, {}, ".velkproject.yml", false},
      {K::NoTests, {}, {}, "sub/.velkproject.yml", true},
      {K::NoTests, {}, {}, "src/Main.java", true},
      {K::NoTests, {}, {"tests"}, "tests/t.py", false},
      {K::NoTests, {}, {"tests"}, "tests\\t.py", false},
      {K::NoTests, {"tests/mine.py"}, {"tests"}, "tests/mine.py", true},
      {K::Make, {}, {"src/lib"}, "src/main.c", true},
      {K::Make, {}, {"src/lib"}, "src/lib/util.c", false},
      {K::Make, {}, {"src\\lib"}, "src/lib/util.c", false},
      {K::Make, {"test/my_test.c"}, {}, "test/my_test.c", true},
      {K::Make, {"test/my_test.c"}, {}, "test\\my_test.c", true},
      {K::Make, {"test/my_test.c"}, {}, "test/other_test.c", false},
      {K::Maven, {"src/test/MyTest.java"}, {}, "src/test/MyTest.java", true},
      {K::Maven, {}, {"src/main/resources"}, "src/main/resources/x.txt", false},
      {K::CSharp, {"src/App/App.csproj"}, {}, "src/App/App.csproj", true},
      {K::CSharp, {}, {}, "src/App/App.csproj", false},
      {K::Python3, {"velk/custom.py"}, {}, "velk/custom.py", true},
      {K::Python3, {}, {"lib"}, "lib/util.py", false},
      {K::R, {}, {"R/given.R"}, "R/given.R", false},
      {K::R, {}, {"R/given.R"}, "R/mine.R", true},
      {K::Ant, {"src/a"}, {"src"}, "src/ab.java", false},
      {K::Ant, {"src/a"}, {"src"}, "src/a/b.java", true},
  };
  for (const auto& c : cases) {
    VelkProjectYml settings;
    settings.extra_student_files = c.extra_student;
    settings.extra_exercise_files = c.extra_exercise;
    // settings is moved in because each row builds its own and does not use it again.
    const StudentFileRules rules(exercise_plugin_of(c.kind), std::move(settings));
    EXPECT_EQ(rules.is_student_file(c.path), c.student)
        << plugin_kind_name(c.kind) << " " << c.path;
  }
}

// A force_update entry matches the path itself and every path under it, with either separator on
// either side. The entry data with a trailing backslash still covers "data/in/x.csv", while
// "src/given.cpp" shows that a name prefix is no match. The plugin's own rule plays no part, so
// every plugin in detection order gives the same answers.
TEST(PluginRulesTest, ForceUpdatePathsAreTheSameForEveryPlugin) {
  VelkProjectYml settings;
  settings.force_update = {"src/given.c", "data\\"};
  for (const PluginKind kind : kDetectionOrder) {
    // settings is passed without std::move since the loop needs it again for the next plugin.
    const StudentFileRules rules(exercise_plugin_of(kind), settings);
    EXPECT_EQ(rules.is_force_update_path("src/given.c"), true) << plugin_kind_name(kind);
    EXPECT_EQ(rules.is_force_update_path("src\\given.c"), true) << plugin_kind_name(kind);
    EXPECT_EQ(rules.is_force_update_path("data/in/x.csv"), true) << plugin_kind_name(kind);
    EXPECT_EQ(rules.is_force_update_path("src/given.cpp"), false) << plugin_kind_name(kind);
    // With empty settings nothing is forced, not even a path that matched above.
    const StudentFileRules none(exercise_plugin_of(kind), VelkProjectYml{});
    EXPECT_EQ(none.is_force_update_path("src/given.c"), false) << plugin_kind_name(kind);
  }
}

}  // namespace
}  // namespace velk
