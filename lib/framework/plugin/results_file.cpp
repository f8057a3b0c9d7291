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

std::expected<std::string, IoError> read_results_text(ByteReader& reader, uint64_t limit) {
  const IoError too_large = results_file_too_large(limit);
  const auto* file = dynamic_cast<const ResultsFile*>(&reader);
  if (file == nullptr || file->size_when_opened() > limit)
    return read_to_end(reader, limit, too_large);

  // The size is known: one buffer of it (and a byte to see whether the file
  // grew) instead of doubling, whose last step holds one and a half copies.
  std::string text(static_cast<size_t>(file->size_when_opened()) + 1, '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    auto n = reader.read(std::span(text.data() + filled, text.size() - filled));
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) break;
    filled += *n;
  }
  if (filled < text.size()) {
    text.resize(filled);
    return text;
  }
  // The file grew since it was opened: the rest as any other stream's.
  auto rest = read_to_end(reader, limit - std::min<uint64_t>(filled, limit), too_large);
  if (!rest) return std::unexpected(std::move(rest.error()));
  text += *rest;
  return text;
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
