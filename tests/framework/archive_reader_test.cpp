/*
 * Checks ArchiveReader against zip, tar and zstd-compressed tar archives written by outside tools
 * (zip, GNU tar, zstd and Python's zipfile and tarfile) in a temporary directory. Each archive is
 * turned into a list of EntrySummary values and compared with the expected list. ToolArchives
 * builds a small tree with a symlink and a long name for the tool-made archives. ArchivePasses
 * runs once per format and checks that each new pass and each by_path lookup starts again at the
 * first entry. The TarLookup tests cover how tar lookups match paths, and how an entry or pass
 * fails once a newer step has started.
 */
#include "framework/archive_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/archive_format_printer.h"
#include "framework/archive_summary.h"
#include "support/must.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::EntrySummary;
using testing::run_command;
using testing::summarize;
using testing::TempDir;

// Runs a tool and fails the test when it does not succeed.
void tool(const std::vector<std::string>& argv, const fs::path& cwd) {
  // The command's output is added to the failure message, so a missing or failing tool shows what
  // it printed.
  const auto r = run_command(argv, cwd);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.output;
}

// 3 + 120 + 4 = 127 characters, more than the 100-byte name field of a plain tar header, so GNU
// tar must write it through its long-name extension.
const std::string kLongName = "ex/" + std::string(120, 'l') + ".txt";

// ex/{a.txt, sub/b.txt, link -> a.txt, <long name>}
class ToolArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("ex/a.txt", "alpha");
    tmp_.write("ex/sub/b.txt", "beta");
    tmp_.write(kLongName, "long");
    // The link target is relative, so the link points at ex/a.txt from inside ex.
    fs::create_symlink("a.txt", tmp_ / "ex/link");
  }
  std::string read(const std::string& name) const { return testing::read_all(tmp_ / name); }

  // Sorting by path makes the comparison independent of the order the tool writes entries in.
  static std::vector<EntrySummary> sorted(std::vector<EntrySummary> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return v;
  }

  TempDir tmp_;
};

TEST_F(ToolArchives, ZipFromInfoZip) {
  // With -y the link is stored as a link, so it reads back as neither directory nor file and its
  // content is the target text "a.txt".
  tool({"zip", "-q", "-r", "-y", "out.zip", "ex"}, tmp_.path());
  EXPECT_EQ(sorted(summarize(read("out.zip"), ArchiveFormat::Zip)),
            (std::vector<EntrySummary>{
                {"ex/", true, false, ""},
                {"ex/a.txt", false, true, "alpha"},
                {"ex/link", false, false, "a.txt"},
                {kLongName, false, true, "long"},
                {"ex/sub/", true, false, ""},
                {"ex/sub/b.txt", false, true, "beta"},
            }));
}

// Backslashes in zip names come back as slashes, and a name that climbs with a leading "../" gives
// a path error while its content still reads; "a/../b" is kept unchanged.
TEST_F(ToolArchives, ZipFromPythonWithBzip2AndBackslashes) {
  tool({"python3", "-c",
        "import zipfile\n"
        "with zipfile.ZipFile('out.zip', 'w') as z:\n"
        "    z.writestr('b.txt', 'bzip2 ' * 100, compress_type=zipfile.ZIP_BZIP2)\n"
        "    z.writestr('d.txt', 'deflate', compress_type=zipfile.ZIP_DEFLATED)\n"
        "    z.writestr('win\\\\dir\\\\', '')\n"
        "    z.writestr('win\\\\dir\\\\f.txt', 'f')\n"
        "    z.writestr('../x', 'climb')\n"
        "    z.writestr('a/../b', 'ok')\n"},
       tmp_.path());
  // Builds the same 600 bytes that Python's 'bzip2 ' * 100 wrote.
  std::string bzip2_text;
  for (int i = 0; i < 100; ++i) bzip2_text += "bzip2 ";
  EXPECT_EQ(summarize(read("out.zip"), ArchiveFormat::Zip),
            (std::vector<EntrySummary>{
                {"b.txt", false, true, bzip2_text},
                {"d.txt", false, true, "deflate"},
                {"win/dir/", true, false, ""},
                {"win/dir/f.txt", false, true, "f"},
                {"!Invalid name ../x in zip", false, true, "climb"},
                {"a/../b", false, true, "ok"},
            }));
}

