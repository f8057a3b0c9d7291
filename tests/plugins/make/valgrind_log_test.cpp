/*
 * These tests pin down how a valgrind log is parsed. Text is fed through an in-memory reader to
 * read_valgrind_log, or a real file is given to parse_valgrind_log. Lines are grouped by the first
 * "==pid==" marker in each line: the first process seen becomes the header and later ones become
 * results, in the order they first appear. Each process's last ERROR SUMMARY decides its errors
 * flag. Each table-driven test runs its cases in a loop under SCOPED_TRACE and checks either the
 * parsed value or the exact error kind and message chain.
 */
#include "plugins/make/valgrind_log.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Every in-memory read uses the fixed name "test/valgrind.log", so the error chains expected below
// name that path instead of a real file.
std::expected<ValgrindLog, MakeRunError> read_text(std::string_view text) {
  MemoryReader reader(text);
  return read_valgrind_log(reader, "test/valgrind.log");
}

TEST(ValgrindLogTest, GroupsLinesByProcess) {
  // The first case shows that the header's own summary never sets the top-level errors flag. That
  // flag is true only when some result reports a nonzero count, as in the second and seventh
  // cases.
  const struct {
    std::string_view name;
    std::string_view text;
    ValgrindLog expected;
  } cases[] = {
      {"one process is the header, even with errors",
       "==5== Memcheck\n==5== ERROR SUMMARY: 2 errors from 2 contexts\n",
       {.header = {"5", {"==5== Memcheck", "==5== ERROR SUMMARY: 2 errors from 2 contexts"}},
        .errors = false,
        .results = {}}},
      {"a second process with errors",
       "==7== first\n==8== ERROR SUMMARY: 3 errors from 1 contexts\n==7== last\n",
       {.header = {"7", {"==7== first", "==7== last"}},
        .errors = true,
        .results = {{.pid = "8",
                     .errors = true,
                     .log = {"==8== ERROR SUMMARY: 3 errors from 1 contexts"}}}}},
      {"the last summary of a process wins",
       "==1== start\n==2== ERROR SUMMARY: 4 errors\n==2== ERROR SUMMARY: 0 errors\n",
       {.header = {"1", {"==1== start"}},
        .errors = false,
        .results = {{.pid = "2",
                     .errors = false,
                     .log = {"==2== ERROR SUMMARY: 4 errors", "==2== ERROR SUMMARY: 0 errors"}}}}},
      {"a summary of 0 and no summary at all are no errors",
       "==1== a\n==2== ERROR SUMMARY: 0 errors\n==3== HEAP SUMMARY:\n",
       {.header = {"1", {"==1== a"}},
        .errors = false,
        .results = {{.pid = "2", .errors = false, .log = {"==2== ERROR SUMMARY: 0 errors"}},
                    {.pid = "3", .errors = false, .log = {"==3== HEAP SUMMARY:"}}}}},
      {"lines without a marker belong to nobody",
       "cc -o test\n==1== a\n\n   \nwarning: x\n==2== b\n",
       {.header = {"1", {"==1== a"}},
        .errors = false,
        .results = {{.pid = "2", .errors = false, .log = {"==2== b"}}}}},
      {"a marker in the middle of a line, and the first marker counts",
       "==1== a\nnoise ==12== b ==13== c\n",
       {.header = {"1", {"==1== a"}},
        .errors = false,
        .results = {{.pid = "12", .errors = false, .log = {"noise ==12== b ==13== c"}}}}},
      {"pids are compared as text",
       "==123== a\n==0123== ERROR SUMMARY: 1 errors\n",
       {.header = {"123", {"==123== a"}},
        .errors = true,
        .results = {{.pid = "0123", .errors = true, .log = {"==0123== ERROR SUMMARY: 1 errors"}}}}},
      {"processes in the order they first appear",
       "==9== a\n==30== x\n==20== y\n==30== ERROR SUMMARY: 1 errors\n==10== z\n",
       {.header = {"9", {"==9== a"}},
        .errors = true,
        .results =
            {{.pid = "30", .errors = true, .log = {"==30== x", "==30== ERROR SUMMARY: 1 errors"}},
             {.pid = "20", .errors = false, .log = {"==20== y"}},
             {.pid = "10", .errors = false, .log = {"==10== z"}}}}},
      {"Windows line ends, and a last line without one",
       "==1== a\r\n==1== b\r\n==2== c\r",
       {.header = {"1", {"==1== a", "==1== b"}},
        .errors = false,
        .results = {{.pid = "2", .errors = false, .log = {"==2== c\r"}}}}},
      {"the largest count that fits",
       "==1== a\n==2== ERROR SUMMARY: 4294967295 errors\n",
       {.header = {"1", {"==1== a"}},
        .errors = true,
        .results =
            {{.pid = "2", .errors = true, .log = {"==2== ERROR SUMMARY: 4294967295 errors"}}}}},
  };
  // SCOPED_TRACE tags any failure with the case name, and valgrind_log_debug prints the whole
  // parsed log when the comparison fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = read_text(c.text);
    // gtest builds the streamed message only when the assertion fails, so error() is called only
    // when there is no value.
    ASSERT_TRUE(log.has_value()) << error_chain(log.error());
    EXPECT_EQ(*log, c.expected) << valgrind_log_debug(*log);
  }
}

