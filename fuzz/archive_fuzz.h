#pragma once

// Shared body of the archive fuzz targets: open the input as an archive of
// one format, make two passes reading every path and up to 1 MiB of every
// entry, and look one path up.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/archive_reader.h"

namespace velk::fuzz {

inline void read_archive(const uint8_t* data, size_t size, ArchiveFormat format) {
  auto reader =
      ArchiveReader::create(std::string(reinterpret_cast<const char*>(data), size), format);
  if (!reader) return;
  char buffer[16 * 1024];
  for (int pass = 0; pass < 2; ++pass) {
    auto entries = reader->iter();
    if (!entries) return;
    for (;;) {
      auto entry = entries->next_entry();
      if (!entry || !*entry) break;
      ArchiveEntry& e = **entry;
      (void)e.path();
      (void)e.is_dir();
      (void)e.is_file();
      size_t total = 0;
      while (total < (1u << 20)) {
        auto n = e.read(buffer);
        if (!n || *n == 0) break;
        total += *n;
      }
    }
  }
  auto found = reader->by_path("a/b.txt");
  if (found) (void)found->read(buffer);
  (void)std::move(*reader).into_inner();
}

}  // namespace velk::fuzz
