/*
 * Builds and renders the child-process runner's errors. Each factory sets the kind and command
 * text and fills only the fields that kind uses: the start or terminate error for Popen, NotFound,
 * FailedToRun and Terminate, the status and captured outputs for Failed, and the time-out and
 * outputs for TimeOut. `message` gives a one-line text, `debug` a structural form with quoted
 * fields, and `source` hands on the carried IoError as the cause when there is one.
 */
#include "framework/child_command_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

namespace {

// A duration's debug form: "2.9s", "0ns", "1.5ms".
std::string duration_debug(std::chrono::nanoseconds d) {
  // Worked example: 2'900'000'000 ns takes the seconds branch with secs 2 and frac 900'000'000,
  // which pads to "900000000", trims to "9" and gives "2.9s".
  auto ns = d.count();
  if (ns >= 1'000'000'000) {
    auto secs = ns / 1'000'000'000, frac = ns % 1'000'000'000;
    if (frac == 0) return fmt::format("{}s", secs);
    // Padding to nine digits keeps the fraction's leading zeros: 5'050'000'000 ns gives
    // "050000000", which trims to "05" and gives "5.05s".
    std::string f = fmt::format("{:09}", frac);
    while (f.back() == '0') f.pop_back();
    return fmt::format("{}.{}s", secs, f);
  }
  // Below a second the value is printed as a double, so 1'500'000 ns gives "1.5ms" and 3'000'000
  // ns gives "3ms".
  if (ns >= 1'000'000) return fmt::format("{}ms", static_cast<double>(ns) / 1e6);
  if (ns >= 1'000) return fmt::format("{}µs", static_cast<double>(ns) / 1e3);
  return fmt::format("{}ns", ns);
}

}  // namespace

ChildCommandError ChildCommandError::popen(std::string command, IoError start_error) {
  ChildCommandError e(Kind::Popen, std::move(command));
  e.error_ = std::move(start_error);
  return e;
}

ChildCommandError ChildCommandError::not_found(std::string command, IoError start_error) {
  ChildCommandError e(Kind::NotFound, std::move(command));
  e.error_ = std::move(start_error);
  return e;
}

ChildCommandError ChildCommandError::failed_to_run(std::string command, IoError start_error) {
  ChildCommandError e(Kind::FailedToRun, std::move(command));
  e.error_ = std::move(start_error);
  return e;
}

ChildCommandError ChildCommandError::failed(std::string command, ExitStatus status,
                                            std::string_view stdout_bytes, std::string_view stderr_bytes) {
  ChildCommandError e(Kind::Failed, std::move(command));
  e.status_ = status;
  // The outputs are decoded once, here, so the error holds text even when the child wrote bytes
  // that are not valid UTF-8.
  e.stdout_ = utf8_lossy(stdout_bytes);
  e.stderr_ = utf8_lossy(stderr_bytes);
  return e;
}

ChildCommandError ChildCommandError::time_out(std::string command, std::chrono::nanoseconds timeout,
                                              std::string_view stdout_bytes, std::string_view stderr_bytes) {
  ChildCommandError e(Kind::TimeOut, std::move(command));
  e.timeout_ = timeout;
  e.stdout_ = utf8_lossy(stdout_bytes);
  e.stderr_ = utf8_lossy(stderr_bytes);
  return e;
}

ChildCommandError ChildCommandError::terminate(std::string command, IoError error) {
  ChildCommandError e(Kind::Terminate, std::move(command));
  e.error_ = std::move(error);
  return e;
}

std::string ChildCommandError::message() const {
  switch (kind_) {
    case Kind::Popen: return fmt::format("Failed to execute command: {}", command_);
    case Kind::NotFound:
      return fmt::format(
          "The executable for command {} could not be found. Please make sure you have installed it "
          "correctly.",
          command_);
    case Kind::FailedToRun: return fmt::format("Failed to run command {}", command_);
    case Kind::Failed: return fmt::format("Command {} exited with status {}", command_, status_.debug());
    case Kind::TimeOut:
      // duration_cast truncates, so a 2.9 s time-out reads "2 seconds" and any time-out under a
      // second reads "0 seconds".
      return fmt::format("Command {} timed out after {} seconds.", command_,
                         std::chrono::duration_cast<std::chrono::seconds>(timeout_).count());
    case Kind::Terminate: return fmt::format("Failed to terminate command {}", command_);
  }
  return {};
}

// Only the kinds built with an IoError have a cause; Failed and TimeOut leave error_ empty and
// give nullptr.
const Error* ChildCommandError::source() const { return error_ ? &*error_ : nullptr; }

std::string ChildCommandError::debug() const {
  switch (kind_) {
    // error_ is read unchecked in this case and in the other cases that hold an IoError, because
    // each of their factories sets it.
    case Kind::Popen: return fmt::format("Popen({}, {})", debug_quote(command_), error_->debug());
    case Kind::NotFound:
      return fmt::format("NotFound {{ cmd: {}, source: {} }}", debug_quote(command_), error_->debug());
    case Kind::FailedToRun: return fmt::format("FailedToRun({}, {})", debug_quote(command_), error_->debug());
    case Kind::Failed:
      return fmt::format("Failed {{ command: {}, status: {}, stdout: {}, stderr: {} }}", debug_quote(command_),
                         status_.debug(), debug_quote(stdout_), debug_quote(stderr_));
    case Kind::TimeOut:
      return fmt::format("TimeOut {{ command: {}, timeout: {}, stdout: {}, stderr: {} }}", debug_quote(command_),
                         duration_debug(timeout_), debug_quote(stdout_), debug_quote(stderr_));
    case Kind::Terminate: return fmt::format("Terminate({}, {})", debug_quote(command_), error_->debug());
  }
  return {};
}

}  // namespace velk
