/*
 * Tests how a downloaded project archive is unpacked into a target directory.
 * extract_compressed_project first looks for a language plugin that recognises the archive. When
 * no plugin matches, or when its last argument asks for naive unpacking, it falls back to
 * extract_archive_naively. zip_of and tar_of build the archives in memory, one entry per name and
 * content pair. The tests cover each archive format, the error kinds, refusal of paths that leave
 * the target, the 1 MiB limit on settings files, and agreement with GNU tar on old tar forms and
 * sparse files.
 */
#include "velkit/project_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/raw_tar.h"
#include "framework/tar_writer.h"
#include "framework/tool_archive.h"
#include "framework/zip_writer.h"
#include "framework/zstd_stream.h"
#include "support/log_capture.h"
#include "support/required_program.h"
#include "support/tree_listing.h"
#include "util/file_util.h"
#include "util/text.h"
#include "velkit/facade_test_env.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::must;
using testing::must_fail;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Names ending in "/" are directories.
std::string zip_of(const Entries& entries) {
  // Directory entries get unix mode 040755, that is, the directory type bits with rwxr-xr-x; files
  // keep the default options. A file that cannot be added is recorded as a test failure, and the
  // remaining entries are still written.
  auto writer = must(ZipWriter::create());
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      must(writer.add_directory(name, [] {
        ZipEntryOptions o;
        o.unix_mode = 040755;
        return o;
      }()));
    } else {
      if (!writer.add_file(name, content, ZipEntryOptions{})) ADD_FAILURE() << "add " << name;
    }
  }
  return must(std::move(writer).finish());
}

// Every entry first overwrites the one staging file "src" and is then appended under its own name.
// The tests expect each entry's own content, so the writer must take the content at the time of
// the append.
std::string tar_of(const Entries& entries, const fs::path& staging) {
  TarWriter writer;
  for (const auto& [name, content] : entries) {
    const fs::path source = staging / "src";
    must(write_to_file(content, source));
    if (!writer.append_file(source, name)) ADD_FAILURE() << "append " << name;
  }
  return std::move(writer).finish();
}

std::string read(const fs::path& p) { return must(read_file_to_string(p)); }

class ProjectExtractionTest : public testing::FacadeTest {};

// Only wrap/ex holds setup.py, and its contents land directly in the target. Neither wrap nor ex
// is recreated there.
TEST_F(ProjectExtractionTest, NewDirectoryUsesThePluginFoundInTheArchive) {
  const fs::path target = dir / "new" / "ex";
  const std::string archive =
      zip_of({{"wrap/ex/setup.py", "s"}, {"wrap/ex/src/a.py", "a"}, {"wrap/other.txt", "o"}});
  must(extract_compressed_project(archive, target, ArchiveFormat::Zip, false, false));
  // The plugin unpacks the project directory, not the archive's wrapping.
  EXPECT_EQ(read(target / "setup.py"), "s");
  EXPECT_EQ(read(target / "src" / "a.py"), "a");
  EXPECT_FALSE(fs::exists(target / "wrap"));
}

