#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/plugin/run_result.h"
#include "util/byte_reader.h"
#include "util/error.h"

namespace velk::testing {

/// Shapes of a runner's results file that hold a great many tiny values,
/// which the byte limit alone does not bound.
enum class ResultsShape {
  Points,  ///< one test of one-letter points
  Tests,   ///< tests of nothing, each an array of its fields (the smallest form)
  Trace,   ///< one failed test of empty stack-trace lines (for Java, frames of nothing as arrays)
};
inline constexpr std::array kResultsShapes = {ResultsShape::Points, ResultsShape::Tests,
                                              ResultsShape::Trace};
[[nodiscard]] std::string_view shape_name(ResultsShape shape);

/// A results file in one shape: `head`, then `count` times `element`
/// separated by `separator`, then `tail`.
struct ShapedResults {
  std::string head;
  std::string element;
  std::string tail;
  uint64_t count = 0;
  char separator = ',';
  /// The array elements that one `element` lists, itself included.
  uint64_t items_each = 1;
  /// The array elements around them: the test that holds them.
  uint64_t items_around = 0;

  [[nodiscard]] uint64_t items() const { return items_around + count * items_each; }
  [[nodiscard]] std::string text() const;
  /// The same with as many elements as list at most `limit` array elements.
  [[nodiscard]] ShapedResults with_items_within(uint64_t limit) const;
  /// The same with as many elements as fit within `bytes`.
  [[nodiscard]] ShapedResults with_bytes_within(uint64_t bytes) const;
};

/// The results file of the runner `runner` ("python3", "csharp", "r" or
/// "java") in `shape`, without elements yet.
[[nodiscard]] ShapedResults shaped_results(std::string_view runner, ResultsShape shape);

/// How many of the shape's elements a run read from its file holds: its
/// tests, or its one test's points or exception lines.
[[nodiscard]] uint64_t read_elements(const RunResult& run, ResultsShape shape);

/// Yields a shaped file as it is read, never holding it whole.
class ShapedReader final : public ByteReader {
 public:
  explicit ShapedReader(ShapedResults shaped) : shaped_(std::move(shaped)) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  // Makes the next piece of text: the head, a run of elements, the tail.
  bool next_chunk();

  ShapedResults shaped_;
  std::string chunk_;
  size_t at_ = 0;
  int stage_ = 0;
  uint64_t written_ = 0;
};

/// A run of a plugin on a shaped results file: what it gave (an error as its
/// chain), and how the chain of its refusal of the file must start (naming
/// the file).
struct ShapedRun {
  std::expected<RunResult, std::string> result;
  std::string refusal_start;
};

template <typename E>
std::expected<RunResult, std::string> with_chain(std::expected<RunResult, E> result) {
  if (result) return std::move(*result);
  return std::unexpected(error_chain(result.error()));
}

/// Runs `run` on every shape of `runner`'s results at the item limit, which
/// must be read whole, and one element past it, which must be refused with
/// the limit's message after `refusal_start`.
void expect_item_limit_kept(std::string_view runner,
                            const std::function<ShapedRun(const std::string& text)>& run);

}  // namespace velk::testing
