#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::testing {

/// One entry of a zip built byte by byte, for archives no tool writes:
/// zstd entries, lying sizes, NUL bytes in names.
struct RawZipEntry {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 DEFLATE, 12 bzip2, 93 zstd
  std::string data;     // as stored (compressed)
  uint32_t crc = 0;
  uint64_t size = 0;  // the declared uncompressed size
  uint16_t flags = 0;
  uint8_t made_by_os = 3;  // unix
  uint32_t external_attributes = 0100644u << 16;
  std::string extra;  // extra fields, the same in the local and central headers
  // Flag bit 3 with a zero CRC in the local header and a signed data
  // descriptor after the data, as zip -fd and bsdtar write a stored entry.
  bool data_descriptor = false;
  std::string comment;  // in the central directory
};

RawZipEntry stored_entry(std::string name, std::string content);
RawZipEntry deflated_entry(std::string name, std::string content);
RawZipEntry zstd_entry(std::string name, std::string content);

/// Local headers, data and central directory of the entries, in order.
std::string make_raw_zip(const std::vector<RawZipEntry>& entries);

}  // namespace velk::testing