// No plugin recognises these entries, so the zip is unpacked with its own layout, including the
// empty directory c. A log line records the fallback.
TEST_F(ProjectExtractionTest, UnrecognisedArchiveIsWrittenAsItStands) {
  testing::LogCapture logs;
  const fs::path target = dir / "ex";
  must(extract_compressed_project(zip_of({{"a/b.txt", "b"}, {"c/", ""}}), target,
                                  ArchiveFormat::Zip, false, false));
  EXPECT_EQ(read(target / "a" / "b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(target / "c"));
  EXPECT_TRUE(logs.contains(fmt::format(
      "no matching language plugin found for {}, extracting naively", display_path(target))));
}

// With naive unpacking on, setup.py does not pull the project out of wrap, so the wrapping folder
// stays.
TEST_F(ProjectExtractionTest, NaiveSkipsEveryPlugin) {
  const fs::path target = dir / "ex";
  must(extract_compressed_project(zip_of({{"wrap/setup.py", "s"}}), target, ArchiveFormat::Zip,
                                  false, true));
  EXPECT_EQ(read(target / "wrap" / "setup.py"), "s");
}

// Through the plugin path, bytes that are not a zip give a Velk kind error. The naive path reports
// the same input as Zip, as the next test shows.
TEST_F(ProjectExtractionTest, DamagedArchiveIsAFrameworkError) {
  const auto e = must_fail(
      extract_compressed_project("not a zip", dir / "ex", ArchiveFormat::Zip, false, false));
  EXPECT_EQ(e.kind(), FacadeError::Kind::Velk);
}

// One tar is built and used both raw and zstd-compressed. Each format unpacks into its own folder,
// out0 to out2.
TEST_F(ProjectExtractionTest, NaiveUnpackOfEachFormat) {
  const Entries entries{{"top.txt", "t"}, {"d/e/f.txt", "f"}};
  const std::string tar = tar_of(entries, dir.path());
  const struct {
    ArchiveFormat format;
    std::string bytes;
  } cases[] = {
      {ArchiveFormat::Zip, zip_of(entries)},
      {ArchiveFormat::Tar, tar},
      {ArchiveFormat::TarZstd, must(zstd_compress(tar))},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path target = dir / fmt::format("out{}", i++);
    must(extract_archive_naively(c.bytes, target, c.format));
    EXPECT_EQ(read(target / "top.txt"), "t");
    EXPECT_EQ(read(target / "d" / "e" / "f.txt"), "f");
  }
}

// An empty message means only the kind is checked. A zstd stream that does not decompress is
// reported as a tar extraction error, and so is a single 512-byte block of junk.
TEST_F(ProjectExtractionTest, NaiveUnpackErrors) {
  const fs::path target = dir / "ex";
  // A file stands where the target directory should be made.
  must(write_to_file("x", dir / "file"));
  const struct {
    std::string bytes;
    ArchiveFormat format;
    fs::path target;
    FacadeError::Kind kind;
    std::string message;
  } cases[] = {
      {"damaged", ArchiveFormat::Zip, target, FacadeError::Kind::Zip, ""},
      {zip_of({{"a.txt", "a"}}), ArchiveFormat::Zip, dir / "file" / "ex",
       FacadeError::Kind::ZipExtract,
       fmt::format("Error extracting zip to {}", display_path(dir / "file" / "ex"))},
      {"damaged zstd", ArchiveFormat::TarZstd, target, FacadeError::Kind::TarExtract,
       fmt::format("Error extracting tar to {}", display_path(target))},
      {std::string(512, 'x'), ArchiveFormat::Tar, target, FacadeError::Kind::TarExtract,
       fmt::format("Error extracting tar to {}", display_path(target))},
  };
  for (const auto& c : cases) {
    const auto e = must_fail(extract_archive_naively(c.bytes, c.target, c.format));
    EXPECT_EQ(e.kind(), c.kind) << error_chain(e);
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// A tar entry that climbs out of the target is skipped while the rest still unpacks. Zip entries
// that climb out, or that go through the symlink to outside, fail the whole unpack instead, and
// nothing appears outside the target.
TEST_F(ProjectExtractionTest, NaiveUnpackNeverLeavesTheTarget) {
  const fs::path target = dir / "ex";
  must(create_dir_all(target));
  must(create_dir_all(dir / "outside"));
  fs::create_directory_symlink(dir / "outside", target / "link");
  const std::string tar = tar_of({{"../escaped.txt", "x"}, {"ok.txt", "o"}}, dir.path());
  must(extract_archive_naively(tar, target, ArchiveFormat::Tar));
  EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
  EXPECT_EQ(read(target / "ok.txt"), "o");

  const auto e = must_fail(
      extract_archive_naively(zip_of({{"link/in.txt", "x"}}), target, ArchiveFormat::Zip));
  EXPECT_EQ(e.kind(), FacadeError::Kind::ZipExtract);
  EXPECT_FALSE(fs::exists(dir / "outside" / "in.txt"));

  const auto climbing =
      must_fail(extract_archive_naively(zip_of({{"../up.txt", "x"}}), target, ArchiveFormat::Zip));
  EXPECT_EQ(climbing.kind(), FacadeError::Kind::ZipExtract);
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
}

// No-Tests reads every settings file of an archive with a limit of 1 MiB:
// one over it may be why no plugin took the archive, so unpacking it as it
// stands refuses it too, before it is written, and the old file stays.
TEST_F(ProjectExtractionTest, NaiveUnpackHoldsSettingsFilesToOneMiB) {
  // "# " is 2 bytes and the newline is 1, so 2 + (2^20 − 3) + 1 = 1048576 bytes, exactly 1 MiB.
  // over adds one more byte.
  const std::string fits = "# " + std::string((1 << 20) - 3, 'x') + "\n";
  ASSERT_EQ(fits.size(), size_t{1} << 20);
  const std::string over = fits + "\n";
  const std::string old = "tests_timeout_ms: 1\n";
  const fs::path target = dir / "ex";
  const struct {
    std::string entry;
    fs::path written;
    bool naive;
  } cases[] = {
      {".velkproject.yml", ".velkproject.yml", false},
      {"./.velkproject.yml", ".velkproject.yml", false},
      {"sub/.velkproject.yml", "sub/.velkproject.yml", false},
      {".velkproject.yml", ".velkproject.yml", true},
  };
  // The cases cover the root, a "./" prefix that is written without it, a subfolder, and naive
  // unpacking. The old file is rewritten before each run so that a refusal can be seen to leave it
  // in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry + (c.naive ? ", naive" : ", no plugin"));
    const fs::path written = target / c.written;
    must(write_to_file(old, written));
    must(extract_compressed_project(zip_of({{"a.txt", "a"}, {c.entry, fits}}), target,
                                    ArchiveFormat::Zip, false, c.naive));
    EXPECT_EQ(read(written), fits);

    must(write_to_file(old, written));
    const auto e = must_fail(extract_compressed_project(
        zip_of({{"a.txt", "a"}, {c.entry, over}}), target, ArchiveFormat::Zip, false, c.naive));
    EXPECT_EQ(error_chain(e),
              fmt::format("Error extracting zip to {}: File IO error: Failed to write file at {}: "
                          "the settings file holds more than 1 MiB",
                          display_path(target), display_path(written)));
    EXPECT_EQ(read(written), old);
  }

  // A settings file that No-Tests cannot read hides the one that makes the
  // archive a No-Tests exercise.
  const std::string no_tests = "no-tests: true\n";
  must(extract_compressed_project(
      zip_of({{"a/.velkproject.yml", fits}, {".velkproject.yml", no_tests}}), dir / "fits",
      ArchiveFormat::Zip, false, false));
  EXPECT_EQ(read(dir / "fits" / ".velkproject.yml"), no_tests);
  // The error names the oversized file in the subfolder, even though the root file would have
  // marked the archive as a No-Tests exercise.
  const auto hidden = must_fail(extract_compressed_project(
      zip_of({{"a/.velkproject.yml", over}, {".velkproject.yml", no_tests}}), dir / "over",
      ArchiveFormat::Zip, false, false));
  EXPECT_EQ(error_chain(hidden),
            fmt::format("Error extracting zip to {}: File IO error: Failed to write file at {}: "
                        "the settings file holds more than 1 MiB",
                        display_path(dir / "over"),
                        display_path(dir / "over" / "a" / ".velkproject.yml")));
}

// What GNU tar unpacks, with file contents shortened to their size and a
// digest so that a difference stays readable.
std::vector<std::string> digest_tree(const fs::path& root) {
  // Content is replaced by a digest when at least 64 bytes follow '='. The check size − eq > 64
  // counts the '=' as well, so 63 bytes stay as they are and 64 are digested. std::hash is only
  // compared within one run.
  std::vector<std::string> out;
  for (std::string line : testing::list_tree(root)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.size() - eq > 64) {
      const std::string content = line.substr(eq + 1);
      line = fmt::format("{}={} bytes, hash {:x}", line.substr(0, eq), content.size(),
                         std::hash<std::string>{}(content));
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Old writers' forms and GNU tar's sparse files unpack as GNU tar unpacks
// them, through the extraction a download uses, as tar and as tar+zstd. The
// deliberate differences: links are never made, so GNU tar's hard link is
// left out of the comparison.
TEST_F(ProjectExtractionTest, OldFormsAndSparseFilesUnpackAsGnuTarUnpacksThem) {
  VELK_REQUIRE_TOOL(testing::gnu_tar_available(), "GNU tar");
  using testing::raw_tar_block;
  using testing::raw_tar_entry;
  // Entries in old forms, including d/b.txt, a hard link to d/a.txt.
  const std::string old_forms =
      raw_tar_block({.name = "d/", .type = '\0', .size = 1, .v7 = true}) +
      raw_tar_entry({.name = "d/a.txt", .type = '\0', .size = 5, .v7 = true}, "hello") +
      raw_tar_block({.name = "d/b.txt", .type = '1', .size = 5, .link = "d/a.txt"}) +
      raw_tar_entry({"d/c.txt", '0', 5}, "after") + raw_tar_block({"e/", '0', 1}) +
      raw_tar_entry({"e/f.txt", '0', 1}, "f") + testing::kTarEnd;
  const fs::path sources = dir / "sources";
  testing::write_sparse_files(sources);
  std::vector<std::pair<std::string, std::string>> archives = {{"old forms", old_forms}};
  // Each GNU sparse format builds one archive from the same sources, named after its first two
  // options.
  for (const auto& options : testing::kGnuSparseFormats) {
    archives.emplace_back(options.front() + " " + options[1],
                          testing::gnu_tar_create(sources, options, testing::kSparseFileNames));
  }
  int i = 0;
  for (const auto& [name, tar] : archives) {
    const fs::path expected = dir / fmt::format("gnu{}", i);
    // GNU tar unpacks every archive into gnuN as the expected tree. The hard link is removed
    // because it is never made here; for archives without it, the remove does nothing.
    ASSERT_EQ(testing::gnu_tar_extract(tar, expected), "") << name;
    fs::remove(expected / "d/b.txt");
    // i goes up twice per archive, so the expected trees are gnu0, gnu2, … and the unpacked trees
    // ours0, ours1, … never clash.
    for (const ArchiveFormat format : {ArchiveFormat::Tar, ArchiveFormat::TarZstd}) {
      const fs::path target = dir / fmt::format("ours{}", i++);
      const std::string bytes = format == ArchiveFormat::Tar ? tar : must(zstd_compress(tar));
      must(extract_compressed_project(bytes, target, format, false, false));
      EXPECT_EQ(digest_tree(target), digest_tree(expected))
          << name << " " << archive_format_name(format);
    }
  }
}

}  // namespace
}  // namespace velk