TEST(ValgrindLogTest, LogsWithoutUsableContentFail) {
  // Every refusal is checked by kind and by the full rendered chain. 4294967296 is one past the
  // 4294967295 that the success table accepts, so the count must fit in 32 unsigned bits.
  const struct {
    std::string_view name;
    std::string text;
    MakeRunError::Kind kind;
    std::string chain;
  } cases[] = {
      {"empty", "", MakeRunError::Kind::NoPidsInValgrindLogs,
       "Failed to parse valgrind logs: could not find pids"},
      {"no marker", "== 1 ==\n=5=\n==x==\n", MakeRunError::Kind::NoPidsInValgrindLogs,
       "Failed to parse valgrind logs: could not find pids"},
      {"a count above 32 bits", "==1== a\n==2== ERROR SUMMARY: 4294967296 errors\n",
       MakeRunError::Kind::ParseIntError, "number too large to fit in target type"},
      {"a count in other decimal digits than ASCII",
       "==1== a\n==2== ERROR SUMMARY: \xD9\xA1\xD9\xA2 errors\n", MakeRunError::Kind::ParseIntError,
       "invalid digit found in string"},
      {"invalid UTF-8 in a line", "==1== a\n==2== \xFF\n", MakeRunError::Kind::FileError,
       "File IO error: Failed to read file at test/valgrind.log: stream did not contain valid "
       "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = read_text(c.text);
    // ASSERT_FALSE ends the case before error() is read on a value that holds a log.
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(log.error().kind(), c.kind);
    EXPECT_EQ(error_chain(log.error()), c.chain);
  }
}

// Every line with a marker is kept, a string each however short it is: past
// the item limit the read ends in an error naming the file and the limit.
TEST(ValgrindLogTest, LinesWithinTheItemLimit) {
  // The lines alternate between pids 1 and 2, so every marked line goes to either the header (pid
  // 1) or the single result (pid 2).
  const auto marked = [](std::string_view head, uint64_t count) {
    std::string text(head);
    for (uint64_t i = 0; i < count; ++i) text += i % 2 == 0 ? "==1==\n" : "==2==\n";
    return text;
  };
  const struct {
    std::string_view name;
    std::string text;
    bool read;
  } cases[] = {
      {"lines at the limit; lines without a marker do not count",
       marked("cc -o test\n\n", kResultsItemLimit), true},
      {"one line more", marked("==3== x\n", kResultsItemLimit), false},
  };
  // In the first case the unmarked head lines "cc -o test" and the empty line are dropped, so
  // exactly kResultsItemLimit lines are kept. In the second, "==3== x" adds one marked line,
  // making limit + 1, which is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = read_text(c.text);
    if (c.read) {
      ASSERT_TRUE(log.has_value()) << error_chain(log.error());
      ASSERT_EQ(log->results.size(), 1u);
      // The header's lines plus the one result's lines add up to every marked line in the text.
      EXPECT_EQ(log->header.second.size() + log->results[0].log.size(), kResultsItemLimit);
    } else {
      ASSERT_FALSE(log.has_value());
      // The overflow is reported inside the file IO error, using the same message that
      // results_too_many_items("lines") produces.
      EXPECT_EQ(error_chain(log.error()),
                "File IO error: Failed to read file at test/valgrind.log: " +
                    results_too_many_items("lines").message());
    }
  }
}

