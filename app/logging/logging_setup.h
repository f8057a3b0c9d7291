#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velk {

class LogFileWriter;
class LogSink;

/// The variable whose directives switch logging on.
inline constexpr const char* kLogFilterVariable = "VELK_LOG";
/// The log file, in the current directory.
inline constexpr const char* kLogFileName = "./velkterm.log";

/// Keeps logging on while it lives: the library's log facade feeds the log
/// file through the writer thread. Going away switches logging off and
/// gives the writer up to a second to write out what is queued.
class LoggingGuard {
 public:
  LoggingGuard(std::shared_ptr<LogSink> sink, std::shared_ptr<LogFileWriter> writer);
  ~LoggingGuard();
  LoggingGuard(const LoggingGuard&) = delete;
  LoggingGuard& operator=(const LoggingGuard&) = delete;

 private:
  std::shared_ptr<LogSink> sink_;
  std::shared_ptr<LogFileWriter> writer_;
};

struct LoggingStart {
  std::unique_ptr<LoggingGuard> guard;  // none: logging stays off
  std::optional<std::string> problem;   // why it stays off, for the user
};

/// Switches logging on when the directives (the variable's value, null when
/// it is not set) enable some level: only then the log file is created (or
/// emptied; never through a symbolic link, and never when anything but a
/// regular file stands there). Directives that cannot be read, or a file
/// that cannot be created, leave logging off with a problem text.
[[nodiscard]] LoggingStart start_logging(const char* directives,
                                         const std::filesystem::path& log_file = kLogFileName);

}  // namespace velk
