#include "framework/zip_reader.h"

#include <gtest/gtest.h>

#include "framework/archive_reader.h"
#include "framework/archive_summary.h"
#include "framework/raw_zip.h"
#include "support/must.h"
#include "util/error.h"

namespace velk {
namespace {

using testing::EntrySummary;
using testing::make_raw_zip;
using testing::RawZipEntry;
using testing::summarize;

TEST(ZipReaderTest, ReadsStoredDeflateAndZstdEntries) {
  const std::string big(1 << 20, 'x');
  const std::string zip = make_raw_zip({
      testing::stored_entry("s.txt", "stored"),
      testing::deflated_entry("d.txt", "deflated deflated deflated"),
      testing::zstd_entry("z.txt", "zstd entry"),
      testing::zstd_entry("empty.txt", ""),
      testing::zstd_entry("big.txt", big),
  });
  EXPECT_EQ(summarize(zip, ArchiveFormat::Zip),
            (std::vector<EntrySummary>{
                {"s.txt", false, true, "stored"},
                {"d.txt", false, true, "deflated deflated deflated"},
                {"z.txt", false, true, "zstd entry"},
                {"empty.txt", false, true, ""},
                {"big.txt", false, true, big},
            }));
  // Small reads make the decoder hand out what it holds after the input ended.
  auto reader = ZipReader::open(zip);
  ASSERT_TRUE(reader.has_value());
  auto entry = reader->by_index(4);
  ASSERT_TRUE(entry.has_value());
  std::string back;
  char buffer[1000];
  for (;;) {
    auto n = entry->read(buffer);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    if (*n == 0) break;
    back.append(buffer, *n);
  }
  EXPECT_EQ(back, big);
}

TEST(ZipReaderTest, NamesThatLeaveTheArchiveAreRefused) {
  struct Case {
    std::string name;
    std::string path;  // or the error chain
  } cases[] = {
      {"a/../b", "a/../b"},
      {"./a/./b", "./a/./b"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"../x", "!Invalid name ../x in zip"},
      {"a/../../b", "!Invalid name a/../../b in zip"},
      {"a\\..\\..\\b", "!Invalid name a\\..\\..\\b in zip"},
      {"/x", "!Invalid name /x in zip"},
      {"\\x", "!Invalid name \\x in zip"},
      {"C:/x", "!Invalid name C:/x in zip"},
      {"c:x", "!Invalid name c:x in zip"},
      {std::string("a\0b", 3), std::string("!Invalid name a\0b in zip", 24)},
  };
  for (const auto& c : cases) {
    auto got = summarize(make_raw_zip({testing::stored_entry(c.name, "x")}), ArchiveFormat::Zip);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, c.path) << c.name;
  }
}

TEST(ZipReaderTest, DirectoriesFilesAndLinks) {
  RawZipEntry link = testing::stored_entry("link", "target.txt");
  link.external_attributes = 0120777u << 16;
  RawZipEntry dos = testing::stored_entry("dos.txt", "d");
  dos.made_by_os = 0;
  dos.external_attributes = 0x20;
  const std::string zip =
      make_raw_zip({testing::stored_entry("d/", ""), testing::stored_entry("w\\", ""), link, dos,
                    testing::stored_entry("f", "f")});
  EXPECT_EQ(summarize(zip, ArchiveFormat::Zip), (std::vector<EntrySummary>{
                                                    {"d/", true, false, ""},
                                                    {"w/", true, false, ""},
                                                    {"link", false, false, "target.txt"},
                                                    {"dos.txt", false, true, "d"},
                                                    {"f", false, true, "f"},
                                                }));
}

TEST(ZipReaderTest, EntriesNeverYieldMoreThanTheirDeclaredSize) {
  const std::string bomb(4 << 20, '\0');
  RawZipEntry deflated = testing::deflated_entry("d", bomb);
  deflated.size = 100;
  RawZipEntry zstd = testing::zstd_entry("z", bomb);
  zstd.size = 100;
  RawZipEntry short_zstd = testing::zstd_entry("s", "abc");
  short_zstd.size = 10;
  const std::string zip = make_raw_zip({deflated, zstd, short_zstd});
  auto reader = ZipReader::open(zip);
  ASSERT_TRUE(reader.has_value());
  struct Case {
    uint64_t index;
    std::string error;
  } cases[] = {
      {0, "entry is larger than its declared size"},
      {1, "entry is larger than its declared size"},
      {2, "entry is shorter than its declared size"},
  };
  for (const auto& c : cases) {
    auto entry = reader->by_index(c.index);
    ASSERT_TRUE(entry.has_value());
    uint64_t total = 0;
    std::string error;
    char buffer[64 * 1024];
    for (;;) {
      auto n = entry->read(buffer);
      if (!n) {
        error = n.error().message();
        break;
      }
      if (*n == 0) break;
      total += *n;
    }
    EXPECT_EQ(error, c.error) << c.index;
    EXPECT_LE(total, 101u) << c.index;
  }
}

TEST(ZipReaderTest, CorruptOrUnsupportedEntries) {
  RawZipEntry bad_crc = testing::zstd_entry("crc", "abc");
  bad_crc.crc ^= 1;
  RawZipEntry bad_deflate_crc = testing::deflated_entry("dcrc", "abc");
  bad_deflate_crc.crc ^= 1;
  RawZipEntry garbage = testing::stored_entry("garbage", "not zstd at all");
  garbage.method = 93;
  RawZipEntry cut = testing::zstd_entry("cut", std::string(1000, 'q'));
  cut.data.resize(cut.data.size() - 3);
  RawZipEntry lzma = testing::stored_entry("lzma", "x");
  lzma.method = 14;
  // Traditional encryption: a 12-byte header before the data, flag bit 0.
  RawZipEntry encrypted = testing::stored_entry("enc", "xxxxxxxxxxxxxxxx");
  encrypted.flags = 1;
  // AES: method 99, the real method (8) in its 0x9901 field (AE-2, 256 bits);
  // salt, check value, data and MAC are only their lengths here.
  RawZipEntry aes = testing::stored_entry("aes", std::string(16 + 2 + 17 + 10, 'e'));
  aes.flags = 1;
  aes.method = 99;
  aes.crc = 0;
  aes.size = 17;
  aes.extra = std::string(
      "\x01\x99\x07\x00\x02\x00"
      "AE\x03\x08\x00",
      11);
  const std::string zip = make_raw_zip({bad_crc, bad_deflate_crc, garbage, cut});
  EXPECT_EQ(summarize(zip, ArchiveFormat::Zip),
            (std::vector<EntrySummary>{
                {"crc", false, true, "!invalid Zip archive: Invalid checksum"},
                {"dcrc", false, true, "!invalid Zip archive: Invalid checksum"},
                {"garbage", false, true, "!Unknown frame descriptor"},
                {"cut", false, true, "!zstd data ends early"},
            }));
  EXPECT_EQ(
      summarize(make_raw_zip({lzma}), ArchiveFormat::Zip),
      (std::vector<EntrySummary>{{"!unsupported Zip archive: Compression method not supported"}}));
  for (const RawZipEntry& entry : {encrypted, aes}) {
    EXPECT_EQ(
        summarize(make_raw_zip({entry, testing::stored_entry("plain", "p")}), ArchiveFormat::Zip),
        (std::vector<EntrySummary>{
            {"!unsupported Zip archive: Entry is encrypted; encrypted archives are not "
             "supported"}}))
        << entry.name;
  }
}

TEST(ZipReaderTest, ArchivesThatCannotBeOpened) {
  const std::string good = make_raw_zip({testing::stored_entry("a", "a")});
  std::string bad_offset = good;
  bad_offset[bad_offset.size() - 6] = 0x7F;  // central directory offset past the end
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "invalid Zip archive: Could not find central directory end"},
      {"not a zip archive at all, just text",
       "invalid Zip archive: Could not find central directory end"},
      {good.substr(0, good.size() - 10),
       "invalid Zip archive: Could not find central directory end"},
      {bad_offset, "invalid Zip archive: Zip archive is inconsistent"},
  };
  for (const auto& c : cases) {
    auto reader = ArchiveReader::create(c.bytes, ArchiveFormat::Zip);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), FrameworkError::Kind::ZipError);
    EXPECT_EQ(error_chain(reader.error()), c.error);
  }
}

