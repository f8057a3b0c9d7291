/*
 * Splits a byte stream into lines through one reused buffer. Bytes left after a newline stay in
 * the buffer between calls, marked by begin_ and end_.
 */
#include "util/line_reader.h"

#include <algorithm>
#include <span>

#include "util/text.h"

namespace velk {

LineReader::LineReader(ByteReader& reader, size_t buffer_size)
    : reader_(reader), buffer_(std::max<size_t>(buffer_size, 1)) {}

std::expected<std::optional<std::string>, IoError> LineReader::next_line() {
  std::string line;
  bool found_end = false;
  while (!found_end) {
    // Refills only when every buffered byte is used; once a read returns zero, at_end_ stops any
    // further reads.
    if (begin_ == end_) {
      if (at_end_) break;
      auto n = reader_.read(std::span<char>(buffer_.data(), buffer_.size()));
      if (!n) return std::unexpected(std::move(n.error()));
      begin_ = 0;
      end_ = *n;
      if (*n == 0) {
        at_end_ = true;
        break;
      }
    }
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* newline = std::find(first, last, '\n');
    found_end = newline != last;
    line.append(first, newline);
    // Moves past the newline, or to end_ when there was none, so the next pass refills.
    begin_ = static_cast<size_t>((found_end ? newline + 1 : last) - buffer_.data());
  }
  // Only end of stream with nothing gathered gives no line; an empty line between two newlines
  // comes back as an empty string.
  if (!found_end && line.empty()) return std::nullopt;
  // A "\r" is dropped only before a newline, so an unterminated last line keeps it.
  if (found_end && !line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) {
    return std::unexpected(
        IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return line;
}

}  // namespace velk
