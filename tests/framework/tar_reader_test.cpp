/*
 * Feeds hand-built and GNU-tar-made archives to the tar reader through summarize, which turns
 * bytes and a format into one EntrySummary per entry, with error text starting "!". Wrappers
 * around the RawTarHeader helpers build header blocks field by field, so a test can place
 * long-name, PAX, prefix, base-256, sparse and broken headers exactly. Most tests put a known
 * plain entry and the end marker after the entry under test, so a reader that takes too many or
 * too few bytes shows up as a wrong or missing last summary. Sparse files are built in old GNU and
 * PAX 0.0, 0.1 and 1.0 forms from one segment list and compared with the file that list describes.
 */
#include "framework/tar_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/archive_summary.h"
#include "framework/raw_tar.h"
#include "framework/tool_archive.h"
#include "framework/zstd_stream.h"
#include "support/required_program.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

using testing::EntrySummary;
using testing::summarize;

using Header = testing::RawTarHeader;
using testing::kTarEnd;
using testing::pax_record;

// block writes only the header, so the bytes after it are whatever the test appends; entry also
// writes the data the header announces.
std::string block(const Header& h) { return testing::raw_tar_block(h); }
std::string entry(const Header& h, const std::string& data) {
  return testing::raw_tar_entry(h, data);
}
std::string pax(const std::string& key, const std::string& value) { return pax_record(key, value); }

const std::string& kEnd = kTarEnd;

