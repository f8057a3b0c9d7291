/*
 * Builds zip archives byte by byte for tests. Each *_entry helper fills a RawZipEntry with the CRC
 * and size of the uncompressed content, then swaps in stored, raw DEFLATE or zstd data.
 * make_raw_zip writes each entry's local header and data, and collects a central directory record
 * that points back at that header's offset. It then appends the central directory and its end
 * record. Every field is little-endian and at most 32 bits wide, so no zip64 record is written.
 */
#include "framework/raw_zip.h"

#include <zlib.h>
#include <zstd.h>

namespace velk::testing {

namespace {

// The low byte goes first, as every zip field is little-endian.
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

uint32_t crc_of(const std::string& s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace

RawZipEntry stored_entry(std::string name, std::string content) {
  RawZipEntry e;
  e.name = std::move(name);
  e.crc = crc_of(content);
  e.size = content.size();
  e.data = std::move(content);
  return e;
}

RawZipEntry deflated_entry(std::string name, std::string content) {
  // The crc and size stay those of the uncompressed content; only data and method are replaced
  // below.
  RawZipEntry e = stored_entry(std::move(name), content);
  z_stream zs{};
  // Negative window bits give raw DEFLATE with no zlib header or trailer, the form a zip entry
  // holds.
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that the single Z_FINISH call can complete the stream; the
  // buffer is then cut to total_out.
  std::string out(deflateBound(&zs, content.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(content.data());
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  e.method = 8;
  e.data = std::move(out);
  return e;
}

RawZipEntry zstd_entry(std::string name, std::string content) {
  RawZipEntry e = stored_entry(std::move(name), content);
  std::string out(ZSTD_compressBound(content.size()), '\0');
  // The level is 3, and the buffer is cut to the compressed length that the call returns.
  out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3));
  e.method = 93;
  e.data = std::move(out);
  return e;
}

std::string make_raw_zip(const std::vector<RawZipEntry>& entries) {
  std::string out;
  std::string central;
  for (const auto& e : entries) {
    // The entry's local header starts here, and the central record stores this offset so readers
    // can find the entry.
    const auto offset = static_cast<uint32_t>(out.size());
    // Flag bit 3 announces the data descriptor, in both the local and the central header.
    const uint16_t flags = e.data_descriptor ? e.flags | 8 : e.flags;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, e.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // 1980-01-01
    // With a data descriptor, the local CRC is zero and the real one follows the data. The sizes
    // are still written here.
    put32(out, e.data_descriptor ? 0 : e.crc);
    put32(out, static_cast<uint32_t>(e.data.size()));
    put32(out, static_cast<uint32_t>(e.size));
    put16(out, static_cast<uint16_t>(e.name.size()));
    put16(out, static_cast<uint16_t>(e.extra.size()));
    out += e.name;
    out += e.extra;
    out += e.data;
    if (e.data_descriptor) {
      put32(out, 0x08074b50);
      put32(out, e.crc);
      put32(out, static_cast<uint32_t>(e.data.size()));
      put32(out, static_cast<uint32_t>(e.size));
    }

    put32(central, 0x02014b50);
    // The high byte is the OS that made the entry and the low byte is version 20; only the central
    // record carries this field.
    put16(central, static_cast<uint16_t>(e.made_by_os << 8 | 20));
    put16(central, 20);
    put16(central, flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, e.crc);
    put32(central, static_cast<uint32_t>(e.data.size()));
    put32(central, static_cast<uint32_t>(e.size));
    put16(central, static_cast<uint16_t>(e.name.size()));
    put16(central, static_cast<uint16_t>(e.extra.size()));
    put16(central, static_cast<uint16_t>(e.comment.size()));
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.external_attributes);
    put32(central, offset);
    central += e.name;
    central += e.extra;
    central += e.comment;
  }
  const auto cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // These are the entries on this disk and the entries in total, both truncated to 16 bits.
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cd_offset);
  // The archive has no comment.
  put16(out, 0);
  return out;
}

}  // namespace velk::testing
