/*
 * Runs an exercise's tests locally and prints a report. test_command resolves the exercise path
 * and runs the tests. It prints the StyledLine list from test_report_lines, which is built
 * completely before any printing. The report lists failed tests, plus passing tests that explain a
 * failed run, then a summary chosen by the run's outcome. For runs that did not finish testing,
 * the summary includes the process logs: nonempty entries, sorted, formatted one by one.
 * format_pass_bar draws the percentage bar used here and by submission results.
 */
#include "app/commands/test.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands/course_selection.h"
#include "app/logging/structured_log.h"
#include "util/bounded_text.h"
#include "util/text.h"
#include "velkit/exercise_ops.h"

namespace velk {

namespace {

// A float as an unsigned count: negative (and NaN) gives 0, too large the
// largest value.
std::uint64_t saturating_count(float value) {
  if (!(value > 0.0F)) return 0;
  // 18446744073709551616 is 2^64; converting a float at or above it to uint64_t is undefined, so
  // those values clamp to the maximum.
  if (value >= 18446744073709551616.0F) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

bool is_std_stream(std::string_view name) { return name == "stdout" || name == "stderr"; }

// With no nonempty logs the block is only its header line.
std::string logs_block(const std::unordered_map<std::string, std::string>& logs) {
  auto pairs = collect_nonempty_logs(logs);
  sort_logs(pairs);
  std::string block = "Logs from the test process:\n";
  // Entries are separated by a blank line.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) block += "\n\n";
    block += format_log_entry(pairs[i].first, pairs[i].second);
  }
  return block;
}

// What is printed under one test's name: its message after a tab, and the
// lines that follow when `with_lines`, cut as one text so that a single test
// cannot flood the terminal.
std::string test_text(const TestResult& test, bool with_lines) {
  BoundedText text;
  text.append("\t");
  text.append(test.message);
  if (with_lines) {
    // Each extra line starts on a new line under the message; all of it counts toward the one
    // bound.
    for (const auto& line : test.exception) {
      text.append("\n");
      text.append(line);
    }
  }
  return text.take();
}

}  // namespace

// Example: 3 of 4 passed at width 64 gives ratio 0.75, percent 75 and 48 filled cells followed by
// 16 empty ones.
std::string format_pass_bar(std::uint64_t passed, std::uint64_t total, unsigned width) {
  // Zero tests count as a full bar at 100%.
  const float ratio = total == 0 ? 1.0F : static_cast<float>(passed) / static_cast<float>(total);
  const std::uint64_t percent = saturating_count(std::floor(100.0F * ratio));
  const std::uint64_t filled = saturating_count(std::floor(ratio * static_cast<float>(width)));
  std::string bar;
  // Filled cells are capped at the width, so passed greater than total still draws exactly width
  // cells.
  for (std::uint64_t i = 0; i < filled && i < width; ++i) bar += "█";
  for (std::uint64_t i = filled; i < width; ++i) bar += "░";
  // Padding keeps the percent field at four characters: 5 gives "   5", 100 gives " 100".
  const char* padding = percent < 10 ? "   " : percent < 100 ? "  " : " ";
  return fmt::format("{}{}%[{}]", padding, percent, bar);
}

std::vector<std::pair<std::string, std::string>> collect_nonempty_logs(
    const std::unordered_map<std::string, std::string>& logs) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Iteration order of the unordered map is unspecified, which is why callers sort the result.
  for (const auto& [name, text] : logs)
    if (!text.empty()) pairs.emplace_back(name, text);
  return pairs;
}

void sort_logs(std::vector<std::pair<std::string, std::string>>& logs) {
  // Other logs come first and stdout and stderr last, each group by name: {stdout, b, a, stderr}
  // gives a, b, stderr, stdout.
  std::ranges::stable_sort(logs, [](const auto& a, const auto& b) {
    const bool a_std = is_std_stream(a.first);
    const bool b_std = is_std_stream(b.first);
    if (a_std != b_std) return b_std;
    return a.first < b.first;
  });
}

std::string format_log_entry(std::string_view name, std::string_view text) {
  return fmt::format("{}:\n{}", name, text);
}

std::expected<void, CommandError> print_test_logs(
    TerminalIo& io, const std::unordered_map<std::string, std::string>& logs) {
  return io.print_line(logs_block(logs), OutputStyle::Plain);
}

