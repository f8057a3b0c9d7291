#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/byte_reader.h"
#include "util/file_error.h"
#include "util/input_file.h"

namespace velk {

/// The most bytes read of a file that a test runner writes (its results, a
/// valgrind log, a points file). The make results are decoded as they are
/// read; a JSON results file is held once as text beside what is decoded
/// from it. Either way a file at the limit fits well within a 3 GB address
/// space, while the files of real runs, whose messages are cut to 9 MiB
/// each, stay far below it.
inline constexpr uint64_t kResultsFileLimit = uint64_t{256} << 20;

/// The most items (tests, points, stack-trace or log lines) taken from a
/// file that a test runner writes; a JSON results file counts the elements
/// of all its lists together (`results_json_options`). The byte limit alone
/// does not bound memory: a point of one letter takes 4 bytes of JSON and 32
/// in memory, so a file at the byte limit could hold 67 million of them.
/// Real exercises list a few hundred tests; 2,097,152 items of any kind stay
/// well within 1 GiB, as the results memory benchmark shows.
inline constexpr uint64_t kResultsItemLimit = uint64_t{1} << 21;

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

/// A file a test runner wrote, opened for reading within `limit`. A file
/// whose size is over the limit when it is opened fails its first read with
/// `results_file_too_large` before any byte of it is read; every read stays
/// capped as `CappedReader`'s, since a file may still grow. Move-only.
class ResultsFile final : public ByteReader {
 public:
  /// Opens the regular file at `path` (`InputFile::open`); fails with the
  /// system's error when it cannot be opened or its size cannot be learnt.
  static std::expected<ResultsFile, IoError> open(const std::filesystem::path& path,
                                                  uint64_t limit = kResultsFileLimit);

  std::expected<size_t, IoError> read(std::span<char> buffer) override;

  /// The file's size when it was opened.
  [[nodiscard]] std::optional<uint64_t> size_hint() const override { return size_; }

 private:
  ResultsFile(InputFile file, uint64_t size, uint64_t limit)
      : file_(std::move(file)), size_(size), limit_(limit) {}

  InputFile file_;
  uint64_t size_;
  uint64_t limit_;
  uint64_t count_ = 0;
};

/// The error of a file that holds more than `limit` bytes.
[[nodiscard]] IoError results_file_too_large(uint64_t limit);

/// The error of a file that lists more than `limit` of `items` ("tests",
/// "points", "lines", ...): "the file lists more than {limit} {items}, the
/// most that is taken from a file a test runner writes".
[[nodiscard]] IoError results_too_many_items(std::string_view items,
                                             uint64_t limit = kResultsItemLimit);

/// Everything `reader` yields, at most `limit` bytes (see `CappedReader`);
/// a `ResultsFile` within the limit is read into one buffer of its size.
std::expected<std::string, IoError> read_results_text(ByteReader& reader,
                                                      uint64_t limit = kResultsFileLimit);

/// The whole regular file at `path`, at most `limit` bytes: `FileOpen` when
/// it cannot be opened, `FileRead` when reading fails or the file is larger
/// (refused by its size before it is read, see `ResultsFile`).
std::expected<std::string, FileError> read_results_file(const std::filesystem::path& path,
                                                        uint64_t limit = kResultsFileLimit);

}  // namespace velk
