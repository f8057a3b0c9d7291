#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "util/exit_status.h"
#include "util/io_error.h"

namespace velk {

/// The child-process runner's error. A start error (system error or a fixed
/// text for a misuse of the facility) is carried as an `IoError`.
class ChildCommandError final : public Error {
 public:
  enum class Kind { Popen, NotFound, FailedToRun, Failed, TimeOut, Terminate };

  static ChildCommandError popen(std::string command, IoError start_error);
  static ChildCommandError not_found(std::string command, IoError start_error);
  static ChildCommandError failed_to_run(std::string command, IoError start_error);
  /// `stdout` and `stderr` are the captured bytes; they are kept decoded.
  static ChildCommandError failed(std::string command, ExitStatus status, std::string_view stdout_bytes,
                                  std::string_view stderr_bytes);
  static ChildCommandError time_out(std::string command, std::chrono::nanoseconds timeout,
                                    std::string_view stdout_bytes, std::string_view stderr_bytes);
  static ChildCommandError terminate(std::string command, IoError error);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& command() const { return command_; }
  [[nodiscard]] const ExitStatus& status() const { return status_; }
  /// The system error of `Popen`, `NotFound`, `FailedToRun` and `Terminate`,
  /// else nullptr.
  [[nodiscard]] const IoError* io_error() const { return error_ ? &*error_ : nullptr; }
  [[nodiscard]] std::chrono::nanoseconds timeout() const { return timeout_; }
  /// Captured output of `Failed` and `TimeOut`, decoded lossily as UTF-8.
  [[nodiscard]] const std::string& stdout_text() const { return stdout_; }
  [[nodiscard]] const std::string& stderr_text() const { return stderr_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  ChildCommandError(Kind kind, std::string command) : kind_(kind), command_(std::move(command)) {}

  Kind kind_;
  std::string command_;
  std::optional<IoError> error_;
  ExitStatus status_ = ExitStatus::undetermined();
  std::chrono::nanoseconds timeout_{0};
  std::string stdout_;
  std::string stderr_;
};

}  // namespace velk
