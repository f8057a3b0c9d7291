#include "framework/zip_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/archive_reader.h"
#include "framework/archive_summary.h"
#include "framework/raw_zip.h"
#include "framework/tool_archive.h"
#include "framework/zip_writer.h"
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
  const auto directories = detail::central_directories(good, good.size() - 22);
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
// finds, and makes room for every entry an end record claims, so a comment of
// 2,978 copies of the end record kept it busy for minutes, 2,978 claims of
// 65,535 entries leading nowhere for 3.5 s, and 2,978 claims of no entries
// in a directory of 46 bytes for 2 s; such archives were refused once five
// end records counted. libzip is now shown the archive's own end record
// alone, and they open as the archive without them.
TEST(ZipReaderTest, OnlyTheArchivesOwnEndRecordIsRead) {
  const std::string plain = make_raw_zip(
      {testing::stored_entry("a.txt", "a"), testing::stored_entry(std::string("b\0.txt", 6), "b")});
  const std::vector<EntrySummary> plain_entries = {
      {"a.txt", false, true, "a"},
      {std::string("!Invalid name b\0.txt in zip", 27), false, true, "b"},
  };
  const std::string end = plain.substr(plain.size() - 22);
  const auto with_comment = [](std::string bytes, const std::string& comment) {
    bytes[bytes.size() - 2] = static_cast<char>(comment.size() & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(comment.size() >> 8);
    return bytes + comment;
  };
  const auto repeated = [](const std::string& record, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += record;
    return out;
  };
  const auto le = [](uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  // An end record claiming `count` entries in `size` bytes at `offset`,
  // followed by `comment` bytes of comment.
  const auto end_record = [&le](uint16_t count, uint32_t size, uint32_t offset, uint16_t comment) {
    return "PK\x05\x06" + le(0, 4) + le(count, 2) + le(count, 2) + le(size, 4) + le(offset, 4) +
           le(comment, 2);
  };
  const size_t fill = 0xFFFF / 22;  // as many end records as a comment holds
  // End records that each count a different number of entries.
  std::string counting;
  for (char count = 0; count < 4; ++count) {
    std::string other = end;
    other[8] = other[10] = count;
    counting += other;
  }
  // A zip64 end record claiming a million entries in a directory that could
  // hold them, then as many pairs of a locator naming it and an end record
  // as fit.
  std::string zip64_claims = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) +
                             le(1 << 20, 8) + le(1 << 20, 8) + le(uint64_t{46} << 20, 8) + le(0, 8);
  while (zip64_claims.size() + 42 <= 0xFFFF) {
    zip64_claims += "PK\x06\x07" + le(0, 4) + le(plain.size(), 8) + le(1, 4);
    zip64_claims += end_record(0, 0, 0, 0);
  }
  // Prose about the format, long enough that what follows each signature
  // could be read as a comment length that fits.
  std::string prose;
  for (int i = 0; i < 4; ++i)
    prose += "An end record starts PK\x05\x06 and then says where it all is. ";
  while (prose.size() < 60000) prose += "Notes on the archive, kept for whoever reads them next.\n";
  const std::string empty = make_raw_zip({});
  const size_t own = plain.size() - 22;
  struct Case {
    std::string what;
    std::string bytes;
    size_t end;  // where the end record read lies
    std::vector<EntrySummary> entries;
  } cases[] = {
      {"one end record", plain, own, plain_entries},
      {"two, the real one and a copy", with_comment(plain, end), own, plain_entries},
      {"three", with_comment(plain, repeated(end, 2)), own, plain_entries},
      {"four", with_comment(plain, repeated(end, 3)), own, plain_entries},
      {"five", with_comment(plain, repeated(end, 4)), own, plain_entries},
      {"a 64 KiB comment of copies", with_comment(plain, repeated(end, fill)), own, plain_entries},
      {"two naming different directories", with_comment(plain, counting.substr(0, 22)), own,
       plain_entries},
      {"five naming different directories", with_comment(plain, counting), own, plain_entries},
      {"a comment that names the signature four times", with_comment(plain, prose), own,
       plain_entries},
      {"an empty archive", empty, 0, {}},
      {"an empty archive and 2,978 copies of its end record",
       with_comment(empty, repeated(empty, fill)),
       0,
       {}},
      {"2,978 leading to a local header",
       with_comment(plain, repeated(end_record(1, 46, 0, 0), fill)), own, plain_entries},
      {"2,978 claiming no entries in a directory of 46 bytes",
       with_comment(plain, repeated(end_record(0, 46, 0, 0), fill)), own, plain_entries},
      {"2,978 claiming 1,024 entries",
       with_comment(plain, repeated(end_record(1024, 0, 0, 0), fill)), own, plain_entries},
      {"2,978 claiming 1,025 entries",
       with_comment(plain, repeated(end_record(1025, 0, 0, 0), fill)), own, plain_entries},
      {"2,978 claiming 65,535 entries, their comments running past the end",
       with_comment(plain, repeated(end_record(0xFFFF, 0, 0, 0xFFFF), fill)), own, plain_entries},
      {"1,559 zip64 claims of a million entries", with_comment(plain, zip64_claims), own,
       plain_entries},
      // With bytes after the archive no comment ends it; the last end record
      // whose comment fits is read, as other tools read the last.
      {"bytes after it", plain + "appended", own, plain_entries},
      {"bytes after it, then an empty archive's end record",
       plain + "appended" + empty,
       plain.size() + 8,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(detail::final_end_record(c.bytes), c.end);
    EXPECT_EQ(summarize(c.bytes, ArchiveFormat::Zip), c.entries);
  }
}

// Archives written with data descriptors (zip -fd, bsdtar) have local
// headers with a zero CRC, which fails libzip's check of their directory
// against them: when it found another end record in the last 64 KiB, of an
// empty zip stored in the archive or in a comment, it took that one, and
// the archive read as empty. The end record read is the one whose comment
// ends the archive, the first of them when a comment ends in another.
TEST(ZipReaderTest, AnArchiveWithDataDescriptorsIsReadWhole) {
  const std::string empty_zip = make_raw_zip({});
  const auto described = [](testing::RawZipEntry e) {
    e.data_descriptor = true;
    return e;
  };
  const auto with_comment = [](std::string bytes, const std::string& comment) {
    bytes[bytes.size() - 2] = static_cast<char>(comment.size());
    return bytes + comment;
  };
  const RawZipEntry file = described(testing::stored_entry("src/main.py", "print('hi')\n"));
  RawZipEntry commented = file;
  commented.comment = "an empty zip ends so: " + empty_zip;
  const std::string plain = make_raw_zip({file});
  const std::vector<EntrySummary> plain_entries = {{"src/main.py", false, true, "print('hi')\n"}};
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<EntrySummary> entries;
  } cases[] = {
      {"an empty zip stored in it",
       make_raw_zip({file, described(testing::stored_entry("test/empty.zip", empty_zip))}),
       {plain_entries[0], {"test/empty.zip", false, true, empty_zip}}},
      {"an empty zip's end record in an entry's comment", make_raw_zip({commented}), plain_entries},
      {"one in the archive's comment", with_comment(plain, empty_zip + " was a zip"),
       plain_entries},
      {"one ending the archive's comment", with_comment(plain, empty_zip), plain_entries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summarize(c.bytes, ArchiveFormat::Zip), c.entries);
  }
}

// Bytes that DEFLATE cannot shrink, the same on every run.
std::string incompressible(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string zip_by_our_writer(const std::vector<std::pair<std::string, std::string>>& files) {
  auto writer = velk::testing::must(ZipWriter::create());
  for (const auto& [name, content] : files) {
    auto added = writer.add_file(name, content, {});
    EXPECT_TRUE(added.has_value()) << name;
  }
  return velk::testing::must(std::move(writer).finish());
}

std::string zip_by_python(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<testing::ToolEntry> entries;
  for (const auto& [name, content] : files) entries.push_back({name, content});
  return testing::python_zip(entries);
}

// Small zips and jars that no compression shrinks are stored whole, their
// end records with them, and those near the end lie where libzip looks for
// the archive's own. Their comments end where they do, not at the end of the
// archive, so libzip is never shown them, and the archive opens as other
// tools open it.
TEST(ZipReaderTest, ZipsAndJarsStoredNearTheEndAreNotCountedAsEnds) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  using Maker = std::string (*)(const Files&);
  const std::pair<const char*, Maker> makers[] = {{"our writer", zip_by_our_writer},
                                                  {"Python's zipfile", zip_by_python}};
  // A writer that stores what it cannot shrink, as zip tools do; ours and
  // Python's DEFLATE it, which leaves such data as it is, in stored blocks.
  const auto stored = [](const Files& files) {
    std::vector<RawZipEntry> entries;
    for (const auto& [name, content] : files)
      entries.push_back(testing::stored_entry(name, content));
    return make_raw_zip(entries);
  };
  struct OuterMaker {
    const char* name;
    Maker make;
    bool stores;  // what it cannot shrink
  } outer_makers[] = {{"stored", +stored, true},
                      {"our writer", zip_by_our_writer, false},
                      {"Python's zipfile", zip_by_python, false}};
  const std::string manifest = "Manifest-Version: 1.0\r\nCreated-By: velk tests\r\n\r\n";
  for (const bool jar : {false, true}) {
    for (const auto& [inner_maker, make_inner] : makers) {
      // The same small archive five times over, under five names.
      const std::string archive =
          make_inner(jar ? Files{{"META-INF/MANIFEST.MF", manifest},
                                 {"sample/Data.class", incompressible(2000, 1)}}
                         : Files{{"sample.bin", incompressible(2000, 2)}});
      Files inner;
      for (int i = 0; i < 5; ++i) {
        inner.emplace_back(
            jar ? fmt::format("lib/lib{}.jar", i) : fmt::format("test/data/sample{}.zip", i),
            archive);
      }
      for (const auto& [outer_maker, make_outer, stores] : outer_makers) {
        // A jar's manifest lets DEFLATE shrink it, so only a writer that
        // stores what it cannot shrink leaves a jar whole.
        if (jar && !stores) continue;
        for (const size_t n : {size_t{4}, size_t{5}}) {
          SCOPED_TRACE(fmt::format("{} {} by {} in a zip by {}", n, jar ? "jars" : "zips",
                                   inner_maker, outer_maker));
          Files files = {{"src/main.py", "print('hi')\n"}};
          files.insert(files.end(), inner.begin(), inner.begin() + static_cast<ptrdiff_t>(n));
          const std::string outer = make_outer(files);
          size_t signatures = 0;
          for (size_t at = outer.find("PK\x05\x06"); at != std::string::npos;
               at = outer.find("PK\x05\x06", at + 1)) {
            ++signatures;
          }
          ASSERT_EQ(signatures, n + 1) << "the inner end records are not left whole";
          std::vector<EntrySummary> expected;
          for (const auto& [name, content] : files)
            expected.push_back({name, false, true, content});
          EXPECT_EQ(summarize(outer, ArchiveFormat::Zip), expected);
        }
      }
    }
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
