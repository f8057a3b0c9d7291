#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace velk {

/// The error of a command: one message and the ordered messages of its
/// causes, shown on one line as "message: cause: cause".
class CommandError {
 public:
  explicit CommandError(std::string message) : message_(std::move(message)) {}

  /// From an error of the library: its message, then the message of each
  /// error it wraps, in order (a transparent wrapper adds no message of its own).
  static CommandError from(const Error& error);

  /// A failure the command has printed itself: the run still fails (exit
  /// code 1) but prints nothing more.
  static CommandError reported_already() {
    CommandError error{std::string()};
    error.reported_ = true;
    return error;
  }
  [[nodiscard]] bool reported() const { return reported_; }

  /// This error as the cause of a new one with the given message.
  [[nodiscard]] CommandError context(std::string message) const&;
  [[nodiscard]] CommandError context(std::string message) &&;

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::vector<std::string>& causes() const { return causes_; }

  /// The one-line form: the message and ": " and each cause's message.
  [[nodiscard]] std::string render() const;

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  bool reported_ = false;
};

}  // namespace velk
