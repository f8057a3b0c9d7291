#pragma once

#include <cstdint>
#include <string>

namespace velk {

/// How a child process ended. Only `Exited` with code 0 is success.
struct ExitStatus {
  enum class Kind { Exited, Signaled, Other, Undetermined };

  static ExitStatus exited(uint32_t code) { return {Kind::Exited, static_cast<int64_t>(code)}; }
  static ExitStatus signaled(uint8_t signal) { return {Kind::Signaled, signal}; }
  static ExitStatus other(int32_t raw) { return {Kind::Other, raw}; }
  static ExitStatus undetermined() { return {Kind::Undetermined, 0}; }
  /// From a raw `waitpid` status word.
  static ExitStatus from_wait_status(int status);

  [[nodiscard]] bool success() const { return kind == Kind::Exited && value == 0; }
  /// The exit code of `Exited`, else nothing useful.
  [[nodiscard]] uint32_t code() const { return static_cast<uint32_t>(value); }
  /// "Exited(1)", "Signaled(9)", "Other(-1)" or "Undetermined".
  [[nodiscard]] std::string debug() const;

  bool operator==(const ExitStatus&) const = default;

  Kind kind;
  int64_t value;
};

}  // namespace velk
