#pragma once

#include <filesystem>
#include <optional>

#include "util/io_error.h"

namespace velk {

/// The recursive directory walker's error: an input-output failure (with the
/// path it happened at, when known) or a link that leads back to an ancestor.
class WalkError final : public Error {
 public:
  static WalkError io(std::optional<std::filesystem::path> path, IoError error);
  static WalkError loop(std::filesystem::path child, std::filesystem::path ancestor);

  [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return path_; }
  /// The system error, when the walk failed on one.
  [[nodiscard]] const std::optional<IoError>& io_error() const { return io_; }
  [[nodiscard]] bool is_loop() const { return !io_.has_value(); }

  [[nodiscard]] std::string message() const override;
  /// The system error the walk failed on; a loop has no cause.
  [[nodiscard]] const Error* source() const override { return io_ ? &*io_ : nullptr; }
  [[nodiscard]] std::string debug() const override;

 private:
  WalkError() = default;

  std::optional<std::filesystem::path> path_;      // failing path, or the loop's child
  std::optional<std::filesystem::path> ancestor_;  // only for a loop
  std::optional<IoError> io_;
};

}  // namespace velk
