#include "plugins/make/valgrind_log.h"

#include <re2/re2.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "util/line_reader.h"
#include "util/log.h"
#include "util/parse_int.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_make::valgrind_log";

// Compiled on first use (function-local statics are initialised once and
// thread-safely) and shared read-only afterwards. RE2's \d is ASCII only;
// \p{Nd} takes every decimal digit, and a count in other digits than ASCII
// then fails to parse rather than the line passing for one without a count.
const RE2& process_marker() {
  static const RE2 pattern(R"(==(?P<pid>\p{Nd}+)==)");
  return pattern;
}

const RE2& error_summary() {
  static const RE2 pattern(R"(== ERROR SUMMARY: (?P<error_count>\p{Nd}+))");
  return pattern;
}

struct ProcessLines {
  std::vector<std::string> lines;
  uint32_t error_count = 0;
};

void append_debug_lines(std::string& out, const std::vector<std::string>& lines,
                        std::string_view indent) {
  if (lines.empty()) {
    out += "[],\n";
    return;
  }
  out += "[\n";
  for (const auto& line : lines) {
    out += indent;
    out += "    ";
    out += debug_quote(line);
    out += ",\n";
  }
  out += indent;
  out += "],\n";
}

}  // namespace

std::string valgrind_log_debug(const ValgrindLog& log) {
  std::string out =
      "ValgrindLog {\n    header: (\n        " + debug_quote(log.header.first) + ",\n        ";
  append_debug_lines(out, log.header.second, "        ");
  out += "    ),\n    errors: ";
  out += log.errors ? "true" : "false";
  out += ",\n    results: [";
  if (!log.results.empty()) {
    out += "\n";
    for (const auto& result : log.results) {
      out += "        ValgrindResult {\n            pid: " + debug_quote(result.pid) +
             ",\n            errors: ";
      out += result.errors ? "true" : "false";
      out += ",\n            log: ";
      append_debug_lines(out, result.log, "            ");
      out += "        },\n";
    }
    out += "    ";
  }
  out += "],\n}";
  return out;
}

std::expected<ValgrindLog, MakeRunError> read_valgrind_log(ByteReader& file,
                                                           const std::filesystem::path& path,
                                                           uint64_t limit) {
  // Processes in the order they first appear: the test runner forks one
  // child per test and valgrind reports each child as it ends, so this order
  // is the order of the tests, which the make plugin pairs them by.
  std::vector<std::string> order;
  std::unordered_map<std::string, ProcessLines> processes;

  // Every line is kept, so a runaway log must end in an error, not in
  // exhausted memory: by its bytes, and by its lines, each of which costs
  // a string of 32 bytes however short it is.
  CappedReader capped(file, limit);
  LineReader lines(capped);
  uint64_t kept = 0;
  while (true) {
    auto line = lines.next_line();
    if (!line) {
      return std::unexpected(
          MakeRunError::file_error(FileError::file_read(path, std::move(line.error()))));
    }
    if (!line->has_value()) break;
    std::string& text = **line;

    re2::StringPiece pid;
    if (!RE2::PartialMatch(text, process_marker(), &pid)) continue;
    if (++kept > kResultsItemLimit) {
      return std::unexpected(
          MakeRunError::file_error(FileError::file_read(path, results_too_many_items("lines"))));
    }
    auto [entry, inserted] = processes.try_emplace(std::string(pid.data(), pid.size()));
    if (inserted) order.push_back(entry->first);

    re2::StringPiece count;
    if (RE2::PartialMatch(text, error_summary(), &count)) {
      auto parsed = parse_u32(std::string_view(count.data(), count.size()));
      if (!parsed) return std::unexpected(MakeRunError::parse_int_error(parsed.error()));
      entry->second.error_count = *parsed;
    }
    entry->second.lines.push_back(std::move(text));
  }
  if (order.empty()) return std::unexpected(MakeRunError::no_pids_in_valgrind_logs());

  ValgrindLog parsed;
  parsed.header = {order.front(), std::move(processes.at(order.front()).lines)};
  for (size_t i = 1; i < order.size(); ++i) {
    ProcessLines& process = processes.at(order[i]);
    const bool errors = process.error_count != 0;
    parsed.errors = parsed.errors || errors;
    parsed.results.push_back(
        ValgrindResult{.pid = order[i], .errors = errors, .log = std::move(process.lines)});
  }
  if (log_enabled(kLogTarget, LogLevel::Trace)) {
    log(LogLevel::Trace, kLogTarget, "parsed {}", valgrind_log_debug(parsed));
  }
  return parsed;
}

std::expected<ValgrindLog, MakeRunError> parse_valgrind_log(const std::filesystem::path& path) {
  log(LogLevel::Debug, kLogTarget, "parsing {}", display_path(path));
  auto file = ResultsFile::open(path);
  if (!file) {
    return std::unexpected(
        MakeRunError::file_error(FileError::file_open(path, std::move(file.error()))));
  }
  return read_valgrind_log(*file, path);
}

}  // namespace velk
