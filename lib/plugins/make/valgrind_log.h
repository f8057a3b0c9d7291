#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/plugin/results_file.h"
#include "plugins/make/make_run_error.h"
#include "util/byte_reader.h"

namespace velk {

/// The most digits of a process id that a valgrind log may give, far above
/// any real one: Linux's have at most 7.
inline constexpr size_t kValgrindPidDigits = 20;

/// The lines valgrind wrote about one process other than the first.
struct ValgrindResult {
  /// As written between the "==" markers: "0123" and "123" are two processes.
  std::string pid;
  /// The process's last error summary counted more than 0 errors.
  bool errors = false;
  /// The process's lines in file order, line ends removed.
  std::vector<std::string> log;

  bool operator==(const ValgrindResult&) const = default;
};

/// A valgrind log grouped by process: the first process seen is the header
/// (the test runner itself), every other one a result (one per test).
struct ValgrindLog {
  /// The first process's id and lines.
  std::pair<std::string, std::vector<std::string>> header;
  /// Some result has `errors` set; the header's own summary does not count.
  bool errors = false;
  /// In the order in which each process first appears in the log. A deque,
  /// so that a log of millions of processes is never held twice as it grows.
  std::deque<ValgrindResult> results;

  bool operator==(const ValgrindLog&) const = default;
};

/// The log in a multi-line debug form, one field or line per row.
[[nodiscard]] std::string valgrind_log_debug(const ValgrindLog& log);

/// Reads the valgrind log at `path`. `FileError` (`FileOpen`, or `FileRead`
/// also for a line that is not UTF-8), `NoPidsInValgrindLogs` when no line
/// holds a "==pid==" marker, `ParseIntError` when an error count exceeds
/// 32 bits.
std::expected<ValgrindLog, MakeRunError> parse_valgrind_log(const std::filesystem::path& path);

/// As `parse_valgrind_log`, from an opened stream; `path` names it in errors.
/// A log larger than `limit`, of more than `kResultsItemLimit` lines with a
/// marker (`results_too_many_items`), or with a process id of more than
/// `kValgrindPidDigits` digits, is `FileRead`.
std::expected<ValgrindLog, MakeRunError> read_valgrind_log(ByteReader& file,
                                                           const std::filesystem::path& path,
                                                           uint64_t limit = kResultsFileLimit);

}  // namespace velk
