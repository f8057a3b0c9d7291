#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/io_error.h"

namespace velk {

/// Which header values a `TarWriter` takes from the file system.
enum class TarHeaderMode {
  /// Modification time of the entry (whole seconds); owner and group 0;
  /// permissions 0755 (directories) or 0644 (files), 0555 or 0444 when read-only.
  Complete,
  /// Fixed values: modification time 1153704088, owner and group 0, 0755 or 0644.
  Deterministic,
};

/// Writes a GNU tar archive into memory. Names of 100 bytes or more get a GNU
/// long-name record. Links are followed when files are read.
class TarWriter {
 public:
  explicit TarWriter(TarHeaderMode mode = TarHeaderMode::Complete) : mode_(mode) {}

  /// Adds a directory entry `name` with the metadata of the directory at `path`.
  std::expected<void, IoError> append_dir(const std::filesystem::path& path, std::string_view name);
  /// Adds a file entry `name` with the content and metadata of the file at
  /// `path`; the content is streamed from the file.
  std::expected<void, IoError> append_file(const std::filesystem::path& path,
                                           std::string_view name);
  /// Room for `bytes` more bytes before the next growth of the buffer.
  void reserve(size_t bytes) { out_.reserve(out_.size() + bytes); }
  /// Bytes written and not yet taken.
  [[nodiscard]] size_t written_size() const { return out_.size(); }
  /// Hands over the bytes written since the last call, so that a caller can
  /// stream the archive (to a compressor) while it is built.
  [[nodiscard]] std::string take_written();
  /// Appends the end-of-archive marker (1,024 zero bytes) and gives back the
  /// archive (what `take_written` has not taken).
  [[nodiscard]] std::string finish() &&;

 private:
  void put_header(std::string_view name, char type, uint32_t mode, uint64_t size, int64_t mtime);

  TarHeaderMode mode_;
  std::string out_;
};

}  // namespace velk