// L long-name, x PAX and g global entries yield no summary of their own; L and x rename only the
// next entry, so "cut" and "ignored" never appear. The prefix is joined to the name when the fifth
// header field is set, and "notaprefix" in a header without it is ignored.
TEST(TarReaderTest, LongNamesPaxRecordsAndPrefixes) {
  const std::string long_name(150, 'n');
  // A size field whose first byte has the high bit set is read as a base-256 number in the bytes
  // after it, here 3, so the entry holds "256".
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

// Names are not cleaned: "../x" and "/abs" come back as stored, and only the backslash becomes
// "/".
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
  // Changing the name from "a" to "b" keeps the block whole but leaves its stored checksum wrong.
  bad_sum[0] = 'b';
  const std::string nul_path = pax("path", std::string("a\0b", 3));
  // An entry whose data runs out is still listed with its content error before the archive error.
  // A 2 << 20 byte long name is refused from its size alone. The record "5 path=x\n" is 9 bytes
  // long but claims 5. A missing end marker is no error, and empty input gives no entries.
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
  // Two frames in a row decompress to the archive twice, yet only one entry is listed, so nothing
  // after the first end marker is read. Here, unlike plain tar, empty input is an error. Dropping
  // the last 4 bytes leaves a frame unfinished, and "not zstd" carries the zstd library's own
  // message.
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

using testing::pax_entry;
using testing::raw_tar_block;
using testing::raw_tar_entry;

// Appended after the entry under test; reading it whole proves the reader stepped over exactly the
// bytes that entry owns.
const std::string kAfter = raw_tar_entry({"after.txt", '0', 6}, "after\n");
const EntrySummary kAfterSummary{"after.txt", false, true, "after\n"};

// Old writers put the linked file's size in a hard link's header although
// no data follows, and old directories are file entries named "d/".
TEST(TarReaderTest, EntriesThatNeverCarryDataHaveNoneWhateverTheirSizeField) {
  // Each header announces a size but is written without data, so a reader that trusted the size
  // would swallow kAfter's header. Types NUL, '0' and '7' become directories here because the name
  // ends in "/".
  const struct {
    std::string name;
    Header header;
    EntrySummary expected;
  } cases[] = {
      {"hard link with its file's size",
       {.name = "b.txt", .type = '1', .size = 6, .link = "a.txt"},
       {"b.txt", false, false, ""}},
      {"symbolic link",
       {.name = "s", .type = '2', .size = 512, .link = "a"},
       {"s", false, false, ""}},
      {"character device", {.name = "c", .type = '3', .size = 512}, {"c", false, false, ""}},
      {"block device", {.name = "b", .type = '4', .size = 512}, {"b", false, false, ""}},
      {"fifo", {.name = "f", .type = '6', .size = 512}, {"f", false, false, ""}},
      {"directory", {.name = "d", .type = '5', .size = 512}, {"d", true, false, ""}},
      {"V7 directory",
       {.name = "d/", .type = '\0', .size = 1, .v7 = true},
       {"d/", true, false, ""}},
      {"file type named as a directory",
       {.name = "d/", .type = '0', .size = 1},
       {"d/", true, false, ""}},
      {"contiguous type named as a directory",
       {.name = "d/", .type = '7', .size = 1},
       {"d/", true, false, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize(raw_tar_block(c.header) + kAfter + kTarEnd, ArchiveFormat::Tar),
              (std::vector<EntrySummary>{c.expected, kAfterSummary}))
        << c.name;
  }
  // A V7 file (type NUL) keeps its data.
  EXPECT_EQ(summarize(raw_tar_entry({.name = "v.txt", .type = '\0', .size = 2, .v7 = true}, "v7") +
                          kAfter + kTarEnd,
                      ArchiveFormat::Tar),
            (std::vector<EntrySummary>{{"v.txt", false, true, "v7"}, kAfterSummary}));
  // A file named by a long name that ends in "/" is a directory too.
  const std::string long_dir = std::string(120, 'n') + "/";
  // The "cut" header claims 1 byte but has none; the long name ending in "/" makes it a directory,
  // so kAfter must follow directly.
  EXPECT_EQ(summarize(raw_tar_entry({"././@LongLink", 'L', long_dir.size()}, long_dir) +
                          raw_tar_block({.name = "cut", .type = '0', .size = 1}) + kAfter + kTarEnd,
                      ArchiveFormat::Tar),
            (std::vector<EntrySummary>{{long_dir, true, false, ""}, kAfterSummary}));
}

// One stored stretch of a sparse file: where it starts in the real file and the bytes stored for
// it.
struct Segment {
  uint64_t offset;
  std::string data;
};

// The file a sparse map describes: zeros with the stored stretches in place.
std::string sparse_content(const std::vector<Segment>& segments, uint64_t real_size) {
  // With {{100, "x"}} and real_size 5000 this gives 5000 zeros with 'x' at index 100.
  std::string out(real_size, '\0');
  for (const auto& s : segments) out.replace(s.offset, s.data.size(), s.data);
  return out;
}

// The archive stores the stretches back to back in map order, holes left out.
std::string stored_data(const std::vector<Segment>& segments) {
  std::string out;
  for (const auto& s : segments) out += s.data;
  return out;
}

// Eleven octal digits plus the terminating NUL fill a 12-byte numeric field: octal12(8) is
// "00000000010" and a NUL.
std::string octal12(uint64_t value) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(value));
  return std::string(field, 12);
}

// Old GNU: four segments in the header, 21 in each extension block.
std::string old_gnu_sparse(const std::string& name, const std::vector<Segment>& segments,
                           uint64_t real_size) {
  const std::string data = stored_data(segments);
  // The header size counts only stored data; the real size goes into the field at offset 483.
  Header header{.name = name, .type = 'S', .size = data.size()};
  header.fields.emplace_back(483, octal12(real_size));
  std::vector<std::string> blocks;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string pair = octal12(segments[i].offset) + octal12(segments[i].data.size());
    // The header holds four 24-byte pairs from offset 386, so the fourth ends at byte 482, where
    // the extension flag sits.
    if (i < 4) {
      header.fields.emplace_back(386 + i * 24, pair);
      continue;
    }
    // Later pairs fill 512-byte blocks 21 to a block, 504 bytes: segment 4 opens the first block,
    // segment 24 takes bytes 480 to 503, and segment 25 opens the next.
    const size_t slot = (i - 4) % 21;
    if (slot == 0) blocks.emplace_back(512, '\0');
    blocks.back().replace(slot * 24, 24, pair);
  }
  if (!blocks.empty()) header.fields.emplace_back(482, "\1");
  std::string out = raw_tar_block(header);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Byte 504 of each block but the last says another follows, which tells the reader where the
    // map ends and the data starts.
    if (b + 1 < blocks.size()) blocks[b][504] = '\1';
    out += blocks[b];
  }
  return out + testing::tar_padded(data);
}

