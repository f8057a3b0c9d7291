/*
 * Builds results files for each runner that hold a great many tiny values, and streams them so a
 * test never holds a whole file. kFiles holds one runner's templates. shaped_results picks one
 * and, for points or trace shapes, splits a test at its '@' so elements go inside that test's
 * array. with_items_within sizes the element count against a limit. ShapedReader emits the head,
 * then elements in bounded batches, then the tail. expect_item_limit_kept runs every shape at the
 * limit and one element past it.
 */
#include "plugins/results_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "framework/plugin/results_file.h"

namespace velk::testing {

namespace {

// One runner's file: the list of tests between `head` and `tail`; a test of
// nothing in the array form and the array elements it lists; a test whose
// points or stack-trace lines stand at "@" with the rest of it empty; one
// stack-trace line of nothing (a frame in the array form for Java) and the
// array elements it lists.
struct RunnerFile {
  std::string_view runner;
  std::string_view head;
  std::string_view tail;
  std::string_view nothing;
  // Array elements one empty test lists, itself included. For python3, ["",true,[],""] holds 4
  // values plus the array itself, giving 5; for java, ["","",[],"PASSED",null,null] gives 7.
  uint64_t nothing_items;
  std::string_view with_points;
  std::string_view with_trace;
  std::string_view line;
  // One stack-trace line is one item, except for Java, whose frame ["",null,0,""] gives 4 values
  // plus itself, 5.
  uint64_t line_items = 1;
};

constexpr RunnerFile kFiles[] = {
    {"python3", "[", "]", R"(["",true,[],""])", 5,
     R"({"name":"","passed":true,"points":[@],"message":""})",
     R"({"name":"","passed":false,"points":[],"message":"","backtrace":[@]})", R"("")"},
    {"csharp", "[", "]", R"(["",true,"",[],[]])", 6,
     R"({"Name":"","Passed":true,"Message":"","Points":[@],"ErrorStackTrace":[]})",
     R"({"Name":"","Passed":false,"Message":"","Points":[],"ErrorStackTrace":[@]})", R"("")"},
    {"r", R"({"runStatus":"success","backtrace":[],"testResults":[)", "]}",
     R"(["pass","","",[],[]])", 6,
     R"({"status":"pass","name":"","message":"","backtrace":[],"points":[@]})",
     R"({"status":"fail","name":"","message":"","backtrace":[@],"points":[]})", R"("")"},
    {"java", "[", "]", R"(["","",[],"PASSED",null,null])", 7,
     R"({"className":"","methodName":"","pointNames":[@],"status":"PASSED"})",
     R"({"className":"","methodName":"","pointNames":[],"status":"FAILED",)"
     R"("exception":{"stackTrace":[@]}})",
     R"(["",null,0,""])", 5},
};

// An unknown runner name throws std::invalid_argument.
const RunnerFile& file_of(std::string_view runner) {
  for (const auto& file : kFiles) {
    if (file.runner == runner) return file;
  }
  throw std::invalid_argument("no such runner");
}

}  // namespace

// For Tests, each element is a whole empty test placed between the file's head and tail, with no
// enclosing test, so items_around stays 0. For r with Points, the head ends in `"points":[`, each
// element is "a", and the tail is `]}]}`.
ShapedResults shaped_results(std::string_view runner, ResultsShape shape) {
  const RunnerFile& file = file_of(runner);
  if (shape == ResultsShape::Tests) {
    return {.head = std::string(file.head),
            .element = std::string(file.nothing),
            .tail = std::string(file.tail),
            .items_each = file.nothing_items};
  }
  const std::string_view test = shape == ResultsShape::Points ? file.with_points : file.with_trace;
  const size_t at = test.find('@');
  // items_around is 1 because the one test that holds the points or trace lines is itself an array
  // element of the test list.
  return {.head = std::string(file.head) + std::string(test.substr(0, at)),
          .element = shape == ResultsShape::Points ? std::string(R"("a")") : std::string(file.line),
          .tail = std::string(test.substr(at + 1)) + std::string(file.tail),
          .items_each = shape == ResultsShape::Points ? 1 : file.line_items,
          .items_around = 1};
}

std::string_view shape_name(ResultsShape shape) {
  switch (shape) {
    case ResultsShape::Points:
      return "one test of one-letter points";
    case ResultsShape::Tests:
      return "tests of nothing";
    case ResultsShape::Trace:
      return "one test of empty stack-trace lines";
  }
  return {};
}

// Streams the file into one string with ShapedReader. value() throws if the read fails, which only
// happens if ShapedReader returns an error.
std::string ShapedResults::text() const {
  ShapedReader reader(*this);
  return read_to_end(reader).value();
}

ShapedResults ShapedResults::with_items_within(uint64_t limit) const {
  ShapedResults out = *this;
  // Division rounds down, so items() stays at or under limit, and one more element exceeds it.
  // With items_around 1 and items_each 1 the count is limit - 1; for python3 Tests (each 5) the
  // count is limit / 5.
  out.count = (limit - items_around) / items_each;
  return out;
}

ShapedResults ShapedResults::with_bytes_within(uint64_t bytes) const {
  ShapedResults out = *this;
  // count elements with one-byte separators take head + tail + count * (element + 1) - 1 bytes.
  // With head 1, tail 1, element 3 and 10 bytes: (10 - 2 + 1) / 4 = 2, giving 9 bytes, while 3
  // elements would take 13.
  out.count = (bytes - head.size() - tail.size() + 1) / (element.size() + 1);
  return out;
}

// For Points or Trace, a run with anything other than exactly one test counts as 0, so a lost or
// split test cannot match the expected count.
uint64_t read_elements(const RunResult& run, ResultsShape shape) {
  if (shape == ResultsShape::Tests) return run.test_results.size();
  if (run.test_results.size() != 1) return 0;
  const TestResult& test = run.test_results[0];
  return shape == ResultsShape::Points ? test.points.size() : test.exception.size();
}

// stage_ steps from 0 (head) to 1 (elements, then tail) to 2 (done). Each call rebuilds chunk_ and
// rewinds at_ to its start.
bool ShapedReader::next_chunk() {
  at_ = 0;
  chunk_.clear();
  if (stage_ == 0) {
    chunk_ = shaped_.head;
    stage_ = 1;
  } else if (stage_ == 1 && written_ < shaped_.count) {
    // At most 4096 elements per chunk keeps memory bounded however large count is.
    const uint64_t n = std::min<uint64_t>(shaped_.count - written_, 4096);
    for (uint64_t i = 0; i < n; ++i) {
      // The separator goes before every element except the first of the whole file, so batches
      // join with no leading or doubled comma.
      if (written_ + i > 0) chunk_ += shaped_.separator;
      chunk_ += shaped_.element;
    }
    written_ += n;
  } else if (stage_ == 1) {
    chunk_ = shaped_.tail;
    stage_ = 2;
  } else {
    return false;
  }
  return true;
}

// Fills the buffer across chunk boundaries and returns less than its size only at the end. A
// return of 0 after the tail marks end of input.
std::expected<size_t, IoError> ShapedReader::read(std::span<char> buffer) {
  size_t n = 0;
  while (n < buffer.size()) {
    // A new chunk is made only when the current one is used up; an empty chunk just makes the loop
    // fetch the next.
    if (at_ == chunk_.size() && !next_chunk()) break;
    const size_t take = std::min(buffer.size() - n, chunk_.size() - at_);
    std::copy_n(chunk_.data() + at_, take, buffer.data() + n);
    n += take;
    at_ += take;
  }
  return n;
}

void expect_item_limit_kept(std::string_view runner,
                            const std::function<ShapedRun(const std::string& text)>& run) {
  // The limit's own message, which every refusal must contain after its file-naming start.
  const std::string too_many = results_too_many_items("items").message();
  for (const auto shape : kResultsShapes) {
    for (const bool over : {false, true}) {
      auto shaped = shaped_results(runner, shape).with_items_within(kResultsItemLimit);
      // One element more than fits puts items() past the limit for every shape.
      shaped.count += over ? 1 : 0;
      SCOPED_TRACE(std::string(shape_name(shape)) + ", " + std::to_string(shaped.items()) +
                   " items");
      const ShapedRun done = run(shaped.text());
      if (!over) {
        ASSERT_TRUE(done.result.has_value()) << done.result.error();
        // At the limit every element must come back, not just a successful run.
        EXPECT_EQ(read_elements(*done.result, shape), shaped.count);
        continue;
      }
      ASSERT_FALSE(done.result.has_value());
      const std::string& chain = done.result.error();
      // The refusal must name the file first and then carry the limit's message somewhere in its
      // chain.
      EXPECT_TRUE(chain.starts_with(done.refusal_start)) << chain;
      EXPECT_NE(chain.find(too_many), std::string::npos) << chain;
    }
  }
}

}  // namespace velk::testing
