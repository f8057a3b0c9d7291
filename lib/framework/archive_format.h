#pragma once

#include <string_view>

namespace velk {

/// The archive kinds the library reads and writes, chosen by the caller.
enum class ArchiveFormat {
  Tar,
  Zip,
  /// A tar archive compressed as one zstd stream.
  TarZstd,
};

/// "tar", "zip" or "zstd", as log lines show the format.
[[nodiscard]] std::string_view archive_format_name(ArchiveFormat format);

}  // namespace velk
