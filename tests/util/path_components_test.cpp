/*
 * Tests the path helpers. Components are split at both slash and backslash, dropping empty
 * components and every "." but a leading one, and a root comes out as a backslash component.
 * path_lies_under and path_equals compare whole components, case-sensitively and regardless of
 * separator style. path_has_extension looks only at the last name. path_from_components rejoins
 * components with forward slashes.
 */
#include "util/path_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

namespace fs = std::filesystem;

// Copies each component into a string so the vectors compare by value.
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> out;
  for (auto c : path_components(path)) out.emplace_back(c);
  return out;
}

TEST(PathComponentsTest, SplitsAtBothSeparators) {
  const struct {
    fs::path path;
    std::vector<std::string> components;
  } cases[] = {
      {"", {}},
      {"src/a.c", {"src", "a.c"}},
      {"src\\a.c", {"src", "a.c"}},
      {"src//sub\\\\a.c/", {"src", "sub", "a.c"}},
      {"./src/./a.c/.", {".", "src", "a.c"}},
      {"src/../a", {"src", "..", "a"}},
      {"/abs/x", {"\\", "abs", "x"}},
      {"\\abs", {"\\", "abs"}},
      {".", {"."}},
      {"a.b/C.D", {"a.b", "C.D"}},
  };
  for (const auto& c : cases) EXPECT_EQ(components_of(c.path), c.components) << c.path;
}

TEST(PathComponentsTest, LiesUnderComparesWholeComponents) {
  const struct {
    fs::path path;
    fs::path entry;
    bool under;
  } cases[] = {
      {"src/a", "src", true},         {"src/a", "src/a", true},
      {"src\\a\\b.c", "src/a", true}, {"src/a", "src\\a\\", true},
      {"src/a", "sr", false},         {"src/ab.c", "src/a", false},
      {"src", "src/a", false},        {"Src/a", "src", false},
      {"anything/at/all", "", true},  {"", "", true},
      {"./src/a", "src", false},      {"src/./a", "src/a", true},
  };
  // An empty entry contains every path. A leading "." is a component of its own, so "./src/a" is
  // not under "src", while an interior "." is ignored. The prefix "sr", which ends mid-name, does
  // not count.
  for (const auto& c : cases) {
    EXPECT_EQ(path_lies_under(c.path, c.entry), c.under) << c.path << " under " << c.entry;
  }
  EXPECT_TRUE(path_equals("ex\\src\\", "ex/src"));
  EXPECT_FALSE(path_equals("ex/src", "ex/src/a"));
}

TEST(PathComponentsTest, ExtensionOfTheLastName) {
  const struct {
    fs::path path;
    std::string_view extension;
    bool has;
  } cases[] = {
      {"src/App.csproj", "csproj", true},
      {"src/App.CSPROJ", "csproj", false},
      {"src/.csproj", "csproj", false},
      {"a.tar.py", "py", true},
      {"a.py/", "py", true},
      {"dir.py/..", "py", false},
      {"noext", "", false},
      {"trailing.", "", true},
      {"..x", "x", true},
  };
  // The case must match. A trailing separator is ignored. A last name of ".." has no extension,
  // ".csproj" has none either, "..x" has "x", and a trailing dot gives an empty extension.
  for (const auto& c : cases) EXPECT_EQ(path_has_extension(c.path, c.extension), c.has) << c.path;
}

TEST(PathComponentsTest, JoinsWithSlashes) {
  const fs::path windows = "ex\\src\\main.py";
  // Backslash separators come back out as forward slashes, and a root component rejoins into a
  // leading slash.
  EXPECT_EQ(path_from_components(path_components(windows)), fs::path("ex/src/main.py"));
  const fs::path absolute = "/x/y";
  EXPECT_EQ(path_from_components(path_components(absolute)), fs::path("/x/y"));
  EXPECT_EQ(path_from_components({}), fs::path());
}

}  // namespace
}  // namespace velk
