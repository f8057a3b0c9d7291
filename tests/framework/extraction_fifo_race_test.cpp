// Another process may make a FIFO at the very path that an extraction is
// about to write, after the extraction looked there and cleared the way.
// This binary stands in for that process: its own open(2) comes first for
// every open in it and, for the one path a test arms, puts a FIFO there (in
// place of whatever stood there) just before the real open runs. A plain
// open of that FIFO for writing would wait for a reader for ever.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <fstream>

#include "framework/entry_archive.h"
#include "framework/fake_plugin.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/project_extraction.h"
#include "framework/plugin/student_file_extraction.h"
#include "framework/raw_tar.h"
#include "framework/tar_unpack.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace {

// The path that gets a FIFO at its next open; empty when none is armed.
char g_armed[4096];

using OpenFunction = int (*)(const char*, int, ...);

int open_with_race(const char* symbol, const char* path, int flags, mode_t mode) {
  if (g_armed[0] != '\0' && std::strcmp(path, g_armed) == 0) {
    g_armed[0] = '\0';
    ::unlink(path);
    ::mkfifo(path, 0600);
  }
  const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, symbol));
  return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with_race("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_with_race("open64", path, flags, mode);
}

namespace velk {
namespace {

namespace fs = std::filesystem;

void arm(const fs::path& path) {
  ASSERT_LT(path.native().size(), sizeof g_armed);
  std::strcpy(g_armed, path.c_str());
}

enum class Extraction { UnpackTar, Project, ProjectOverAnOldFile, StudentFiles };

// Extracts an archive holding the project's marker and `relative` below
// "py-pass" into `target`, with a FIFO raced in at that file's path.
std::string extraction_error(Extraction extraction, const fs::path& target,
                             const std::string& relative) {
  const fs::path raced = target / relative;
  testing::FakePlugin plugin;
  plugin.entry_test = [](const fs::path& path, ArchiveEntry&) {
    return std::expected<std::optional<fs::path>, FrameworkError>(
        parent_of_named_file(path, "project.txt"));
  };
  const std::vector<testing::ArchiveEntrySpec> entries{{"py-pass/project.txt", "p"},
                                                       {"py-pass/" + relative, "print(1)\n"}};
  if (extraction == Extraction::ProjectOverAnOldFile) {
    fs::create_directories(raced.parent_path());
    std::ofstream(raced) << "old";
  }
  arm(raced);
  switch (extraction) {
    case Extraction::UnpackTar: {
      const std::string tar =
          testing::raw_tar_entry({relative, '0', 9}, "print(1)\n") + testing::kTarEnd;
      MemoryReader reader(tar);
      auto unpacked = unpack_tar(reader, target, UnpackBudget::for_archive(tar.size()));
      return unpacked ? "" : unpacked.error().message();
    }
    case Extraction::Project:
    case Extraction::ProjectOverAnOldFile: {
      ArchiveReader reader = testing::zip_reader_of(entries);
      auto extracted = extract_project(reader, target, false, plugin);
      return extracted ? "" : error_chain(extracted.error());
    }
    case Extraction::StudentFiles: {
      auto extracted =
          extract_student_files(testing::zip_of(entries), ArchiveFormat::Zip, target, plugin);
      return extracted ? "" : error_chain(extracted.error());
    }
  }
  return "";
}

TEST(ExtractionFifoRaceTest, AFifoRacedInFailsTheEntryInsteadOfHangingIt) {
  const struct {
    const char* name;
    Extraction extraction;
    std::string relative;
    std::string_view wrapper;  // the message of the error around the file error
  } cases[] = {
      {"tar unpacking", Extraction::UnpackTar, "src/calc.py", ""},
      {"project extraction", Extraction::Project, "src/calc.py", "File IO error: "},
      // Only a file that is not the student's is rewritten over an old one.
      {"project extraction over an old file", Extraction::ProjectOverAnOldFile, "test/calc.py",
       "File IO error: "},
      {"student-file extraction", Extraction::StudentFiles, "src/calc.py", "File IO error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(testing::returns_in_child(
        [&] { (void)extraction_error(c.extraction, dir / "in-child", c.relative); }));
    const fs::path target = dir / "target";
    EXPECT_EQ(extraction_error(c.extraction, target, c.relative),
              std::string(c.wrapper) + "Failed to create file at " +
                  (target / c.relative).string() + ": not a regular file");
    // The FIFO is the other process's: it stays.
    struct stat st {};
    ASSERT_EQ(::lstat((target / c.relative).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

}  // namespace
}  // namespace velk