// A process id is held for every process, so its length is bounded far
// above any real one: a longer id refuses the log at its line, naming the
// file, whatever else the line holds.
TEST(ValgrindLogTest, ProcessIdsWithinTheirBound) {
  // An id made of exactly kValgrindPidDigits digits, which is the longest one accepted. The
  // expected refusal text below gives that bound as 20 digits.
  const std::string bound(kValgrindPidDigits, '7');
  // Digits beyond ASCII count as one each: U+1D7D5, four bytes.
  std::string wide;
  // Each repetition is four bytes but counts as one digit, so wide has four times as many bytes as
  // bound yet is still within the bound.
  for (size_t i = 0; i < kValgrindPidDigits; ++i) wide += "\xF0\x9D\x9F\x95";
  const struct {
    std::string_view name;
    std::string text;
    // The pid of the one result, or the line named in the refusal.
    std::variant<std::string, int> outcome;
  } cases[] = {
      {"an id of the most digits", "==1== a\n==" + bound + "== b\n", bound},
      {"as many digits beyond ASCII", "==1== a\n==" + wide + "== b\n", wide},
      {"one digit more, after a line without a marker",
       "cc -o test\n==1== a\n==" + bound + "0== ERROR SUMMARY: 1 errors\n", 3},
      {"one digit more beyond ASCII", "==1== a\n==" + wide + "\xF0\x9D\x9F\x95== b\n", 2},
      {"an id of 110 digits heading the log", "==" + std::string(110, '1') + "== a\n", 1},
      {"a longer marker after the line's first, which names its process",
       "==1== a\n==2== x ==" + bound + "0== y\n", std::string("2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = read_text(c.text);
    // get_if returns a pointer only when the outcome holds a pid, which selects the success
    // branch; otherwise the int branch checks the refusal.
    if (const auto* pid = std::get_if<std::string>(&c.outcome)) {
      ASSERT_TRUE(log.has_value()) << error_chain(log.error());
      ASSERT_EQ(log->results.size(), 1u);
      EXPECT_EQ(log->results[0].pid, *pid);
    } else {
      ASSERT_FALSE(log.has_value());
      EXPECT_EQ(log.error().kind(), MakeRunError::Kind::FileError);
      // The refusal is a FileError whose message gives the line and the digit bound. No ERROR
      // SUMMARY or other content on that line changes it.
      EXPECT_EQ(error_chain(log.error()),
                "File IO error: Failed to read file at test/valgrind.log: line " +
                    std::to_string(std::get<int>(c.outcome)) +
                    " names a process id of more than 20 digits, the most that is taken from a "
                    "valgrind log");
    }
  }
}

// A real file is written to a temporary directory, and the log lines produced while
// parse_valgrind_log runs are captured.
TEST(ValgrindLogTest, ReadsTheFileAndLogs) {
  const testing::TempDir dir;
  const fs::path path = dir.write("valgrind.log", "==4== a\n==6== ERROR SUMMARY: 1 errors\n");
  // The capture starts after the file is written, so only the parser's messages are recorded:
  // exactly one Debug line and one Trace line.
  const testing::LogCapture capture;
  auto log = parse_valgrind_log(path);
  ASSERT_TRUE(log.has_value()) << error_chain(log.error());
  EXPECT_TRUE(log->errors);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].target, "velkit_make::valgrind_log");
  EXPECT_EQ(lines[0].level, LogLevel::Debug);
  // The Debug message gives the full path, and the Trace message then prints the parsed log field
  // by field in nested debug form.
  EXPECT_EQ(lines[0].message, "parsing " + path.string());
  EXPECT_EQ(lines[1].level, LogLevel::Trace);
  EXPECT_EQ(lines[1].message,
            "parsed ValgrindLog {\n"
            "    header: (\n"
            "        \"4\",\n"
            "        [\n"
            "            \"==4== a\",\n"
            "        ],\n"
            "    ),\n"
            "    errors: true,\n"
            "    results: [\n"
            "        ValgrindResult {\n"
            "            pid: \"6\",\n"
            "            errors: true,\n"
            "            log: [\n"
            "                \"==6== ERROR SUMMARY: 1 errors\",\n"
            "            ],\n"
            "        },\n"
            "    ],\n"
            "}");

  // A file that does not exist fails when it is opened, before any line is read. The chain ends
  // with the operating system's text and error number.
  auto missing = parse_valgrind_log(dir / "missing.log");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), MakeRunError::Kind::FileError);
  EXPECT_EQ(missing.error().file_error()->kind(), FileError::Kind::FileOpen);
  EXPECT_EQ(error_chain(missing.error()), "File IO error: Failed to open file at " +
                                              (dir / "missing.log").string() +
                                              ": No such file or directory (os error 2)");
}

TEST(ValgrindLogTest, LinesLongerThanTheReadBuffer) {
  // The marker plus 20000 bytes makes one line longer than the read buffer, so the pieces of the
  // line must be joined into a single kept line.
  const std::string long_line = "==3== " + std::string(20000, 'x');
  // The final summary has no line end after it and is still read, and its count of 2 sets the
  // top-level errors flag.
  auto log = read_text("==1== a\n" + long_line + "\n==3== ERROR SUMMARY: 2 errors");
  ASSERT_TRUE(log.has_value()) << error_chain(log.error());
  ASSERT_EQ(log->results.size(), 1u);
  EXPECT_EQ(log->results[0].log, (Lines{long_line, "==3== ERROR SUMMARY: 2 errors"}));
  EXPECT_TRUE(log->errors);
}

}  // namespace
}  // namespace velk
