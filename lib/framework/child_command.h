#pragma once

#include <chrono>
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "framework/child_command_error.h"
#include "framework/framework_error.h"
#include "util/exit_status.h"
#include "util/process.h"

namespace velk {

/// A finished child: how it ended and what it wrote to its piped outputs
/// (empty for an output that was not piped). Each output keeps its first
/// 8 MiB and its last 1 MiB, with a line between them that says how many
/// bytes were left out (`BoundedText`); the child is read to its end all
/// the same, so it never waits on a full pipe.
struct ChildOutput {
  ExitStatus status;
  std::string stdout;
  std::string stderr;
};

/// A child-process request, consumed by exactly one run. Runs with a
/// time-out put the child in its own process group and kill the whole group
/// when the time-out passes.
class ChildCommand {
 public:
  /// The program with no arguments, outputs piped, input inherited, and the
  /// caller's whole environment followed by LANG=en_US.UTF-8.
  static ChildCommand piped(std::string program);
  static ChildCommand piped(const char* program) { return piped(std::string(program)); }
  static ChildCommand piped(const std::filesystem::path& program) {
    return piped(program.native());
  }

  /// Wraps a full description; for requests `piped` does not fit.
  explicit ChildCommand(ProcessSpec spec) : spec_(std::move(spec)) {}

  /// Hands the description to `step` and keeps what it returns.
  template <typename Step>
  requires std::invocable<Step, ProcessSpec> &&
      std::convertible_to<std::invoke_result_t<Step, ProcessSpec>, ProcessSpec>
          ChildCommand with(Step&& step) && {
    spec_ = std::forward<Step>(step)(std::move(spec_));
    return std::move(*this);
  }
  /// Pipes these bytes to the child's standard input, replacing bytes given
  /// before. Standard input set to anything else than a pipe or the default
  /// is a programming error that stops the program ("stdin is already set").
  ChildCommand with_stdin_data(std::string bytes) &&;

  /// The request's description.
  [[nodiscard]] const ProcessSpec& spec() const { return spec_; }
  /// The command as shown in logs and errors: changed environment
  /// variables, program and arguments, each shell-escaped.
  [[nodiscard]] std::string command_text() const;

  /// Runs to the end; any exit status is a result.
  std::expected<ChildOutput, FrameworkError> run() && {
    return std::move(*this).execute(std::nullopt, false);
  }
  /// Runs to the end; a status other than Exited(0) is `Failed`.
  std::expected<ChildOutput, FrameworkError> run_checked() && {
    return std::move(*this).execute(std::nullopt, true);
  }
  /// Runs with a time-out after which the child's process group is killed
  /// (`TimeOut`). The time-out covers the pipes too: when a process the
  /// child left behind still holds them, the group is killed at the
  /// time-out all the same. The pipes are then read for about a second more
  /// and closed; a process outside the group that holds them is left alone.
  std::expected<ChildOutput, FrameworkError> run_with_timeout(std::chrono::nanoseconds timeout) && {
    return std::move(*this).execute(timeout, false);
  }
  /// `run_with_timeout` with the exit-status check of `run_checked`.
  std::expected<ChildOutput, FrameworkError> run_checked_with_timeout(
      std::chrono::nanoseconds timeout) && {
    return std::move(*this).execute(timeout, true);
  }
  /// Runs to the end and returns the exit status alone; outputs are dropped.
  std::expected<ExitStatus, FrameworkError> run_status() &&;

  /// The one implementation of the runs: an optional time-out and whether a
  /// non-success status is an error. Errors are `FrameworkError::Command`.
  std::expected<ChildOutput, FrameworkError> execute(
      std::optional<std::chrono::nanoseconds> timeout, bool check) &&;

 private:
  ProcessSpec spec_;
  std::optional<std::string> stdin_data_;
};

/// A word as a POSIX shell would need it: unchanged when made only of ASCII
/// letters, digits and , - . / _ (or empty), else in single quotes.
[[nodiscard]] std::string shell_escape(std::string_view word);

}  // namespace velk