// Segments {0, "start"} and {4096, 700 bytes} give "0,5,4096,700" once the trailing comma is
// dropped.
std::string map_text(const std::vector<Segment>& segments) {
  std::string text;
  for (const auto& s : segments) text += fmt::format("{},{},", s.offset, s.data.size());
  if (!text.empty()) text.pop_back();
  return text;
}

std::string pax_sparse(const std::string& version, const std::string& name,
                       const std::vector<Segment>& segments, uint64_t real_size) {
  const std::string data = stored_data(segments);
  // PAX 0.0 keeps the real name on the entry and repeats offset and numbytes records, one pair per
  // segment.
  if (version == "0.0") {
    std::string records = pax_record("GNU.sparse.size", std::to_string(real_size)) +
                          pax_record("GNU.sparse.numblocks", std::to_string(segments.size()));
    for (const auto& s : segments) {
      records += pax_record("GNU.sparse.offset", std::to_string(s.offset)) +
                 pax_record("GNU.sparse.numbytes", std::to_string(s.data.size()));
    }
    return pax_entry(records) + raw_tar_entry({name, '0', data.size()}, data);
  }
  // PAX 0.1 puts the whole map in one record and the real name in GNU.sparse.name, while the entry
  // carries a GNUSparseFile.1/ path.
  if (version == "0.1") {
    return pax_entry(pax_record("GNU.sparse.size", std::to_string(real_size)) +
                     pax_record("GNU.sparse.numblocks", std::to_string(segments.size())) +
                     pax_record("GNU.sparse.name", name) +
                     pax_record("GNU.sparse.map", map_text(segments))) +
           raw_tar_entry({"GNUSparseFile.1/" + name, '0', data.size()}, data);
  }
  // Any other version builds 1.0, whose map is text in front of the entry's data: the count, then
  // offset and size lines, padded by tar_padded. {{100, "x"}} gives "1\n100\n1\n". The entry size
  // covers map and data; the real size travels in GNU.sparse.realsize.
  std::string map = std::to_string(segments.size()) + "\n";
  for (const auto& s : segments) map += fmt::format("{}\n{}\n", s.offset, s.data.size());
  const std::string stored = testing::tar_padded(map) + data;
  return pax_entry(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                   pax_record("GNU.sparse.name", name) +
                   pax_record("GNU.sparse.realsize", std::to_string(real_size))) +
         raw_tar_entry({"GNUSparseFile.1/" + name, '0', stored.size()}, stored);
}

TEST(TarReaderTest, SparseFilesReadWholeWithTheirHolesAsZeros) {
  std::vector<Segment> many;
  // Sixty stretches 1000 apart from offset 7: the 56 past the header's four fill old GNU blocks of
  // 21, 21 and 14 pairs, and the last ends at 59010, leaving a hole to 61000.
  for (uint64_t i = 0; i < 60; ++i) many.push_back({i * 1000 + 7, fmt::format("s{}", i)});
  // "all hole" is one empty stretch at offset 5000, so the file is 5000 zeros; "empty" has no
  // stretches and no bytes.
  const struct {
    std::string name;
    std::vector<Segment> segments;
    uint64_t real_size;
  } maps[] = {
      {"data and holes", {{0, "start"}, {4096, std::string(700, 'm')}, {9000, "end"}}, 9003},
      {"a hole at the end", {{100, "x"}}, 5000},
      {"all hole", {{5000, ""}}, 5000},
      {"extension blocks and a map over many blocks", many, 61000},
      {"empty", {}, 0},
  };
  for (const auto& m : maps) {
    // Every form must read back as the file sparse_content builds, under "dir/s.bin" and not a
    // GNUSparseFile.1 path.
    const EntrySummary expected{"dir/s.bin", false, true, sparse_content(m.segments, m.real_size)};
    const std::pair<std::string, std::string> forms[] = {
        {"old GNU", old_gnu_sparse("dir/s.bin", m.segments, m.real_size)},
        {"PAX 0.0", pax_sparse("0.0", "dir/s.bin", m.segments, m.real_size)},
        {"PAX 0.1", pax_sparse("0.1", "dir/s.bin", m.segments, m.real_size)},
        {"PAX 1.0", pax_sparse("1.0", "dir/s.bin", m.segments, m.real_size)},
    };
    for (const auto& [form, tar] : forms) {
      EXPECT_EQ(summarize(tar + kAfter + kTarEnd, ArchiveFormat::Tar),
                (std::vector<EntrySummary>{expected, kAfterSummary}))
          << m.name << ", " << form;
    }
  }
}

