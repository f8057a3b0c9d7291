/*
 * Checks the ZIP writer end to end: first the packing of DOS date and time, then archives built in
 * memory through ZipWriter and read back by the project's own summarize reader and by Info-ZIP
 * unzip and Python's zipfile, run as child processes in a temp dir. Most tests build through
 * write_zip, which puts a directory "d/" before the given files, so read-back entry i+1 matches
 * input file i. Several tests build the same entries with different thread counts and require
 * byte-identical output, so parallel compression must not change the archive. The other tests
 * cover the empty archive, counts and sizes that need zip64 records, readers that fail, content
 * that grows past its declared size, and duplicate names.
 */
#include "framework/zip_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "framework/archive_summary.h"
#include "support/must.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

using testing::TempDir;

// The expected values follow the DOS layout: date is (year-1980)<<9 | month<<5 | day and time is
// hour<<11 | minute<<5 | second/2, so 2023 gives 43 and 59 seconds give 29. The two out-of-range
// years, 1979 and 2108, both come out as 0x21, which is 1<<5 | 1, with time 0. The case 1980-01-01
// 00:00:01 gives the same value because one second halves to 0.
TEST(ZipDateTimeTest, FieldsAndLimits) {
  struct Case {
    int fields[6];
    ZipDateTime expected;
  } cases[] = {
      {{2023, 1, 1, 0, 0, 0}, {(43 << 9) | (1 << 5) | 1, 0}},
      {{2107, 12, 31, 23, 59, 59}, {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
      {{1980, 1, 1, 0, 0, 1}, {0x21, 0}},
      {{1979, 12, 31, 23, 59, 59}, {0x21, 0}},
      {{2108, 1, 1, 0, 0, 0}, {0x21, 0}},
  };
  for (const auto& c : cases) {
    const auto& f = c.fields;
    // Streaming f[0] puts the year of a failing case into the failure message.
    EXPECT_EQ(ZipDateTime::from_fields(f[0], f[1], f[2], f[3], f[4], f[5]), c.expected) << f[0];
  }
  // 1600000000 is 2020-09-13 12:26:40 UTC.
  EXPECT_EQ(ZipDateTime::from_utc(std::chrono::system_clock::from_time_t(1600000000)),
            ZipDateTime::from_fields(2020, 9, 13, 12, 26, 40));
}

// Each step's result goes through testing::must. All entries are stamped 2023-01-01 00:00:00, with
// mode 040755 for the directory and 0100755 for the files, so every thread count gets identical
// inputs.
std::string write_zip(unsigned threads,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  auto writer = testing::must(ZipWriter::create(threads));
  const ZipDateTime t = ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0);
  testing::must(writer.add_directory("d/", {040755, t, 6}));
  for (const auto& [name, content] : files)
    testing::must(writer.add_file(name, content, {0100755, t, 6}));
  return testing::must(std::move(writer).finish());
}

TEST(ZipWriterTest, EntriesAsToolsSeeThem) {
  TempDir tmp;
  // The 20 repeated letters compress well and the empty file has nothing to compress, yet below
  // both files are still reported with method 8.
  const std::string zip = write_zip(1, {{"d/a.txt", "aaaaaaaaaaaaaaaaaaaa"}, {"d/empty", ""}});
  std::ofstream(tmp / "o.zip", std::ios::binary) << zip;
  // unzip -tq tests every entry's data against its CRC, and exit code 0 means they all passed.
  EXPECT_EQ(testing::run_command({"unzip", "-tq", "o.zip"}, tmp.path()).exit_code, 0);
  const auto info =
      testing::run_command({"python3", "-c",
                            "import zipfile\n"
                            "for i in zipfile.ZipFile('o.zip').infolist():\n"
                            "    print(i.filename, oct(i.external_attr >> 16), i.date_time, "
                            "i.compress_type, i.create_system, i.flag_bits)\n"},
                           tmp.path());
  // Columns are name, the octal Unix mode taken from the high 16 bits of external_attr, date,
  // method (0 stored for the directory, 8 deflate for the files), creator system 3 (Unix) and the
  // general-purpose flags, which are all clear.
  EXPECT_EQ(info.output,
            "d/ 0o40755 (2023, 1, 1, 0, 0, 0) 0 3 0\n"
            "d/a.txt 0o100755 (2023, 1, 1, 0, 0, 0) 8 3 0\n"
            "d/empty 0o100755 (2023, 1, 1, 0, 0, 0) 8 3 0\n");
}

TEST(ZipWriterTest, ParallelCompressionWritesTheSameArchive) {
  // A fixed seed gives the same 120 files on every run, so the three archives below can be
  // compared byte for byte.
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 120; ++i) {
    std::string content;
    // A few entries larger than a worker's share, most small, some empty.
    const size_t size =
        i % 20 == 0 ? (300 << 10) + static_cast<size_t>(i) : static_cast<size_t>(random() % 12000);
    // Every third file draws from 26 letters and the others from 4, so how well entries compress
    // differs between neighbours.
    const uint32_t letters = i % 3 == 0 ? 26 : 4;
    for (size_t j = 0; j < size; ++j)
      content.push_back(static_cast<char>('a' + (random() >> 8) % letters));
    files.emplace_back("d/f" + std::to_string(i), std::move(content));
  }
  const std::string single = write_zip(1, files);
  EXPECT_EQ(write_zip(4, files), single);
  EXPECT_EQ(write_zip(16, files), single);
  auto read_back = testing::summarize(single, ArchiveFormat::Zip);
  // There is one more entry than there are files, because index 0 is the "d/" directory, hence
  // read_back[i + 1].
  ASSERT_EQ(read_back.size(), files.size() + 1);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(read_back[i + 1].content, files[i].second);
}