// A comment shaped like an end record must not hide the real one from the
// NUL check: libzip reads the real directory and shows "a\0b.txt" as
// "a b.txt", a name that would then be written.
TEST(ZipReaderTest, ACommentShapedLikeAnEndRecordDoesNotHideANulInAName) {
  const std::string plain = make_raw_zip({testing::stored_entry("ok.txt", "o"),
                                          testing::stored_entry(std::string("a\0b.txt", 7), "x")});
  std::string fake_end("PK\x05\x06", 4);
  fake_end += std::string(18, '\0');
  std::string commented = plain;
  commented[commented.size() - 2] = static_cast<char>(fake_end.size());
  commented += fake_end;
  for (const std::string& bytes : {plain, commented}) {
    auto got = summarize(bytes, ArchiveFormat::Zip);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "ok.txt");
    EXPECT_EQ(got[1].path, std::string("!Invalid name a\0b.txt in zip", 28));
  }
}

// When no end record leads to the directory that libzip read, the names
// cannot be checked, and the archive is refused rather than read unchecked.
TEST(ZipReaderTest, AnArchiveWhoseDirectoryCannotBeFollowedIsRefused) {
  const std::string good = make_raw_zip({testing::stored_entry("a", "a")});
  const auto directories = velk::testing::must(detail::central_directories(good));
  std::vector<detail::ZipEntryView> libzip_view = {{0, 0, 1, 1}};
  auto names = detail::zip_names_with_nul(good, directories, libzip_view);
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(error_chain(names.error()),
            "invalid Zip archive: Could not follow the central directory");
  libzip_view[0].crc = 0xe8b7be43;  // crc32("a")
  names = detail::zip_names_with_nul(good, directories, libzip_view);
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->empty());
}

