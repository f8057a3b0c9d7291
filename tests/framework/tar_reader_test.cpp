#include "framework/tar_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/archive_summary.h"
#include "framework/zstd_stream.h"

namespace velk {
namespace {

using testing::EntrySummary;
using testing::summarize;

// One header block as tar tools write it: octal fields, GNU or POSIX magic.
struct Header {
  std::string name;
  char type = '0';
  uint64_t size = 0;
  std::string prefix = {};
  bool posix = false;
  std::string raw_size = {};  // replaces the octal size field when set
};

std::string block(const Header& h) {
  std::string b(512, '\0');
  std::memcpy(b.data(), h.name.data(), std::min<size_t>(h.name.size(), 100));
  std::memcpy(b.data() + 100, "0000644", 7);
  std::memcpy(b.data() + 108, "0000000", 7);
  std::memcpy(b.data() + 116, "0000000", 7);
  if (h.raw_size.empty()) {
    std::snprintf(b.data() + 124, 12, "%011llo", static_cast<unsigned long long>(h.size));
  } else {
    std::memcpy(b.data() + 124, h.raw_size.data(), h.raw_size.size());
  }
  std::memcpy(b.data() + 136, "00000000000", 11);
  b[156] = h.type;
  std::memcpy(b.data() + 257,
              h.posix ? "ustar\0"
                        "00"
                      : "ustar  ",
              8);
  std::memcpy(b.data() + 345, h.prefix.data(), h.prefix.size());
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(b[i]);
  std::snprintf(b.data() + 148, 8, "%06o", sum);
  return b;
}

std::string padded(std::string data) {
  data.append((512 - data.size() % 512) % 512, '\0');
  return data;
}

std::string entry(const Header& h, const std::string& data) { return block(h) + padded(data); }

std::string pax(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

const std::string kEnd(1024, '\0');

TEST(TarReaderTest, LongNamesPaxRecordsAndPrefixes) {
  const std::string long_name(150, 'n');
  std::string base256(12, '\0');
  base256[0] = static_cast<char>(0x80);
  base256[11] = 3;
  const std::string tar =
      entry({"././@LongLink", 'L', long_name.size() + 1}, long_name + '\0') +
      entry({"cut", '0', 4}, "long") +
      entry({"PaxHeader", 'x', pax("path", "pax/named.txt").size()}, pax("path", "pax/named.txt")) +
      entry({"ignored", '0', 3}, "pax") +
      entry({"g", 'g', pax("comment", "c").size()}, pax("comment", "c")) +
      entry({"name.txt", '0', 6, "pre/fix", true}, "prefix") +
      entry({"gnu.txt", '0', 3, "notaprefix"}, "gnu") +
      entry({"b256", '0', 0, {}, false, base256}, "256") + entry({"dir", '5', 0}, "") +
      entry({"link", '2', 0}, "") + kEnd;
  EXPECT_EQ(summarize(tar, ArchiveFormat::Tar), (std::vector<EntrySummary>{
                                                    {long_name, false, true, "long"},
                                                    {"pax/named.txt", false, true, "pax"},
                                                    {"pre/fix/name.txt", false, true, "prefix"},
                                                    {"gnu.txt", false, true, "gnu"},
                                                    {"b256", false, true, "256"},
                                                    {"dir", true, false, ""},
                                                    {"link", false, false, ""},
                                                }));
}

TEST(TarReaderTest, PathsAreReadAsStoredWithBackslashesAsSeparators) {
  const std::string tar = entry({"../x", '0', 1}, "x") + entry({"/abs", '0', 1}, "a") +
                          entry({"a\\b.txt", '0', 1}, "b") + kEnd;
  EXPECT_EQ(summarize(tar, ArchiveFormat::Tar), (std::vector<EntrySummary>{
                                                    {"../x", false, true, "x"},
                                                    {"/abs", false, true, "a"},
                                                    {"a/b.txt", false, true, "b"},
                                                }));
}

TEST(TarReaderTest, HostileOrBrokenArchives) {
  std::string bad_sum = entry({"a", '0', 1}, "a") + kEnd;
  bad_sum[0] = 'b';
  const std::string nul_path = pax("path", std::string("a\0b", 3));
  struct Case {
    std::string name;
    std::string tar;
    std::vector<EntrySummary> expected;
  } cases[] = {
      {"checksum", bad_sum, {{"!Failed to read tar archive: tar header checksum mismatch"}}},
      {"data cut short",
       block({"a", '0', 1000}) + "only ten b",
       {{"a", false, true, "!unexpected end of tar archive"},
        {"!Failed to read tar archive: unexpected end of tar archive"}}},
      {"header cut short",
       entry({"a", '0', 1}, "a") + std::string(300, 'x'),
       {{"a", false, true, "a"}, {"!Failed to read tar archive: unexpected end of tar archive"}}},
      {"huge long name",
       block({"././@LongLink", 'L', 2 << 20}) + std::string(4096, 'n'),
       {{"!Failed to read tar archive: tar extension record is too large"}}},
      {"malformed pax",
       entry({"p", 'x', 9}, "5 path=x\n") + entry({"a", '0', 0}, "") + kEnd,
       {{"!Failed to read tar archive: malformed PAX extended header"}}},
      {"nul in pax path",
       entry({"p", 'x', nul_path.size()}, nul_path) + entry({"a", '0', 1}, "a") + kEnd,
       {{"!Failed to read tar archive: tar entry path holds a NUL byte", false, true, "a"}}},
      {"bad size",
       entry({"a", '0', 0, {}, false, "12x"}, "") + kEnd,
       {{"!Failed to read tar archive: tar header has an invalid size"}}},
      {"no end marker", entry({"a", '0', 1}, "a"), {{"a", false, true, "a"}}},
      {"empty", "", {}},
      {"text",
       std::string(2000, 'z'),
       {{"!Failed to read tar archive: tar header checksum mismatch"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(c.tar, ArchiveFormat::Tar), c.expected) << c.name;
}

TEST(TarReaderTest, BrokenZstdStreams) {
  const std::string tar = entry({"a", '0', 1}, "a") + kEnd;
  auto zstd = zstd_compress(tar);
  ASSERT_TRUE(zstd.has_value());
  const std::string whole = *zstd;
  struct Case {
    std::string bytes;
    std::vector<EntrySummary> expected;
  } cases[] = {
      {whole, {{"a", false, true, "a"}}},
      {whole + whole, {{"a", false, true, "a"}}},
      {whole.substr(0, whole.size() - 4),
       {{"!Failed to read tar archive: zstd data ends inside a frame"}}},
      {"not zstd", {{"!Failed to read tar archive: Unknown frame descriptor"}}},
      {"", {{"!Failed to read tar archive: zstd data ends inside a frame"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summarize(c.bytes, ArchiveFormat::TarZstd), c.expected) << c.bytes.size();
}

}  // namespace
}  // namespace velk
