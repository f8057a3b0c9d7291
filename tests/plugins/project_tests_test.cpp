// Each plugin's test of an exercise directory.
#include <gtest/gtest.h>

#include "plugins/layout.h"
#include "plugins/plugin_dispatch.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

using K = PluginKind;

// Rows give layouts relative to a fresh exercise root. They rely on a trailing "/" making a
// directory and "a -> b" making a symlink, so "src" without the slash is a plain file. Maven and
// Python 3 accept a directory named like their marker file, while Ant needs build.xml to be a
// file. A C# project file counts only in src or one level below, and only with the lowercase
// extension. No-Tests accepts nothing.
TEST(ProjectTestsTest, EachPluginRecognisesItsExercises) {
  const struct {
    PluginKind kind;
    std::vector<std::string> layout;
    bool is_project;
  } cases[] = {
      {K::Make, {"src/", "Makefile"}, true},
      {K::Make, {"src/", "Makefile -> real_makefile", "real_makefile"}, true},
      {K::Make, {"src/"}, false},
      {K::Make, {"Makefile"}, false},
      {K::Make, {"src", "Makefile"}, false},
      {K::Make, {"src/", "Makefile/"}, false},
      {K::Python3, {"setup.py"}, true},
      {K::Python3, {"requirements.txt"}, true},
      {K::Python3, {"test/__init__.py"}, true},
      {K::Python3, {"velk/__main__.py"}, true},
      {K::Python3, {"setup.py/"}, true},
      {K::Python3, {"velk/hmac_writer.py"}, false},
      {K::Python3, {"main.py", "test/test_main.py"}, false},
      {K::CSharp, {"src/App.csproj"}, true},
      {K::CSharp, {"src/App/App.csproj"}, true},
      {K::CSharp, {"src/x.csproj/"}, true},
      {K::CSharp, {"src/a/b/App.csproj"}, false},
      {K::CSharp, {"src/", "App.csproj"}, false},
      {K::CSharp, {"src/App.CSPROJ"}, false},
      {K::CSharp, {"App.csproj"}, false},
      {K::R, {"R/"}, true},
      {K::R, {"R"}, true},
      {K::R, {"tests/testthat/"}, true},
      {K::R, {"tests/"}, false},
      {K::R, {"r/"}, false},
      {K::Maven, {"pom.xml"}, true},
      {K::Maven, {"pom.xml/"}, true},
      {K::Maven, {"build.xml"}, false},
      {K::Ant, {"build.xml"}, true},
      {K::Ant, {"build.xml/"}, false},
      {K::Ant, {"src/", "test/"}, true},
      {K::Ant, {"src/", "test"}, false},
      {K::Ant, {"src", "test/"}, false},
      {K::NoTests, {"src/", "Makefile"}, false},
  };
  // A new TempDir per row keeps earlier layouts out of later rows.
  for (const auto& c : cases) {
    const testing::TempDir dir;
    testing::make_layout(dir.path(), c.layout);
    EXPECT_EQ(exercise_plugin_of(c.kind).is_project_dir(dir.path()), c.is_project)
        << plugin_kind_name(c.kind) << " " << ::testing::PrintToString(c.layout);
  }
}

// A path that does not exist gives false rather than an error, for every plugin in detection
// order.
TEST(ProjectTestsTest, AMissingDirectoryIsNoExercise) {
  const testing::TempDir dir;
  for (const PluginKind kind : kDetectionOrder) {
    EXPECT_FALSE(exercise_plugin_of(kind).is_project_dir(dir / "missing"))
        << plugin_kind_name(kind);
  }
}

}  // namespace
}  // namespace velk