// libzip reads the whole central directory again for every end record it
// finds, so a comment of 2,978 copies of the end record kept it busy for
// minutes. Each distinct directory is followed once, and an archive with more
// end records than any writer leaves is refused before libzip reads it.
TEST(ZipReaderTest, RepeatedEndRecordsAreFollowedOnceOrRefused) {
  const std::string plain = make_raw_zip(
      {testing::stored_entry("a.txt", "a"), testing::stored_entry(std::string("b\0.txt", 6), "b")});
  const std::string end = plain.substr(plain.size() - 22);
  const auto with_comment = [&](const std::string& comment) {
    std::string bytes = plain;
    bytes[bytes.size() - 2] = static_cast<char>(comment.size() & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(comment.size() >> 8);
    return bytes + comment;
  };
  const auto copies = [&](size_t n) {
    std::string comment;
    for (size_t i = 0; i < n; ++i) comment += end;
    return comment;
  };
  // End records that each count a different number of entries.
  std::string counting;
  for (char count = 0; count < 4; ++count) {
    std::string other = end;
    other[8] = other[10] = count;
    counting += other;
  }
  struct Case {
    std::string what;
    std::string bytes;
    size_t directories;  // or 0 when refused
  } cases[] = {
      {"one end record", plain, 1},
      {"two naming different directories", with_comment(counting.substr(0, 22)), 2},
      {"four, the real one and three copies", with_comment(copies(3)), 1},
      {"five", with_comment(copies(4)), 0},
      {"a 64 KiB comment of copies", with_comment(copies(0xFFFF / 22)), 0},
      {"five naming different directories", with_comment(counting), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto directories = detail::central_directories(c.bytes);
    auto reader = ArchiveReader::create(c.bytes, ArchiveFormat::Zip);
    if (c.directories == 0) {
      ASSERT_FALSE(directories.has_value());
      ASSERT_FALSE(reader.has_value());
      EXPECT_EQ(error_chain(reader.error()),
                "invalid Zip archive: Found more than 4 central directory ends");
      continue;
    }
    ASSERT_TRUE(directories.has_value()) << error_chain(directories.error());
    EXPECT_EQ(directories->size(), c.directories);
    EXPECT_EQ(summarize(c.bytes, ArchiveFormat::Zip),
              (std::vector<EntrySummary>{
                  {"a.txt", false, true, "a"},
                  {std::string("!Invalid name b\0.txt in zip", 27), false, true, "b"},
              }));
  }
}

TEST(ZipReaderTest, LookupIsByExactName) {
  auto reader = ArchiveReader::create(make_raw_zip({testing::stored_entry("w\\f.txt", "win"),
                                                    testing::stored_entry("a/b.txt", "ab")}),
                                      ArchiveFormat::Zip);
  ASSERT_TRUE(reader.has_value());
  auto found = reader->by_path("w\\f.txt");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(velk::testing::must(read_to_end(*found)), "win");
  const std::string_view missing_names[] = {"w/f.txt", "a\\b.txt", "a//b.txt", "nothing",
                                            std::string_view("a/b.txt\0x", 9)};
  for (std::string_view missing : missing_names) {
    auto not_found = reader->by_path(missing);
    ASSERT_FALSE(not_found.has_value()) << missing;
    EXPECT_EQ(not_found.error().kind(), FrameworkError::Kind::ZipError);
    EXPECT_EQ(error_chain(not_found.error()), "specified file not found in archive");
  }
}

TEST(ZipErrorTest, MessagesAndCauses) {
  const ZipError io = ZipError::io(IoError::from_errno(EIO));
  EXPECT_EQ(error_chain(io),
            "i/o error: Input/output error (os error 5): Input/output error (os error 5)");
  EXPECT_EQ(error_chain(FrameworkError::zip_error(box_error(io))),
            "i/o error: Input/output error (os error 5): Input/output error (os error 5)");
  EXPECT_EQ(error_chain(ZipError::invalid_password()), "The password provided is incorrect");
  EXPECT_EQ(ZipError::unsupported_archive("x").debug(), "UnsupportedArchive(\"x\")");
}

}  // namespace
}  // namespace velk
