#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/byte_reader.h"
#include "util/io_error.h"

namespace velk {

/// Reads a byte stream as UTF-8 text lines through a fixed-size buffer.
/// A line ends at "\n"; the "\n" and one "\r" in front of it are removed,
/// and a last line without "\n" keeps all its bytes.
class LineReader {
 public:
  static constexpr size_t kDefaultBufferSize = 8 * 1024;

  /// Reads from `reader`, which must outlive this object.
  explicit LineReader(ByteReader& reader, size_t buffer_size = kDefaultBufferSize);

  /// The next line, or nothing at the end. A read failure is the reader's
  /// error; a line that is not valid UTF-8 is an `InvalidData` error.
  std::expected<std::optional<std::string>, IoError> next_line();

 private:
  ByteReader& reader_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace velk
