#include "plugins/make/available_points.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<AvailablePoints>;

std::expected<Entries, MakeRunError> read_text(std::string_view text) {
  MemoryReader reader(text);
  return read_available_points(reader, "test/velk_available_points.txt");
}

TEST(AvailablePointsTest, CountsOnlyTestLines) {
  const struct {
    std::string_view name;
    std::string_view text;
    Entries expected;
  } cases[] = {
      {"empty file", "", {}},
      {"points split at runs of blanks", "[test] [t1] 1.1  1.2\n", {{"t1", {"1.1", "1.2"}}}},
      {"tabs, no-break and ideographic spaces split too",
       "[test] [t] a\tb\xC2\xA0"
       "c\xE3\x80\x80"
       "d \n",
       {{"t", {"a", "b", "c", "d"}}}},
      {"an empty points group", "[test] [t1] \n", {{"t1", {}}}},
      {"no blank after the name does not match", "[test] [t1]\n[test] [t2]1.1\n", {}},
      {"other types are skipped", "[Test] [a] 1\n[tests] [b] 2\n[suite] [c] 3\n", {}},
      {"a name keeps its blanks",
       "[test] [adds two  numbers ] p\n",
       {{"adds two  numbers ", {"p"}}}},
      {"three bracketed fields make the type span two", "[test] [a] [b] p\n", {}},
      {"text in front of the first bracket", "points: [test] [t] p q\n", {{"t", {"p", "q"}}}},
      {"lines in file order, repeated names kept, CRLF removed",
       "[test] [t] 1\r\nnoise\n[test] [u] 2\n[test] [t] 3",
       {{"t", {"1"}}, {"u", {"2"}}, {"t", {"3"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = read_text(c.text);
    ASSERT_TRUE(entries.has_value()) << error_chain(entries.error());
    EXPECT_EQ(*entries, c.expected);
  }
}

TEST(AvailablePointsTest, TheMapKeepsTheLastLineOfAName) {
  EXPECT_TRUE(points_map({}).empty());
  const PointsMap map = points_map({{"t", {"1"}}, {"u", {"2"}}, {"t", {"3", "4"}}});
  EXPECT_EQ(map, (PointsMap{{"t", {"3", "4"}}, {"u", {"2"}}}));
}

TEST(AvailablePointsTest, FileErrors) {
  const testing::TempDir dir;
  auto missing = parse_available_points(dir / "velk_available_points.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), MakeRunError::Kind::FileError);
  EXPECT_EQ(missing.error().file_error()->kind(), FileError::Kind::FileOpen);
  EXPECT_EQ(error_chain(missing.error()), "File IO error: Failed to open file at " +
                                              (dir / "velk_available_points.txt").string() +
                                              ": No such file or directory (os error 2)");

  // A bad line fails the whole read, whatever came before it.
  const fs::path bad = dir.write("bad.txt", "[test] [t] 1\n[test] [\xC3] 2\n");
  auto invalid = parse_available_points(bad);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().file_error()->kind(), FileError::Kind::FileRead);
  EXPECT_EQ(error_chain(invalid.error()), "File IO error: Failed to read file at " + bad.string() +
                                              ": stream did not contain valid UTF-8");

  const fs::path good = dir.write("good.txt", "[test] [t] 1 2\n");
  auto read = parse_available_points(good);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (Entries{{"t", {"1", "2"}}}));
}

}  // namespace
}  // namespace velk