TEST(ZipWriterTest, ArchiveWithoutEntries) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  // An archive with no entries is only the 22-byte end-of-central-directory record: its signature,
  // then 18 zero bytes of counts, sizes, offset and comment length.
  EXPECT_EQ(*bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(testing::summarize(*bytes, ArchiveFormat::Zip).empty());
}

TEST(ZipWriterTest, MoreEntriesThanTheEndRecordCountsGetTheZip64EndRecords) {
  // 70,000 exceeds 65,535, the largest count that the 16-bit fields of the classic end record can
  // hold, so the writer has to add the zip64 end records.
  constexpr int kEntries = 70'000;
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  const ZipDateTime t = ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0);
  for (int i = 0; i < kEntries; ++i) {
    std::string name = std::to_string(i);
    // The trailing slash makes each name a directory entry, and the index in the name keeps all
    // names unique.
    name += '/';
    ASSERT_TRUE(writer->add_directory(name, {040755, t, 6}).has_value());
  }
  // A single file after all the directories checks that content is still found and read correctly
  // past so large a central directory.
  ASSERT_TRUE(writer->add_file("last", "content", {0100644, t, 6}).has_value());
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  const auto entries = testing::summarize(*bytes, ArchiveFormat::Zip);
  ASSERT_EQ(entries.size(), kEntries + 1u);
  EXPECT_EQ(entries.back(), (testing::EntrySummary{"last", false, true, "content"}));
  TempDir tmp;
  std::ofstream(tmp / "o.zip", std::ios::binary) << *bytes;
  EXPECT_EQ(testing::run_command({"python3", "-c",
                                  "import zipfile\n"
                                  "z = zipfile.ZipFile('o.zip')\n"
                                  "print(len(z.infolist()), z.read('last').decode())\n"},
                                 tmp.path())
                .output,
            "70001 content\n");
}

// Content that compresses some, the same for every call with the same seed.
std::string sample_content(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>('a' + (random() >> 8) % 16);
  return content;
}

constexpr size_t kMiB = size_t{1} << 20;

// Files are compressed in pieces of 1 MiB that join into one stream: sizes
// around the piece boundaries read back whole, by us and by Python, and
// every thread count writes the same bytes.
TEST(ZipWriterTest, FilesAcrossPieceBoundaries) {
  // The sizes sit on each side of the 1 MiB and 2 MiB piece boundaries, besides an empty and a
  // one-byte file. Seeds 7 + i give every file its own content.
  const size_t sizes[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 5};
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < std::size(sizes); ++i)
    files.emplace_back("d/f" + std::to_string(sizes[i]), sample_content(sizes[i], 7 + i));
  const std::string single = write_zip(1, files);
  EXPECT_EQ(write_zip(3, files), single);
  const auto read_back = testing::summarize(single, ArchiveFormat::Zip);
  ASSERT_EQ(read_back.size(), files.size() + 1);
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(read_back[i + 1].content, files[i].second) << files[i].first;
  TempDir tmp;
  std::ofstream(tmp / "o.zip", std::ios::binary) << single;
  EXPECT_EQ(testing::run_command({"unzip", "-tq", "o.zip"}, tmp.path()).exit_code, 0);
  // testzip returns None when every entry passes its CRC check. The list starts with 0 for the
  // "d/" directory, followed by the sizes in input order, where 1048576 is kMiB.
  EXPECT_EQ(testing::run_command({"python3", "-c",
                                  "import zipfile\n"
                                  "z = zipfile.ZipFile('o.zip')\n"
                                  "print(z.testzip(), [len(z.read(n)) for n in z.namelist()])\n"},
                                 tmp.path())
                .output,
            "None [0, 0, 1, 1048575, 1048576, 1048577, 2097152, 2097157]\n");
}

