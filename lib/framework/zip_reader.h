#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/zip_error.h"
#include "util/byte_reader.h"

struct zip;
struct zip_file;

namespace velk {

/// One entry of a `ZipReader`, opened for reading its decompressed bytes.
/// It borrows the reader, which must outlive it.
class ZipFileReader final : public ByteReader {
 public:
  ZipFileReader(ZipFileReader&&) noexcept;
  ZipFileReader& operator=(ZipFileReader&&) noexcept;
  ~ZipFileReader() override;

  /// The stored name, decoded from UTF-8 or CP437. A NUL in the stored name
  /// appears here as a space; see `raw_name_with_nul`.
  [[nodiscard]] const std::string& name() const { return name_; }
  /// The stored name when it holds a NUL byte (such a name is never safe).
  [[nodiscard]] const std::optional<std::string>& raw_name_with_nul() const {
    return raw_name_with_nul_;
  }
  [[nodiscard]] uint64_t index() const { return index_; }
  /// The uncompressed size the archive declares; reading never yields more.
  [[nodiscard]] uint64_t size() const { return size_; }
  /// The unix mode stored by a unix archiver, when there is one.
  [[nodiscard]] std::optional<uint32_t> unix_mode() const { return unix_mode_; }
  /// A name ending in "/" or "\".
  [[nodiscard]] bool is_dir() const;
  /// A stored unix mode of a symbolic link.
  [[nodiscard]] bool is_symlink() const;

  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  friend class ZipReader;
  struct Zstd;
  ZipFileReader() = default;
  std::expected<size_t, IoError> read_zstd(std::span<char> buffer);
  std::expected<size_t, IoError> finish_checks();

  zip_file* file_ = nullptr;
  std::unique_ptr<Zstd> zstd_;
  std::string name_;
  std::optional<std::string> raw_name_with_nul_;
  uint64_t index_ = 0;
  uint64_t size_ = 0;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  std::optional<uint32_t> unix_mode_;
};

/// A zip archive held in memory, its central directory read when opened.
/// Entries come in central-directory order. Used by one thread at a time.
class ZipReader {
 public:
  /// Reads the central directory of `bytes`, which must outlive the reader.
  /// Fails with an `Io` error naming libzip when it cannot be loaded (the
  /// first archive loads it).
  static std::expected<ZipReader, ZipError> open(std::string_view bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  [[nodiscard]] uint64_t entry_count() const { return count_; }
  /// Opens the entry at `index` (0 to count - 1).
  std::expected<ZipFileReader, ZipError> by_index(uint64_t index);
  /// Opens the entry with exactly this name; `FileNotFound` when none has it.
  std::expected<ZipFileReader, ZipError> by_name(std::string_view name);

 private:
  ZipReader() = default;
  zip* archive_ = nullptr;
  uint64_t count_ = 0;
  // Entries whose stored names hold a NUL, by index (libzip shows it as a space).
  std::unordered_map<uint64_t, std::string> names_with_nul_;
};

namespace detail {
/// What libzip read of one entry, to find the central directory it read.
struct ZipEntryView {
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  bool operator==(const ZipEntryView&) const = default;
};

/// Where an end record says the central directory starts and how many
/// entries it holds.
struct CentralDirectoryRef {
  uint64_t offset = 0;
  uint64_t count = 0;
  bool operator==(const CentralDirectoryRef&) const = default;
};

/// Where the end record lies that libzip is given to read, among those in
/// the last 64 KiB of `archive` whose comment fits: the first whose comment
/// ends the archive, as the archive's own end record does with its whole
/// comment; when none does (bytes follow the archive), the last. None when
/// no end record's comment fits.
std::optional<size_t> final_end_record(std::string_view archive);

/// The central directories that the end record at `end` may lead libzip
/// to: its own claim, and that of the zip64 end record a locator before it
/// names; each once, none when libzip gives the record up at once.
std::vector<CentralDirectoryRef> central_directories(std::string_view archive, size_t end);

/// The stored names that hold a NUL byte, by central-directory index, read
/// straight from the archive's bytes, in every one of `directories` that
/// agrees entry by entry with `entries` (libzip's view). `InvalidArchive`
/// ("Could not follow the central directory") when none agrees, so the
/// names cannot be checked.
std::expected<std::unordered_map<uint64_t, std::string>, ZipError> zip_names_with_nul(
    std::string_view archive, std::span<const CentralDirectoryRef> directories,
    std::span<const ZipEntryView> entries);
}  // namespace detail

}  // namespace velk
