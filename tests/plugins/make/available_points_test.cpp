/*
 * Tests the reading of available-points lines of the form [type] [name] points. Only the type test
 * counts, and points split at runs of blanks. The result is either the entries in file order or a
 * map that keeps a name's last line. A randomized test holds the splitter to a greedy regular
 * expression, and other tests cover the item limits and the exact texts of file errors.
 */
#include "plugins/make/available_points.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>

#include "framework/plugin/results_file.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<AvailablePoints>;

// Reads from memory under a fixed file name, which is the name any read error carries.
std::expected<Entries, MakeRunError> read_text(std::string_view text) {
  MemoryReader reader(text);
  return read_available_points(reader, "test/velk_available_points.txt");
}

TEST(AvailablePointsTest, CountsOnlyTestLines) {
  // Greedy matching explains the odd cases. In "[test] [a] [b] p" the type captures "test] [a", so
  // the line is not a test line. A name keeps its inner and trailing blanks, because only the
  // blank after its closing bracket separates it from the points.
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

// The fields are those of the pattern the points lines were always read
// with, on lines made of the characters that matter to it.
TEST(AvailablePointsTest, LinesSplitAsTheGreedyPatternSplitsThem) {
  // Partial matching with greedy groups is the reference: the splitter must agree with it on
  // whether a line matches and on all three fields.
  const RE2 pattern(R"(\[(.*)\] \[(.*)\] (.*))");
  // A fixed seed makes the 20000 random lines the same on every run, so a traced failing line can
  // be reproduced.
  std::mt19937 random(7);
  // The pieces combine brackets, blanks, a tab and a multibyte sequence, which are the characters
  // that decide where the greedy groups end.
  const std::string_view pieces[] = {"[", "]", " ", "] [", "] ", "test", "a", "\xC3\xA4", "\t"};
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // Lengths run from 0 to 11 pieces, so empty lines are generated too.
    const size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(line);
    re2::StringPiece type, name, points;
    const bool matched = RE2::PartialMatch(line, pattern, &type, &name, &points);
    const auto split = split_points_line(line);
    ASSERT_EQ(split.has_value(), matched);
    if (!matched) continue;
    EXPECT_EQ(split->type, std::string_view(type.data(), type.size()));
    EXPECT_EQ(split->name, std::string_view(name.data(), name.size()));
    EXPECT_EQ(split->points, std::string_view(points.data(), points.size()));
  }
}

TEST(AvailablePointsTest, TheStreamedMapIsTheMapOfTheEntries) {
  const std::string text = "[test] [t] 1\n[test] [u] 2 3\nnoise\n[test] [t] 4 5\n[suite] [v] 6\n";
  MemoryReader reader(text);
  auto map = read_points_map(reader, "points");
  ASSERT_TRUE(map.has_value()) << error_chain(map.error());
  // The streamed map must equal the map built from all entries. The suite line and the noise line
  // are dropped, and t keeps only its last line's points.
  EXPECT_EQ(*map, points_map(read_text(text).value()));
  EXPECT_EQ(*map, (PointsMap{{"t", {"4", "5"}}, {"u", {"2", "3"}}}));
}

TEST(AvailablePointsTest, TheMapKeepsTheLastLineOfAName) {
  // An empty entry list gives an empty map.
  EXPECT_TRUE(points_map({}).empty());
  const PointsMap map = points_map({{"t", {"1"}}, {"u", {"2"}}, {"t", {"3", "4"}}});
  EXPECT_EQ(map, (PointsMap{{"t", {"3", "4"}}, {"u", {"2"}}}));
}

// A file of tiny strings at the byte limit would hold a hundred million
// points: past the item limit, points or test lines, the read ends in an
// error naming the file and the limit.
TEST(AvailablePointsTest, PointsAndTestLinesWithinTheItemLimit) {
  // Builds one test line for t with `count` points, after an optional head line.
  const auto letters = [](std::string_view head, uint64_t count) {
    std::string text(head);
    text += "[test] [t]";
    for (uint64_t i = 0; i < count; ++i) text += " a";
    return text + "\n";
  };
  // Each generated line has an empty points group, so it adds a test but no points.
  const auto test_lines = [](uint64_t count) {
    std::string text;
    for (uint64_t i = 0; i < count; ++i) text += "[test] [t] \n";
    return text;
  };
  const std::string error =
      "File IO error: Failed to read file at test/velk_available_points.txt: ";
  // With head "[test] [u] b", u's one point plus kResultsItemLimit points of t exceed the limit by
  // one, while a suite line's two points are not counted at all.
  const struct {
    std::string_view name;
    std::string text;
    std::string chain;  // empty: the file is read
    size_t points_of_t;
  } cases[] = {
      {"points at the limit", letters("", kResultsItemLimit), "", kResultsItemLimit},
      {"one point more", letters("", kResultsItemLimit + 1),
       error + results_too_many_items("points").message(), 0},
      {"the points of all test lines count together", letters("[test] [u] b\n", kResultsItemLimit),
       error + results_too_many_items("points").message(), 0},
      {"the points of other lines do not count", letters("[suite] [v] c d\n", kResultsItemLimit),
       "", kResultsItemLimit},
      {"test lines at the limit", test_lines(kResultsItemLimit), "", 0},
      {"one test line more", test_lines(kResultsItemLimit + 1),
       error + results_too_many_items("tests").message(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.text);
    auto map = read_points_map(reader, "test/velk_available_points.txt");
    if (c.chain.empty()) {
      ASSERT_TRUE(map.has_value()) << error_chain(map.error());
      // take returns t's points, whose count is compared. For the test-line cases t has none, so
      // the expected count is zero.
      EXPECT_EQ(map->take("t").size(), c.points_of_t);
    } else {
      ASSERT_FALSE(map.has_value());
      EXPECT_EQ(error_chain(map.error()), c.chain);
    }
  }
}

TEST(AvailablePointsTest, FileErrors) {
  const testing::TempDir dir;
  // A missing file fails at open, and the OS message is attached to the error.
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
  // Invalid UTF-8 is reported as a FileRead error of the file, not as a line that fails to match.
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
