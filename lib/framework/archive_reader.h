#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/archive_format.h"
#include "framework/framework_error.h"
#include "framework/tar_reader.h"
#include "framework/unpack_budget.h"
#include "framework/zip_reader.h"
#include "util/byte_reader.h"

namespace velk {

namespace detail {
struct ArchiveState;
}

/// One entry of an `ArchiveReader`, met during a pass or found by path; it
/// is also the reader of the entry's bytes (zip: decompressed). It borrows the
/// archive reader, and a tar entry can only be read until the next entry or
/// pass starts (reading then fails).
class ArchiveEntry final : public ByteReader {
 public:
  ArchiveEntry(ArchiveEntry&&) noexcept;
  ArchiveEntry& operator=(ArchiveEntry&&) noexcept;
  ~ArchiveEntry() override;

  /// The stored path, with "\" read as a separator like "/" (the result uses
  /// "/"). Tar: `TarRead` when the stored path holds a NUL. Zip: `ZipName`
  /// when the name holds a NUL, starts with a root or drive, or climbs above
  /// the archive's top with "..".
  [[nodiscard]] std::expected<std::filesystem::path, FrameworkError> path() const;
  /// Tar: type flag '5'. Zip: a name ending in "/" or "\".
  [[nodiscard]] bool is_dir() const;
  /// Tar: type flag '0' or NUL. Zip: not a directory and no stored unix mode of a link.
  [[nodiscard]] bool is_file() const;
  /// The entry's bytes: this entry itself.
  ByteReader& reader() { return *this; }

  /// Read errors of the tar or zip reader, as io errors; `InvalidData` once
  /// the entries read in this pass yield more than the archive's unpack budget.
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  friend class ArchiveReader;
  friend class ArchiveIteration;
  ArchiveEntry(detail::ArchiveState* owner, uint64_t generation, TarEntryHeader header);
  ArchiveEntry(detail::ArchiveState* owner, ZipFileReader zip);

  detail::ArchiveState* owner_;
  uint64_t generation_ = 0;
  std::optional<TarEntryHeader> tar_;
  std::optional<ZipFileReader> zip_;
};

/// A pass over an archive's entries, from the first: tar in stream order,
/// zip in central-directory order. Borrows its `ArchiveReader`.
class ArchiveIteration {
 public:
  /// The next entry, or none at the end. Tar: `TarRead` when a header cannot
  /// be read or a newer pass of the same reader has started. Zip: `ZipError`
  /// when the entry cannot be opened.
  std::expected<std::optional<ArchiveEntry>, FrameworkError> next_entry();

 private:
  friend class ArchiveReader;
  ArchiveIteration(detail::ArchiveState* owner, uint64_t pass) : owner_(owner), pass_(pass) {}
  detail::ArchiveState* owner_;
  uint64_t pass_;
  uint64_t next_index_ = 0;
};

/// An archive held in memory, read any number of times: every pass and every
/// lookup starts again at the first entry, and may read as many bytes of
/// its entries as the unpack budget allows. One thread at a time.
class ArchiveReader {
 public:
  /// Zip: `ZipError` when the central directory cannot be read. Tar+zstd:
  /// `ZstdRead` when no decoder can be made. Tar: errors come later. Each
  /// pass has the budget of an archive of this size.
  static std::expected<ArchiveReader, FrameworkError> create(std::string bytes,
                                                             ArchiveFormat format);
  /// The same with the given budget for each pass.
  static std::expected<ArchiveReader, FrameworkError> create(std::string bytes,
                                                             ArchiveFormat format,
                                                             UnpackBudget budget);

  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  [[nodiscard]] ArchiveFormat format() const;
  /// A new pass from the first entry. `ZstdRead` when the decoder cannot be remade.
  std::expected<ArchiveIteration, FrameworkError> iter();
  /// Tar: the first entry whose stored path equals `path` component by
  /// component ("/" and "\" both separate), else `TarRead` with "Could not
  /// find {path} in tar". Zip: the entry of exactly that name, else
  /// `ZipError` (file not found).
  std::expected<ArchiveEntry, FrameworkError> by_path(std::string_view path);
  /// Ends the reader and gives back the archive's bytes.
  [[nodiscard]] std::string into_inner() &&;

 private:
  explicit ArchiveReader(std::unique_ptr<detail::ArchiveState> state);
  std::unique_ptr<detail::ArchiveState> state_;
};

}  // namespace velk
