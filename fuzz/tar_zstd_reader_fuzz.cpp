/*
 * Runs the shared archive reading harness on arbitrary bytes as zstd-compressed tar.
 */
#include "archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::fuzz::read_archive(data, size, velk::ArchiveFormat::TarZstd);
  return 0;
}