// A map that cannot describe the file is refused and ends the pass like
// any unreadable header, so no wrong content is ever handed out.
TEST(TarReaderTest, BrokenSparseMapsAreRefused) {
  // The plain entry before the broken one must still be listed, and the error ends the pass, so
  // kAfter never appears.
  const std::string before = raw_tar_entry({"before.txt", '0', 1}, "b");
  const EntrySummary before_summary{"before.txt", false, true, "b"};
  const std::string malformed = "!Failed to read tar archive: malformed tar sparse map";
  const std::string pax_size = pax_record("GNU.sparse.size", "100");
  // "abcd" at 0 covers bytes 0 to 3 while "xy" starts at 2; 98 + 4 passes the real size 100.
  // "0,50" asks for 50 bytes where 10 are stored. "1\n0\n" counts one segment but has no size
  // line. The lone header with its extension flag set makes kAfter's header the block read as the
  // map.
  const struct {
    std::string name;
    std::string tar;
    std::string error;
  } cases[] = {
      {"overlapping segments", old_gnu_sparse("s", {{0, "abcd"}, {2, "xy"}}, 100), malformed},
      {"a segment past the end", pax_sparse("0.1", "s", {{98, "abcd"}}, 100), malformed},
      {"more data than stored",
       pax_entry(pax_size + pax_record("GNU.sparse.map", "0,50")) +
           raw_tar_entry({"s", '0', 10}, "0123456789"),
       malformed},
      {"numbytes without offset",
       pax_entry(pax_size + pax_record("GNU.sparse.numbytes", "1")) +
           raw_tar_entry({"s", '0', 1}, "x"),
       malformed},
      {"an odd map",
       pax_entry(pax_size + pax_record("GNU.sparse.map", "0,1,5")) +
           raw_tar_entry({"s", '0', 1}, "x"),
       malformed},
      {"no real size",
       pax_entry(pax_record("GNU.sparse.map", "0,1")) + raw_tar_entry({"s", '0', 1}, "x"),
       malformed},
      {"block count that disagrees",
       pax_entry(pax_size + pax_record("GNU.sparse.numblocks", "2") +
                 pax_record("GNU.sparse.map", "0,1")) +
           raw_tar_entry({"s", '0', 1}, "x"),
       malformed},
      {"1.0 map longer than the data",
       pax_entry(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                 pax_size) +
           raw_tar_entry({"s", '0', 4}, "1\n0\n"),
       malformed},
      {"1.0 map that is no number",
       pax_entry(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                 pax_size) +
           raw_tar_entry({"s", '0', 512}, testing::tar_padded("1\nx\n1\n")),
       malformed},
      {"1.0 map of too many segments",
       pax_entry(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                 pax_size) +
           raw_tar_entry({"s", '0', 512}, testing::tar_padded("99999999\n")),
       "!Failed to read tar archive: tar sparse map is too large"},
      {"an extension block that is no map",
       raw_tar_block({.name = "s", .type = 'S', .fields = {{482, "\1"}}}), malformed},
      {"a format of the future",
       pax_entry(pax_record("GNU.sparse.major", "2") + pax_record("GNU.sparse.minor", "0") +
                 pax_record("GNU.sparse.name", "s.bin") + pax_size) +
           raw_tar_entry({"GNUSparseFile.1/s.bin", '0', 1}, "x"),
       "!Failed to read tar archive: tar entry \"s.bin\" is a sparse file of format 2.0, which is "
       "not supported"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize(before + c.tar + kAfter + kTarEnd, ArchiveFormat::Tar),
              (std::vector<EntrySummary>{before_summary, {c.error}}))
        << c.name;
  }
}

