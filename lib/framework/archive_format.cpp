/*
 * Maps each ArchiveFormat to the short name log lines show; TarZstd shows as "zstd".
 */
#include "framework/archive_format.h"

namespace velk {

std::string_view archive_format_name(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::Tar:
      return "tar";
    case ArchiveFormat::Zip:
      return "zip";
    case ArchiveFormat::TarZstd:
      return "zstd";
  }
  return "tar";
}

}  // namespace velk