TEST_F(ToolArchives, TarFromGnuTarPlainAndZstd) {
  // The hard link and the symlink both read back as neither directory nor file, with empty
  // content, unlike the zip link above.
  fs::create_hard_link(tmp_ / "ex/a.txt", tmp_ / "ex/hard");
  tool({"tar", "--format=gnu", "--sort=name", "-cf", "out.tar", "ex"}, tmp_.path());
  // --sort=name fixes the entry order, so the lists are compared unsorted and one expected list
  // serves both the plain and the zstd archive.
  tool({"tar", "--format=gnu", "--sort=name", "--zstd", "-cf", "out.tar.zst", "ex"}, tmp_.path());
  const std::vector<EntrySummary> expected = {
      {"ex/", true, false, ""},
      {"ex/a.txt", false, true, "alpha"},
      {"ex/hard", false, false, ""},
      {"ex/link", false, false, ""},
      {kLongName, false, true, "long"},
      {"ex/sub/", true, false, ""},
      {"ex/sub/b.txt", false, true, "beta"},
  };
  EXPECT_EQ(summarize(read("out.tar"), ArchiveFormat::Tar), expected);
  EXPECT_EQ(summarize(read("out.tar.zst"), ArchiveFormat::TarZstd), expected);
}

// The 202-character name and the non-ASCII name need extended headers. Unlike zip, a climbing
// "../x" reads back here without an error, and the directory added as "p/d" shows with a trailing
// slash.
TEST_F(ToolArchives, TarFromPythonWithPaxNamesAndClimbingEntries) {
  tool({"python3", "-c",
        "import tarfile, io\n"
        "def add(t, name, data, kind=tarfile.REGTYPE, link=''):\n"
        "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)\n"
        "    t.addfile(i, io.BytesIO(data))\n"
        "with tarfile.open('out.tar', 'w') as t:\n"
        "    add(t, 'p/' + 'x' * 200, b'pax long')\n"
        "    add(t, 'p/\\u00e9t\\u00e9.txt', b'utf8')\n"
        "    add(t, '../x', b'climb')\n"
        "    add(t, 'p/sym', b'', tarfile.SYMTYPE, '../x')\n"
        "    add(t, 'p/d', b'', tarfile.DIRTYPE)\n"},
       tmp_.path());
  // Compresses the Python tar separately, so the zstd reader is tried on a stream that tar did not
  // write.
  tool({"zstd", "-q", "-19", "out.tar", "-o", "out.tar.zst"}, tmp_.path());
  const std::vector<EntrySummary> expected = {
      {"p/" + std::string(200, 'x'), false, true, "pax long"},
      {"p/\xc3\xa9t\xc3\xa9.txt", false, true, "utf8"},
      {"../x", false, true, "climb"},
      {"p/sym", false, false, ""},
      {"p/d/", true, false, ""},
  };
  EXPECT_EQ(summarize(read("out.tar"), ArchiveFormat::Tar), expected);
  EXPECT_EQ(summarize(read("out.tar.zst"), ArchiveFormat::TarZstd), expected);
}

// ---- passes and lookups ----

struct Formats {
  // The format to open the file as, the name the archive is written to, and the command that
  // writes it from the directory "a".
  ArchiveFormat format;
  std::string file;
  std::vector<std::string> make;
};

// Shows the format and the quoted file name in test output instead of the struct's bytes.
void PrintTo(const Formats& formats, std::ostream* os) {
  *os << archive_format_name(formats.format) << " " << ::testing::PrintToString(formats.file);
}

class ArchivePasses : public ::testing::TestWithParam<Formats> {
 protected:
  // An ASSERT failure here stops the test before its body, so the bodies can use reader_ directly.
  void SetUp() override {
    tmp_.write("a/one.txt", "1");
    tmp_.write("a/two.txt", "2");
    tool(GetParam().make, tmp_.path());
    auto reader =
        ArchiveReader::create(testing::read_all(tmp_ / GetParam().file), GetParam().format);
    ASSERT_TRUE(reader.has_value()) << error_chain(reader.error());
    reader_.emplace(std::move(*reader));
  }
  // Starts a new pass and returns the path of its first entry, or an empty string with a failure
  // when the archive has no entries.
  std::string first_path() {
    auto pass = testing::must(reader_->iter());
    auto entry = testing::must(pass.next_entry());
    if (!entry) {
      ADD_FAILURE() << "the archive has no entries";
      return {};
    }
    return testing::must(entry->path()).string();
  }

  TempDir tmp_;
  std::optional<ArchiveReader> reader_;
};

