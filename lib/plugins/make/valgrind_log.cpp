#include "plugins/make/valgrind_log.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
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

IoError valgrind_pid_too_long(uint64_t line) {
  return IoError::custom(IoErrorKind::InvalidData,
                         fmt::format("line {} names a process id of more than {} digits, the most "
                                     "that is taken from a valgrind log",
                                     line, kValgrindPidDigits));
}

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

// The processes of the log in the order they first appear, the first being
// the header: the test runner forks one child per test and valgrind reports
// each child as it ends, so this order is the order of the tests, which the
// make plugin pairs them by.
std::expected<std::deque<ValgrindResult>, MakeRunError> read_processes(
    ByteReader& file, const std::filesystem::path& path, uint64_t limit) {
  const auto read_error = [&path](IoError error) {
    return std::unexpected(MakeRunError::file_error(FileError::file_read(path, std::move(error))));
  };
  // The deque's elements stay where they are as it grows, so the index
  // holds views of their own ids rather than copies. Valgrind writes a
  // process's lines together: a line of the process of the line before
  // needs no look-up.
  std::deque<ValgrindResult> processes;
  std::unordered_map<std::string_view, ValgrindResult*> index;
  ValgrindResult* current = nullptr;

  // Every line is kept, so a runaway log must end in an error, not in
  // exhausted memory: by its bytes, by its lines, each of which costs a
  // string of 32 bytes however short it is, and by the length of a process
  // id, held for each of up to 2 million processes.
  CappedReader capped(file, limit);
  LineReader lines(capped);
  uint64_t line_number = 0;
  uint64_t kept = 0;
  while (true) {
    auto line = lines.next_line();
    if (!line) return read_error(std::move(line.error()));
    if (!line->has_value()) break;
    ++line_number;
    std::string& text = **line;

    re2::StringPiece marked;
    if (!RE2::PartialMatch(text, process_marker(), &marked)) continue;
    const std::string_view pid(marked.data(), marked.size());
    // Digits, not bytes: a digit beyond ASCII takes two to four.
    if (std::ranges::count_if(pid, [](char c) { return (c & 0xC0) != 0x80; }) >
        static_cast<std::ptrdiff_t>(kValgrindPidDigits)) {
      return read_error(valgrind_pid_too_long(line_number));
    }
    if (++kept > kResultsItemLimit) return read_error(results_too_many_items("lines"));
    if (current == nullptr || current->pid != pid) {
      auto found = index.find(pid);
      if (found == index.end()) {
        ValgrindResult& added = processes.emplace_back(
            ValgrindResult{.pid = std::string(pid), .errors = false, .log = {}});
        found = index.emplace(added.pid, &added).first;
      }
      current = found->second;
    }

    re2::StringPiece count;
    if (RE2::PartialMatch(text, error_summary(), &count)) {
      auto parsed = parse_u32(std::string_view(count.data(), count.size()));
      if (!parsed) return std::unexpected(MakeRunError::parse_int_error(parsed.error()));
      current->errors = *parsed != 0;
    }
    current->log.push_back(std::move(text));
  }
  return processes;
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
  auto processes = read_processes(file, path, limit);
  if (!processes) return std::unexpected(std::move(processes.error()));
  if (processes->empty()) return std::unexpected(MakeRunError::no_pids_in_valgrind_logs());

  ValgrindLog parsed;
  parsed.header = {std::move(processes->front().pid), std::move(processes->front().log)};
  processes->pop_front();
  parsed.errors = std::ranges::any_of(*processes, &ValgrindResult::errors);
  parsed.results = std::move(*processes);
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
