#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "framework/archive_format.h"
#include "framework/framework_error.h"

namespace velk {

/// A submission archive being built in memory: zip, tar or tar+zstd. With
/// the deterministic flag every entry carries fixed times (zip: 2023-01-01
/// 00:00:00; tar: 1153704088 with owner 0 and modes 0755/0644), so the same
/// tree gives the same bytes; otherwise zip entries carry the time they are
/// added and tar entries the file system's metadata.
class SubmissionArchiveWriter {
 public:
  /// `threads` as `ArchiveWriteOptions::threads`: 0 compresses zip entries on
  /// the calling thread and tar+zstd on libzstd's workers, 1 everything on the
  /// calling thread, more on that many threads. `ZipError` or `ZstdWrite`
  /// when no writer can be made.
  static std::expected<SubmissionArchiveWriter, FrameworkError> create(ArchiveFormat format,
                                                                       bool deterministic,
                                                                       unsigned threads = 0);

  SubmissionArchiveWriter(SubmissionArchiveWriter&&) noexcept;
  SubmissionArchiveWriter& operator=(SubmissionArchiveWriter&&) noexcept;
  ~SubmissionArchiveWriter();

  /// A directory entry `name` (zip: stored, mode 040755, a "/" appended
  /// unless it ends in a separator; tar: the directory's metadata).
  /// `ZipError` or `TarWrite`.
  std::expected<void, FrameworkError> add_directory(const std::filesystem::path& path,
                                                    std::string_view name);
  /// A file entry `name` with the content of the file at `path`, links
  /// followed (zip: DEFLATE level 6, mode 0100755). Zip: `FileError` when it
  /// cannot be read, `ZipError`, `ZipWrite` with the path; tar: `TarWrite`.
  std::expected<void, FrameworkError> add_file(const std::filesystem::path& path,
                                               std::string_view name);
  /// The finished archive. `ZipError`, `ZstdWrite`.
  std::expected<std::string, FrameworkError> finish() &&;

 private:
  class Zip;
  class Tar;
  struct Form;
  explicit SubmissionArchiveWriter(std::unique_ptr<Form> form);
  std::unique_ptr<Form> form_;
};

/// The path's components joined with "/", each as text with invalid
/// sequences replaced; a root component is written "\", "." and ".." as
/// themselves. So ex1/src/main.py stays ex1/src/main.py.
[[nodiscard]] std::string archive_entry_name(const std::filesystem::path& path);

}  // namespace velk