// With the zip64 threshold lowered to 1 MiB, a 3 MiB file gets zip64 sizes,
// the entry after it a zip64 offset, and the central directory the zip64
// end records; Info-ZIP's unzip, Python and our reader all read them. The
// real 4 GiB path is run by bench/archive_memory.py.
TEST(ZipWriterTest, Zip64RecordsAsToolsReadThem) {
  const std::string big = sample_content(3 * kMiB, 3);
  std::string archive;
  // On the first pass archive is still empty, so nothing is compared. On the second pass the
  // 4-thread bytes must equal the 1-thread bytes kept from the first.
  for (const unsigned threads : {1u, 4u}) {
    auto writer = testing::must(ZipWriter::create(threads, kMiB));
    const ZipDateTime t = ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0);
    testing::must(writer.add_file("before.txt", "before", {0100644, t, 6}));
    testing::must(writer.add_file("big.bin", big, {0100644, t, 6}));
    testing::must(writer.add_file("after.txt", "after", {0100644, t, 6}));
    const std::string bytes = testing::must(std::move(writer).finish());
    if (!archive.empty()) {
      EXPECT_EQ(bytes, archive);
    }
    archive = bytes;
  }
  // Above 1 MiB, so the entry after big.bin really starts past the lowered threshold.
  ASSERT_GT(archive.size(), kMiB);
  EXPECT_EQ(testing::summarize(archive, ArchiveFormat::Zip),
            (std::vector<testing::EntrySummary>{{"before.txt", false, true, "before"},
                                                {"big.bin", false, true, big},
                                                {"after.txt", false, true, "after"}}));
  TempDir tmp;
  std::ofstream(tmp / "o.zip", std::ios::binary) << archive;
  EXPECT_EQ(testing::run_command({"unzip", "-tq", "o.zip"}, tmp.path()).exit_code, 0);
  // extract_version 45 marks zip64 use: big.bin needs it for its 3145728-byte size and after.txt
  // only for its offset past 1 MiB, while before.txt stays at 20. The last 98 bytes are the
  // 56-byte zip64 end record, the 20-byte zip64 locator and the 22-byte classic end record, so the
  // two zip64 signatures sit at offsets 0 and 56 of that slice.
  EXPECT_EQ(
      testing::run_command(
          {"python3", "-c",
           "import zipfile, zlib\n"
           "z = zipfile.ZipFile('o.zip')\n"
           "for i in z.infolist():\n"
           "    print(i.filename, i.extract_version, i.header_offset > 1 << 20, i.file_size,\n"
           "          zlib.crc32(z.read(i)) == i.CRC)\n"
           "end = open('o.zip', 'rb').read()[-22 - 20 - 56:]\n"
           "print(end[:4] == b'PK\\x06\\x06', end[56:60] == b'PK\\x06\\x07')\n"},
          tmp.path())
          .output,
      "before.txt 20 False 6 True\n"
      "big.bin 45 False 3145728 True\n"
      "after.txt 45 True 5 True\n"
      "True True\n");
}

// Reads `good` bytes of zeros, then fails.
class FailingReader final : public ByteReader {
 public:
  // left_ counts the zero bytes still to be handed out before reads start to fail.
  explicit FailingReader(uint64_t good) : left_(good) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    // Each read returns at most what is left. With good = 1.5 MiB, reads succeed for exactly 1.5
    // MiB in total whatever buffer sizes the caller uses, and every read after that fails with
    // EIO.
    if (left_ == 0) return std::unexpected(IoError::from_errno(EIO));
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left_));
    std::fill_n(buffer.data(), n, '\0');
    left_ -= n;
    return n;
  }

 private:
  uint64_t left_;
};

