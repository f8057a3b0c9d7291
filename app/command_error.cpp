/*
 * Builds the chained errors of commands: `from` flattens a library error chain into messages,
 * `context` puts the current message in front of the old causes, and `render` joins them all with
 * ": ".
 */
#include "app/command_error.h"

namespace velk {

CommandError CommandError::from(const Error& error) {
  CommandError out(error.message());
  for (const Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
    out.causes_.push_back(cause->message());
  }
  return out;
}

CommandError CommandError::context(std::string message) const& {
  return CommandError(*this).context(std::move(message));
}

// Example: an error "b" with cause "c", given context("a"), gives message "a" and causes "b", "c",
// rendered as "a: b: c".
CommandError CommandError::context(std::string message) && {
  CommandError out(std::move(message));
  out.causes_.reserve(causes_.size() + 1);
  out.causes_.push_back(std::move(message_));
  for (auto& cause : causes_) out.causes_.push_back(std::move(cause));
  return out;
}

std::string CommandError::render() const {
  std::string out = message_;
  for (const auto& cause : causes_) {
    out += ": ";
    out += cause;
  }
  return out;
}

}  // namespace velk
