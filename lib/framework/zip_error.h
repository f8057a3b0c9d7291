#pragma once

#include <optional>
#include <string>

#include "util/io_error.h"

struct zip_error;

namespace velk {

/// The zip reader's and writer's own error, shown by `FrameworkError::zip_error`
/// as it stands. Only the input-output kind has a cause.
class ZipError final : public Error {
 public:
  enum class Kind {
    Io,
    InvalidArchive,
    UnsupportedArchive,
    FileNotFound,
    InvalidPassword,
  };

  static ZipError io(IoError error) { return ZipError(Kind::Io, {}, std::move(error)); }
  static ZipError invalid_archive(std::string detail) {
    return ZipError(Kind::InvalidArchive, std::move(detail));
  }
  static ZipError unsupported_archive(std::string detail) {
    return ZipError(Kind::UnsupportedArchive, std::move(detail));
  }
  /// An entry encrypted by any method: velk reads no encrypted archive.
  static ZipError encrypted_entry() {
    return unsupported_archive("Entry is encrypted; encrypted archives are not supported");
  }
  static ZipError file_not_found() { return ZipError(Kind::FileNotFound, {}); }
  static ZipError invalid_password() { return ZipError(Kind::InvalidPassword, {}); }
  /// Maps libzip's error to ours; the detail texts are our own.
  static ZipError from_libzip(const zip_error& error);
  /// The same mapping for a libzip error code and its system error number.
  static ZipError from_libzip_code(int zip_code, int system_code);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }
  [[nodiscard]] const IoError* io_error() const { return io_ ? &*io_ : nullptr; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override { return io_error(); }
  [[nodiscard]] std::string debug() const override;

 private:
  ZipError(Kind kind, std::string detail, std::optional<IoError> io = std::nullopt)
      : kind_(kind), detail_(std::move(detail)), io_(std::move(io)) {}

  Kind kind_;
  std::string detail_;
  std::optional<IoError> io_;
};

}  // namespace velk
