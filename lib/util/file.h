#pragma once

#include <sys/types.h>

#include <expected>
#include <span>
#include <string_view>

#include "util/io_error.h"

namespace velk {

/// An owned file descriptor: move-only, closed quietly on destruction;
/// `close()` reports the error when the caller cares.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  /// Gives up ownership without closing; the object is then empty.
  int release();
  /// Closes the descriptor; closing an empty object succeeds.
  std::expected<void, IoError> close();

  /// Reads up to `buffer.size()` bytes; 0 means end of file. Retries
  /// interrupted reads.
  std::expected<size_t, IoError> read(std::span<char> buffer) const;
  /// Writes every byte, retrying interrupted writes. A write that takes no
  /// bytes fails with "failed to write whole buffer" (kind `WriteZero`).
  std::expected<void, IoError> write_all(std::string_view bytes) const;
  /// Waits until the file's data and metadata are on the storage device.
  std::expected<void, IoError> sync() const;
  /// Sets the file's permission bits.
  std::expected<void, IoError> set_mode(mode_t mode) const;

 private:
  int fd_ = -1;
};

}  // namespace velk