// The last component that is nonempty and valid UTF-8 wins: "courses/part1/ex1" gives "ex1"; a
// path with no such component gives an empty name.
std::string exercise_display_name(const std::filesystem::path& path) {
  std::string name;
  for (const auto& component : path) {
    std::string text = component.string();
    if (!text.empty() && is_valid_utf8(text)) name = std::move(text);
  }
  return name;
}

std::vector<StyledLine> test_report_lines(std::string_view exercise_name, const RunResult& result) {
  using enum OutputStyle;
  std::vector<StyledLine> lines{{"", Plain}, {fmt::format("Testing: {}", exercise_name), Plain}};
  std::uint64_t passed = 0;
  std::uint64_t total = 0;
  for (const auto& test : result.test_results) {
    ++total;
    if (test.successful) {
      ++passed;
      // A passing test that carries lines in a failed run tells why the run
      // failed (valgrind's finding in its message, valgrind's log in its
      // lines): left out, the failure would read as a success. Its message
      // alone is no sign: make's runners write "Passed" for every test.
      if (result.status == RunOutcome::Passed || test.exception.empty()) continue;
      lines.push_back({fmt::format("Passed '{}'", test.name), Plain});
      lines.push_back({test_text(test, true), Plain});
      lines.push_back({"", Plain});
      continue;
    }
    lines.push_back({fmt::format("Failed '{}'", test.name), Red});
    lines.push_back({test_text(test, false), Plain});
    lines.push_back({"", Plain});
  }
  lines.push_back({"", Plain});
  const auto counts = fmt::format("Test results: {}/{} tests passed", passed, total);
  constexpr std::string_view logs_above =
      "The logs for the test process are printed above, if any.";
  switch (result.status) {
    case RunOutcome::Passed:
      if (total > 0) {
        lines.push_back({counts, Green});
        lines.push_back({"All tests passed! Submit to server with 'velk submit'", Green});
        lines.push_back({format_pass_bar(passed, total, 64), Plain});
      } else {
        lines.push_back({"No tests found. Submit to server with 'velk submit'", Green});
        // With no tests, the bar is drawn as 1 of 1 so it shows full.
        lines.push_back({format_pass_bar(1, 1, 64), Plain});
      }
      break;
    case RunOutcome::TestsFailed:
      lines.push_back({counts, Plain});
      lines.push_back({format_pass_bar(passed, total, 64), Plain});
      // Also true with zero tests, since 0 equals 0.
      if (passed == total) {
        lines.push_back(
            {"The test run failed although every test passed. The messages above tell why, if "
             "any.",
             Red});
      }
      break;
    case RunOutcome::CompilationFailed:
      // The logs block is pushed before the message, which is why the message says the logs are
      // above.
      lines.push_back({logs_block(result.logs), Plain});
      lines.push_back(
          {fmt::format("Compilation failed, unable to run the tests. {}", logs_above), Red});
      break;
    case RunOutcome::Interrupted:
      lines.push_back({logs_block(result.logs), Plain});
      lines.push_back({fmt::format("The test run was interrupted. {}", logs_above), Red});
      break;
    case RunOutcome::UnexpectedError:
      lines.push_back({logs_block(result.logs), Plain});
      lines.push_back({fmt::format("An unexpected error occurred. {}", logs_above), Red});
      break;
  }
  return lines;
}

std::expected<void, CommandError> test_command(TerminalIo& io,
                                               const std::optional<std::string>& exercise,
                                               const VelkConfig& config) {
  // Covers the whole command, so the path lookup, test run and printing all fall inside this log
  // span.
  LogSpan span("velk::commands::test", "test");
  auto path = exercise_path_from_arg(exercise, config);
  if (!path) return std::unexpected(std::move(path.error()).context("Error finding exercise"));
  const std::string name = exercise_display_name(*path);
  auto result = run_tests(*path);
  if (!result) return std::unexpected(CommandError::from(result.error()));
  // Printing stops at the first failed line and returns its error.
  for (const auto& line : test_report_lines(name, *result))
    if (auto printed = io.print_line(line.text, line.style); !printed) return printed;
  return {};
}

}  // namespace velk
