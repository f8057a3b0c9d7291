#pragma once

#include <cerrno>
#include <string>

#include "util/error.h"

namespace velk {

/// The broad class of an input-output failure, for callers that must react
/// to one (a missing program, a name clash of a temporary file).
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  AddrInUse,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  UnexpectedEof,
  BrokenPipe,
  Unsupported,
  Other,
};

[[nodiscard]] std::string_view io_error_kind_name(IoErrorKind kind);

/// An operating-system error (errno) or a reader's own failure with a text.
/// The OS form prints as "<strerror> (os error N)".
class IoError final : public Error {
 public:
  /// From an errno value.
  static IoError from_errno(int code);
  /// From the current errno.
  static IoError last_os_error() { return from_errno(errno); }
  /// A failure that is no OS error, with its own text.
  static IoError custom(IoErrorKind kind, std::string text);

  [[nodiscard]] IoErrorKind kind() const { return kind_; }
  /// The errno value, or 0 for a custom error.
  [[nodiscard]] int code() const { return code_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  IoError(IoErrorKind kind, int code, std::string text)
      : kind_(kind), code_(code), text_(std::move(text)) {}

  IoErrorKind kind_;
  int code_;
  std::string text_;
};

}  // namespace velk
