#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velk::testing {

/// One tar header block written field by field, for the forms no current
/// tool writes: size fields on link entries, V7 directories, hand-made
/// sparse maps.
struct RawTarHeader {
  std::string name;
  char type = '0';
  uint64_t size = 0;  // the size field, in octal
  std::string prefix = {};
  bool posix = false;         // "ustar\0" "00" rather than GNU's "ustar  \0"
  std::string raw_size = {};  // replaces the octal size field when set
  std::string link = {};
  bool v7 = false;  // no magic at all
  /// Raw bytes put at an offset of the block, such as an old GNU sparse map.
  std::vector<std::pair<size_t, std::string>> fields = {};
};

/// The 512-byte block with its checksum.
std::string raw_tar_block(const RawTarHeader& header);

/// The data followed by zeros up to the next 512-byte boundary.
std::string tar_padded(std::string data);

/// The header block followed by the padded data.
std::string raw_tar_entry(const RawTarHeader& header, const std::string& data);

/// One PAX record, "<length> <key>=<value>\n".
std::string pax_record(const std::string& key, const std::string& value);

/// A PAX extended header entry ('x') holding the records.
std::string pax_entry(const std::string& records);

/// The end-of-archive marker: two blocks of zeros.
inline const std::string kTarEnd(1024, '\0');

}  // namespace velk::testing