TEST_P(ArchivePasses, EveryPassAndLookupStartsAtTheFirstEntry) {
  const auto all = summarize(*reader_);
  // Three entries: the directory "a" and its two files.
  ASSERT_EQ(all.size(), 3u);
  const std::string first = first_path();
  EXPECT_EQ(first, all[0].path);
  // A lookup followed by a read must not leave later passes starting partway through the archive.
  // The next two checks fail if it does.
  auto found = reader_->by_path("a/two.txt");
  ASSERT_TRUE(found.has_value()) << error_chain(found.error());
  EXPECT_EQ(velk::testing::must(read_to_end(*found)), "2");
  EXPECT_EQ(first_path(), first);
  EXPECT_EQ(summarize(*reader_), all);
}

// Zip and tar report a missing path differently. Only the tar error wraps an I/O error, and its
// kind is Other.
TEST_P(ArchivePasses, MissingPath) {
  auto missing = reader_->by_path("a/three.txt");
  ASSERT_FALSE(missing.has_value());
  if (GetParam().format == ArchiveFormat::Zip) {
    EXPECT_EQ(missing.error().kind(), FrameworkError::Kind::ZipError);
    EXPECT_EQ(error_chain(missing.error()), "specified file not found in archive");
  } else {
    EXPECT_EQ(missing.error().kind(), FrameworkError::Kind::TarRead);
    EXPECT_EQ(error_chain(missing.error()),
              "Failed to read tar archive: Could not find a/three.txt in tar");
    EXPECT_EQ(missing.error().io_error()->kind(), IoErrorKind::Other);
  }
}

// A full pass first, so the returned bytes must be the file's original bytes even after reading;
// for zstd these are the compressed bytes.
TEST_P(ArchivePasses, IntoInnerGivesBackTheBytes) {
  summarize(*reader_);
  EXPECT_EQ(std::move(*reader_).into_inner(), testing::read_all(tmp_ / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ArchivePasses,
    ::testing::Values(
        Formats{ArchiveFormat::Zip, "o.zip", {"zip", "-q", "-r", "o.zip", "a"}},
        Formats{ArchiveFormat::Tar, "o.tar", {"tar", "-cf", "o.tar", "a"}},
        Formats{ArchiveFormat::TarZstd, "o.tar.zst", {"tar", "--zstd", "-cf", "o.tar.zst", "a"}}),
    [](const auto& p) { return std::string(archive_format_name(p.param.format)); });

TEST(TarLookup, PathsCompareComponentByComponent) {
  TempDir tmp;
  tmp.write("a/b", "b");
  tool({"tar", "-cf", "o.tar", "a/b"}, tmp.path());
  auto reader = ArchiveReader::create(testing::read_all(tmp / "o.tar"), ArchiveFormat::Tar);
  ASSERT_TRUE(reader.has_value());
  // Backslashes, doubled slashes, a trailing slash and an inner "." still match "a/b".
  for (const char* path : {"a/b", "a\\b", "a//b/", "a/./b"}) {
    auto found = reader->by_path(path);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(velk::testing::must(read_to_end(*found)), "b");
  }
  // A leading "/" or "./", a single component, or an extra one never match.
  for (const char* path : {"/a/b", "a", "b", "a/b/c", "./a/b"})
    EXPECT_FALSE(reader->by_path(path).has_value()) << path;
}

TEST(TarLookup, StaleEntriesAndPassesFailInsteadOfReadingElsewhere) {
  TempDir tmp;
  tmp.write("a/1", "one");
  tmp.write("a/2", "two");
  // --sort=name makes a/1 the first entry and a/2 the second.
  tool({"tar", "--sort=name", "-cf", "o.tar", "a/1", "a/2"}, tmp.path());
  auto reader = ArchiveReader::create(testing::read_all(tmp / "o.tar"), ArchiveFormat::Tar);
  ASSERT_TRUE(reader.has_value());
  auto old_pass = reader->iter();
  ASSERT_TRUE(old_pass.has_value());
  auto first = old_pass->next_entry();
  ASSERT_TRUE(first.has_value() && first->has_value());
  auto second = old_pass->next_entry();
  ASSERT_TRUE(second.has_value() && second->has_value());
  // Moving the pass on to the second entry makes the first one stale: reading it fails instead of
  // returning bytes from elsewhere, while the current entry still reads.
  auto stale = read_to_end(**first);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message(), "tar entry is no longer current");
  EXPECT_EQ(velk::testing::must(read_to_end(**second)), "two");

  // Starting a new pass makes the old one fail on its next step.
  ASSERT_TRUE(reader->iter().has_value());
  auto after = old_pass->next_entry();
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(error_chain(after.error()),
            "Failed to read tar archive: a newer pass over the archive has started");
}

}  // namespace
}  // namespace velk
