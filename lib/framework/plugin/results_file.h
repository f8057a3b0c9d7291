#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "util/byte_reader.h"
#include "util/file_error.h"

namespace velk {

/// The most bytes read of a file that a test runner writes (its results, a
/// valgrind log, a points file). Decoding one may hold about four times its
/// size at once, so a file at the limit still fits well within a 3 GB address
/// space, while the files of real runs, whose messages are cut to 9 MiB each,
/// stay far below it.
inline constexpr uint64_t kResultsFileLimit = uint64_t{256} << 20;

/// Hands on the bytes of `inner` up to `limit`; a byte beyond it is an
/// `InvalidData` error that names the limit, so that a runner's runaway file
/// ends the run with an error instead of exhausting memory.
class CappedReader final : public ByteReader {
 public:
  explicit CappedReader(ByteReader& inner, uint64_t limit = kResultsFileLimit)
      : inner_(inner), limit_(limit) {}

  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  ByteReader& inner_;
  uint64_t limit_;
  uint64_t count_ = 0;
};

/// The error of a file that holds more than `limit` bytes.
[[nodiscard]] IoError results_file_too_large(uint64_t limit);

/// Everything `reader` yields, at most `limit` bytes (see `CappedReader`).
std::expected<std::string, IoError> read_results_text(ByteReader& reader,
                                                      uint64_t limit = kResultsFileLimit);

/// The whole regular file at `path`, at most `limit` bytes: `FileOpen` when
/// it cannot be opened, `FileRead` when reading fails or the file is larger.
std::expected<std::string, FileError> read_results_file(const std::filesystem::path& path,
                                                        uint64_t limit = kResultsFileLimit);

}  // namespace velk
