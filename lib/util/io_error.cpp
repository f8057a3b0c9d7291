/*
 * Turns errno values or a caller's own text into IoError values and renders them two ways: a
 * user-facing message, and a debug form that also names the kind. A code of 0 marks a custom
 * error, and both renderings branch on it.
 */
#include "util/io_error.h"

#include <fmt/format.h>

#include <cstring>

namespace velk {

namespace {

// Several codes share one kind: EACCES and EPERM both give PermissionDenied. Any code not listed,
// 0 included, falls to Other.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    default: return IoErrorKind::Other;
  }
}

// Copying into a std::string keeps the result valid once the local buffer goes out of scope.
std::string strerror_text(int code) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling the buffer.
  return std::string(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "Other";
}

IoError IoError::from_errno(int code) { return IoError(kind_of_errno(code), code, strerror_text(code)); }

IoError IoError::custom(IoErrorKind kind, std::string text) {
  // Code 0 is what makes message() and debug() treat the error as custom and leave out the OS
  // part.
  return IoError(kind, 0, std::move(text));
}

std::string IoError::message() const {
  // An errno of 13, say, prints as its strerror text followed by " (os error 13)".
  if (code_ != 0) return fmt::format("{} (os error {})", text_, code_);
  return text_;
}

std::string IoError::debug() const {
  if (code_ != 0) {
    // Doubled braces are literal braces in fmt, so the output begins "Os { code: 13, kind:
    // PermissionDenied, message: " and the text is quoted by debug_quote.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code_, io_error_kind_name(kind_),
                       debug_quote(text_));
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(kind_), debug_quote(text_));
}

}  // namespace velk
