/*
 * Builds zip archives in memory from entry specs for tests and opens them as readers. Every writer
 * or reader failure throws std::runtime_error, so callers get bytes or a reader and never an error
 * value.
 */
#include "framework/entry_archive.h"

#include <stdexcept>

#include "framework/zip_writer.h"

namespace velk::testing {

std::string zip_of(const std::vector<ArchiveEntrySpec>& entries) {
  auto writer = ZipWriter::create();
  if (!writer) throw std::runtime_error("zip writer: " + writer.error().message());
  ZipEntryOptions directory;
  // 040755 is the directory file type in the high octal digits plus rwxr-xr-x permissions, given
  // to every directory entry.
  directory.unix_mode = 040755;
  for (const auto& e : entries) {
    // The empty check keeps back() from being called on an empty name, which is then added as a
    // file.
    if (!e.name.empty() && e.name.back() == '/') {
      if (!writer->add_directory(e.name, directory)) {
        throw std::runtime_error("cannot add " + e.name);
      }
    } else if (!writer->add_file(e.name, e.content, ZipEntryOptions{})) {
      throw std::runtime_error("cannot add " + e.name);
    }
  }
  auto bytes = std::move(*writer).finish();
  if (!bytes) throw std::runtime_error("zip finish: " + bytes.error().message());
  return std::move(*bytes);
}

ArchiveReader zip_reader_of(const std::vector<ArchiveEntrySpec>& entries) {
  auto reader = ArchiveReader::create(zip_of(entries), ArchiveFormat::Zip);
  if (!reader) throw std::runtime_error("zip reader: " + reader.error().message());
  return std::move(*reader);
}

}  // namespace velk::testing
