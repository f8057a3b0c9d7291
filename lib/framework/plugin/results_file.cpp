#include "framework/plugin/results_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/input_file.h"

namespace velk {

std::expected<size_t, IoError> CappedReader::read(std::span<char> buffer) {
  // One byte past the limit is asked for, so that a file of exactly `limit`
  // bytes is told apart from a larger one.
  const uint64_t room = limit_ - std::min(count_, limit_) + 1;
  if (buffer.size() > room) buffer = buffer.first(static_cast<size_t>(room));
  auto n = inner_.read(buffer);
  if (!n) return n;
  count_ += *n;
  if (count_ > limit_) return std::unexpected(results_file_too_large(limit_));
  return n;
}

IoError results_file_too_large(uint64_t limit) {
  return IoError::custom(IoErrorKind::InvalidData,
                         fmt::format("the file is larger than {} bytes, the most that is read "
                                     "of a file a test runner writes",
                                     limit));
}

std::expected<std::string, IoError> read_results_text(ByteReader& reader, uint64_t limit) {
  return read_to_end(reader, limit, results_file_too_large(limit));
}

std::expected<std::string, FileError> read_results_file(const std::filesystem::path& path,
                                                        uint64_t limit) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(FileError::file_open(path, std::move(file.error())));
  auto text = read_results_text(*file, limit);
  if (!text) return std::unexpected(FileError::file_read(path, std::move(text.error())));
  return std::move(*text);
}

}  // namespace velk
