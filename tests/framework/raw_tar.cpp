/*
 * Builds tar archive bytes by hand for tests. raw_tar_block lays a RawTarHeader's fields at their
 * ustar offsets in one 512-byte block and fills in the checksum last. tar_padded rounds data up to
 * a block boundary, and raw_tar_entry joins the two. pax_record and pax_entry build PAX
 * extended-header entries on top of the same block writer.
 */
#include "framework/raw_tar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velk::testing {

std::string raw_tar_block(const RawTarHeader& h) {
  std::string b(512, '\0');
  std::memcpy(b.data(), h.name.data(), std::min<size_t>(h.name.size(), 100));
  std::memcpy(b.data() + 100, "0000644", 7);
  std::memcpy(b.data() + 108, "0000000", 7);
  std::memcpy(b.data() + 116, "0000000", 7);
  if (h.raw_size.empty()) {
    // The 12-byte size field gets eleven octal digits and a closing NUL.
    std::snprintf(b.data() + 124, 12, "%011llo", static_cast<unsigned long long>(h.size));
  } else {
    std::memcpy(b.data() + 124, h.raw_size.data(), h.raw_size.size());
  }
  std::memcpy(b.data() + 136, "00000000000", 11);
  b[156] = h.type;
  std::memcpy(b.data() + 157, h.link.data(), std::min<size_t>(h.link.size(), 100));
  if (!h.v7) {
    std::memcpy(b.data() + 257,
                h.posix ? "ustar\0"
                          "00"
                        : "ustar  ",
                8);
  }
  std::memcpy(b.data() + 345, h.prefix.data(), h.prefix.size());
  // Raw fields go in after every other field but before the checksum, so they can overwrite any of
  // them and still count in the sum.
  for (const auto& [offset, bytes] : h.fields)
    std::memcpy(b.data() + offset, bytes.data(), bytes.size());
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
  std::snprintf(b.data() + 148, 8, "%06o", sum);
  return b;
}

std::string tar_padded(std::string data) {
  // Example: 513 bytes get 511 zeros; 512 or 0 bytes get none.
  data.append((512 - data.size() % 512) % 512, '\0');
  return data;
}

std::string raw_tar_entry(const RawTarHeader& h, const std::string& data) {
  return raw_tar_block(h) + tar_padded(data);
}

std::string pax_record(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

std::string pax_entry(const std::string& records) {
  return raw_tar_entry({"PaxHeader", 'x', records.size()}, records);
}

}  // namespace velk::testing
