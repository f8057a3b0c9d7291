#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "framework/plugin/run_result.h"
#include "velkit/velk_config.h"

namespace velk {

/// One line of a command's report with its style.
struct StyledLine {
  std::string text;
  OutputStyle style = OutputStyle::Plain;

  friend bool operator==(const StyledLine&, const StyledLine&) = default;
};

/// The pass ratio as text: the percentage ending in the fourth column, then
/// `width` cells of full ("█") and light ("░") blocks in brackets. A total of
/// 0 counts as everything passed.
std::string format_pass_bar(std::uint64_t passed, std::uint64_t total, unsigned width);

/// The logs with text, in the map's own order.
std::vector<std::pair<std::string, std::string>> collect_nonempty_logs(
    const std::unordered_map<std::string, std::string>& logs);
/// By name, stably, with "stdout" and "stderr" after every other log.
void sort_logs(std::vector<std::pair<std::string, std::string>>& logs);
/// "name:\n" and the text.
std::string format_log_entry(std::string_view name, std::string_view text);
/// The block of the non-empty logs under "Logs from the test process:".
std::expected<void, CommandError> print_test_logs(
    TerminalIo& io, const std::unordered_map<std::string, std::string>& logs);

/// The name shown for an exercise directory: its last component that is
/// valid text, or empty.
std::string exercise_display_name(const std::filesystem::path& path);

/// Everything a local test run prints after the run, as lines.
std::vector<StyledLine> test_report_lines(std::string_view exercise_name, const RunResult& result);

/// Runs an exercise's tests locally and prints the outcome; a failed test is
/// no failure of the command.
std::expected<void, CommandError> test_command(TerminalIo& io,
                                               const std::optional<std::string>& exercise,
                                               const VelkConfig& config);

}  // namespace velk