TEST(ZipWriterTest, ContentThatFailsToReadOrOutgrowsItsHeader) {
  // Failing before anything is read leaves the archive as it was.
  auto writer = testing::must(ZipWriter::create());
  // This reader fails on its very first read. The error comes back as a ZipReadError wrapping the
  // IoError, and the writer still accepts "b" afterwards.
  FailingReader at_once(0);
  auto failed = writer.add_file("a", at_once, 10, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(std::get<ZipReadError>(failed.error()).error.message(),
            "Input/output error (os error 5)");
  testing::must(writer.add_file("b", "b", {}));
  EXPECT_EQ(testing::summarize(testing::must(std::move(writer).finish()), ArchiveFormat::Zip),
            (std::vector<testing::EntrySummary>{{"b", false, true, "b"}}));

  // Failing in a later piece leaves a half-written entry: nothing more goes.
  for (const unsigned threads : {1u, 2u}) {
    // With 1.5 MiB readable out of 2 MiB declared, the first 1 MiB piece succeeds and the failure
    // comes in the second piece, after the entry has begun, with one thread and with two.
    auto broken = testing::must(ZipWriter::create(threads));
    FailingReader later(kMiB + kMiB / 2);
    ASSERT_FALSE(broken.add_file("a", later, 2 * kMiB, {}).has_value());
    // From here on the writer refuses every entry with a ZipError, and finish fails too, unlike
    // after the first-read failure above.
    auto next = broken.add_file("b", "b", {});
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(error_chain(std::get<ZipError>(next.error())),
              "invalid Zip archive: Archive left incomplete by an earlier error");
    auto finished = std::move(broken).finish();
    ASSERT_FALSE(finished.has_value());
  }

  // A file that grows past the zip64 threshold after its entry was started
  // without zip64 sizes.
  auto grown = testing::must(ZipWriter::create(1, kMiB));
  // The reader really holds 2 MiB while add_file is told 10 bytes, so the entry starts without
  // zip64 sizes and the content then passes the 1 MiB threshold.
  const std::string two_mib = sample_content(2 * kMiB, 1);
  MemoryReader longer(two_mib);
  auto outgrown = grown.add_file("a", longer, 10, {});
  ASSERT_FALSE(outgrown.has_value());
  EXPECT_EQ(std::get<IoError>(outgrown.error()).message(),
            "the file grew past 4 GiB while it was read, after its entry was started without "
            "room for zip64 sizes");

  // Among several files, on workers too, the call that fails is the one of
  // the file that grew, wherever it stands, and no call before it fails.
  const std::string quarter = sample_content(kMiB / 4, 10);
  // 1.125 MiB passes the 1 MiB threshold, while the 256 KiB files stay below it. The 10 declared
  // bytes leave no room for zip64 sizes.
  const std::string past_threshold = sample_content(kMiB + kMiB / 8, 11);
  for (const unsigned threads : {1u, 2u, 4u}) {
    // Positions 0, 2 and 4 of five put the growing file first, in the middle and last, for each of
    // the three thread counts.
    for (const size_t grows : {0u, 2u, 4u}) {
      SCOPED_TRACE(fmt::format("{} threads, file {} grows", threads, grows));
      auto several = testing::must(ZipWriter::create(threads, kMiB));
      for (size_t i = 0; i < 5; ++i) {
        const std::string name = fmt::format("f{}", i);
        if (i != grows) {
          auto added = several.add_file(name, quarter, {});
          ASSERT_TRUE(added.has_value()) << name << " failed instead of f" << grows;
          continue;
        }
        MemoryReader growing(past_threshold);
        auto grew = several.add_file(name, growing, 10, {});
        ASSERT_FALSE(grew.has_value()) << name << " went in";
        ASSERT_TRUE(std::holds_alternative<IoError>(grew.error()));
        EXPECT_EQ(std::get<IoError>(grew.error()).message(),
                  "the file grew past 4 GiB while it was read, after its entry was started "
                  "without room for zip64 sizes");
        // No files after the failing one are added, since the writer can no longer be used, which
        // the failing finish below confirms.
        break;
      }
      EXPECT_FALSE(std::move(several).finish().has_value());
    }
  }
}

TEST(ZipWriterTest, DuplicateNameIsAnError) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_file("a", "1", {}).has_value());
  // A second "a" is refused with a ZipError. Unlike a read failure, this leaves the writer usable:
  // finish succeeds and keeps only the first content, "1".
  auto again = writer->add_file("a", "2", {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(error_chain(std::get<ZipError>(again.error())),
            "invalid Zip archive: Duplicate filename");
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(testing::summarize(*bytes, ArchiveFormat::Zip),
            (std::vector<testing::EntrySummary>{{"a", false, true, "1"}}));
}

}  // namespace
}  // namespace velk