// A 1.0 map is read as its blocks come, up to 65,536 segments and 1 MiB of
// text; a map that is not whole by then is refused.
TEST(TarReaderTest, PaxOneZeroMapsUpToTheirLimits) {
  // Builds a 1.0 entry from raw map text, so the text can be longer or odder than a writer would
  // make.
  const auto one_zero = [](const std::string& map, const std::string& data, uint64_t real_size) {
    const std::string stored = testing::tar_padded(map) + data;
    return pax_entry(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                     pax_record("GNU.sparse.name", "s.bin") +
                     pax_record("GNU.sparse.realsize", std::to_string(real_size))) +
           raw_tar_entry({"GNUSparseFile.1/s.bin", '0', stored.size()}, stored) + kAfter + kTarEnd;
  };
  constexpr size_t kMostSegments = 65536;
  constexpr size_t kMostText = 1024 * 1024;

  std::string map = std::to_string(kMostSegments) + "\n";
  std::string data;
  std::string content;
  // 65,536 one-byte stretches at offsets 1, 3, 5 and so on: the file alternates a zero and a
  // letter, 131,072 bytes in all.
  for (size_t i = 0; i < kMostSegments; ++i) {
    map += fmt::format("{}\n1\n", 2 * i + 1);
    data += static_cast<char>('a' + i % 26);
    content += '\0';
    content += data.back();
  }
  EXPECT_EQ(summarize(one_zero(map, data, content.size()), ArchiveFormat::Tar),
            (std::vector<EntrySummary>{{"s.bin", false, true, content}, kAfterSummary}));

  // A number may be cut by any number of blocks: the text counts, not the map.
  const std::string head = "1\n";
  const std::string tail = "4\n1\n";
  // "1\n", the zeros and "4\n1\n" make exactly 1 MiB, one segment at offset 4 of length 1, so the
  // file is four zeros and "x"; one more zero makes the text a byte too long.
  const std::string zeros(kMostText - head.size() - tail.size(), '0');
  EXPECT_EQ(summarize(one_zero(head + zeros + tail, "x", 5), ArchiveFormat::Tar),
            (std::vector<EntrySummary>{{"s.bin", false, true, std::string(4, '\0') + "x"},
                                       kAfterSummary}));
  EXPECT_EQ(
      summarize(one_zero(head + zeros + "0" + tail, "x", 5), ArchiveFormat::Tar),
      (std::vector<EntrySummary>{{"!Failed to read tar archive: tar sparse map is too large"}}));
}

// The files GNU tar itself writes with --sparse read back byte for byte, in
// each of its formats; over 21 data stretches make old GNU extension blocks
// and a 1.0 map of several blocks.
TEST(TarReaderTest, SparseArchivesOfGnuTarReadAsTheirFiles) {
  // Skipped where GNU tar is not found.
  VELK_REQUIRE_TOOL(testing::gnu_tar_available(), "GNU tar");
  const testing::TempDir dir;
  // Returns the contents written to the three sparse files, which the archive must give back byte
  // for byte.
  const auto [few, many, holes] = testing::write_sparse_files(dir.path());
  const std::vector<EntrySummary> expected{
      {"d/few.bin", false, true, few},
      {"d/many.bin", false, true, many},
      {"holes.bin", false, true, holes},
      {"plain.txt", false, true, "plain"},
  };
  for (const auto& options : testing::kGnuSparseFormats) {
    const std::string tar = testing::gnu_tar_create(dir.path(), options, testing::kSparseFileNames);
    // Sparse it is: the holes are not in the archive.
    EXPECT_LT(tar.size(), 100000u) << options[0] << " " << options[1];
    EXPECT_EQ(summarize(tar, ArchiveFormat::Tar), expected) << options[0] << " " << options[1];
  }
}

}  // namespace
}  // namespace velk
