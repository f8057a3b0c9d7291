/*
 * Bounds a test's message and its exception lines with a TextBound by passing them through
 * BoundedText. The lines are joined with line feeds, bounded as one text and split again at the
 * line feeds.
 */
#include "framework/plugin/bounded_test_result.h"

#include <string_view>

namespace velk {

std::vector<std::string> bounded_lines(std::vector<std::string> lines, TextBound bound) {
  if (lines.empty()) return lines;
  // Counts one separator between each pair of lines: "ab" and "c" give 1 + 2 + 1 = 4.
  uint64_t joined = lines.size() - 1;
  for (const auto& line : lines) joined += line.size();
  // When the joined text fits, the lines come back as they were, without being joined.
  if (joined <= uint64_t{bound.head} + bound.tail) return lines;

  BoundedText kept(bound);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) kept.append("\n");
    kept.append(lines[i]);
    // Each line goes as soon as it is kept, so the whole never exists twice.
    std::string().swap(lines[i]);
  }
  const std::string text = kept.take();
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.emplace_back(text, start);
      return out;
    }
    out.emplace_back(text, start, end - start);
    start = end + 1;
  }
}

TestResult bounded_test_result(TestResult test, TextBound bound) {
  // The message is cut only when it is longer than head plus tail; a message of exactly that size
  // is kept as it is.
  if (test.message.size() > bound.head + bound.tail) test.message = bounded(test.message, bound);
  test.exception = bounded_lines(std::move(test.exception), bound);
  return test;
}

}  // namespace velk
