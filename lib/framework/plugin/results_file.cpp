#include "framework/plugin/results_file.h"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

namespace {

// How many bytes of `buffer` a capped read may ask for after `count`: one
// byte past the limit, so that a source of exactly `limit` bytes is told
// apart from a larger one.
std::span<char> capped_span(std::span<char> buffer, uint64_t count, uint64_t limit) {
  const uint64_t room = limit - std::min(count, limit) + 1;
  return buffer.size() > room ? buffer.first(static_cast<size_t>(room)) : buffer;
}

}  // namespace

std::expected<size_t, IoError> CappedReader::read(std::span<char> buffer) {
  auto n = inner_.read(capped_span(buffer, count_, limit_));
  if (!n) return n;
  count_ += *n;
  if (count_ > limit_) return std::unexpected(results_file_too_large(limit_));
  return n;
}

std::expected<ResultsFile, IoError> ResultsFile::open(const std::filesystem::path& path,
                                                      uint64_t limit) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto metadata = file->metadata();
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  return ResultsFile(std::move(*file), metadata->size, limit);
}

std::expected<size_t, IoError> ResultsFile::read(std::span<char> buffer) {
  // Refused by its size, a file is never read: a sparse file of many GiB
  // costs neither the time nor the memory of reading up to the limit.
  if (size_ > limit_) return std::unexpected(results_file_too_large(limit_));
  auto n = file_.read(capped_span(buffer, count_, limit_));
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

IoError results_too_many_items(std::string_view items, uint64_t limit) {
  return IoError::custom(IoErrorKind::InvalidData,
                         fmt::format("the file lists more than {} {}, the most that is taken "
                                     "from a file a test runner writes",
                                     limit, items));
}

std::expected<std::string, IoError> read_results_text(ByteReader& reader, uint64_t limit) {
  return read_to_end(reader, limit, results_file_too_large(limit));
}

std::expected<std::string, FileError> read_results_file(const std::filesystem::path& path,
                                                        uint64_t limit) {
  auto file = ResultsFile::open(path, limit);
  if (!file) return std::unexpected(FileError::file_open(path, std::move(file.error())));
  auto text = read_results_text(*file, limit);
  if (!text) return std::unexpected(FileError::file_read(path, std::move(text.error())));
  return std::move(*text);
}

}  // namespace velk
