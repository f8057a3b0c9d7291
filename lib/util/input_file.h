#pragma once

#include <expected>
#include <filesystem>

#include "util/byte_reader.h"
#include "util/file_metadata.h"

namespace velk {

/// A file opened for reading (links followed), read as a stream. Closes
/// itself; move-only.
class InputFile final : public ByteReader {
 public:
  /// Opens a regular file without ever waiting (`open_regular_file`).
  static std::expected<InputFile, IoError> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  /// Metadata of the opened file itself, so it cannot differ from what is read.
  [[nodiscard]] std::expected<FileMetadata, IoError> metadata() const;
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velk
