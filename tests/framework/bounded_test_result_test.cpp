#include "framework/plugin/bounded_test_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plugin_record_printers.h"

namespace velk {
namespace {

using Lines = std::vector<std::string>;

TEST(BoundedLinesTest, CutsTheLinesAsOneText) {
  const struct {
    const char* name;
    Lines lines;
    TextBound bound;
    Lines expected;
  } cases[] = {
      {"fits whole, separators counted", {"ab", "cd", "e"}, {4, 3}, {"ab", "cd", "e"}},
      {"nothing", {}, {1, 1}, {}},
      {"empty lines kept", {"", "", ""}, {1, 1}, {"", "", ""}},
      {"whole lines at both ends",
       {"ab", "cd", "ef", "gh"},
       {3, 2},
       {"ab", "[... 6 bytes left out ...]", "gh"}},
      {"a line cut at either end",
       {"abcd", "efgh"},
       {2, 3},
       {"ab", "[... 4 bytes left out ...]", "fgh"}},
      {"one long line", {"abcdefgh"}, {2, 2}, {"ab", "[... 4 bytes left out ...]", "gh"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bounded_lines(c.lines, c.bound), c.expected) << c.name;
}

// A cut text must pass a second bound unchanged: printing bounds again, and a
// second cut would show a count of a few bytes instead of the true one.
TEST(BoundedTestResultTest, ACutMessageAndItsLinesPassASecondBoundUnchanged) {
  const size_t mib = size_t{1} << 20;
  TestResult test;
  test.name = "t";
  test.message = std::string(8 * mib, 'h') + std::string(3 * mib, 'm') + std::string(mib, 't');
  test.exception = {std::string(12 * mib, 'x'), "last"};
  const TestResult cut = bounded_test_result(test);

  EXPECT_EQ(cut.name, "t");
  const std::string expected_message = std::string(8 * mib, 'h') + "\n" +
                                       left_out_line(3 * mib + 1024) + "\n" +
                                       std::string(mib - 1024, 't');
  // Compared as truth values: a failure must not print megabytes.
  EXPECT_TRUE(cut.message == expected_message) << cut.message.size() << " bytes";
  // The joined lines are cut inside the long line; "last" stays a line.
  const Lines expected_lines{std::string(8 * mib, 'x'),
                             left_out_line(12 * mib + 5 - 8 * mib - (mib - 1024)),
                             std::string(mib - 1024 - 5, 'x'), "last"};
  EXPECT_TRUE(cut.exception == expected_lines) << "the lines differ";

  EXPECT_TRUE(bounded(cut.message) == cut.message);
  EXPECT_TRUE(bounded_lines(cut.exception, TextBound{}) == cut.exception);
  // Room is left for valgrind's note, added after the message was cut.
  const std::string noted = cut.message + std::string(120, 'n');
  EXPECT_TRUE(bounded(noted) == noted);

  const TestResult small{
      .name = "s", .successful = true, .points = {"p"}, .message = "m", .exception = {"e"}};
  EXPECT_EQ(bounded_test_result(small), small);
}

}  // namespace
}  // namespace velk
