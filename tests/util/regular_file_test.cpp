#include "util/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::returns_in_child;
using testing::TempDir;

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kLink = "a symbolic link, which is not followed";

// What stands at the path, made fresh for each case.
enum class Entry { Regular, Missing, Directory, Fifo, LinkToRegular, LinkToDevice, DanglingLink };

fs::path make_entry(const TempDir& dir, Entry entry) {
  const fs::path path = dir / "entry";
  switch (entry) {
    case Entry::Regular:
      dir.write("entry", "content");
      break;
    case Entry::Missing:
      break;
    case Entry::Directory:
      fs::create_directory(path);
      break;
    case Entry::Fifo:
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Entry::LinkToRegular:
      dir.write("target", "content");
      fs::create_symlink(dir / "target", path);
      break;
    case Entry::LinkToDevice:
      fs::create_symlink("/dev/zero", path);
      break;
    case Entry::DanglingLink:
      fs::create_symlink(dir / "target", path);
      break;
  }
  return path;
}

TEST(OpenRegularFileTest, HandsOutOnlyRegularFilesAndNeverWaits) {
  struct Case {
    const char* name;
    Entry entry;
    int flags;
    std::string_view error;  // empty: the open succeeds
  };
  const Case cases[] = {
      {"regular file", Entry::Regular, O_RDONLY, ""},
      {"regular file for writing", Entry::Regular, O_WRONLY | O_TRUNC, ""},
      {"new file", Entry::Missing, O_WRONLY | O_CREAT, ""},
      {"missing", Entry::Missing, O_RDONLY, "No such file or directory (os error 2)"},
      {"directory", Entry::Directory, O_RDONLY, "Is a directory (os error 21)"},
      // Without a writer a plain open for reading would wait for one.
      {"FIFO for reading", Entry::Fifo, O_RDONLY, kNotRegular},
      // Without a reader a plain open for writing would wait for one.
      {"FIFO for writing", Entry::Fifo, O_WRONLY | O_CREAT | O_TRUNC, kNotRegular},
      {"link to a device", Entry::LinkToDevice, O_RDONLY, kNotRegular},
      {"link followed", Entry::LinkToRegular, O_RDONLY, ""},
      {"link not followed", Entry::LinkToRegular, O_RDONLY | O_NOFOLLOW, kLink},
      {"dangling link not written through", Entry::DanglingLink, O_WRONLY | O_CREAT | O_NOFOLLOW,
       kLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = make_entry(dir, c.entry);
    ASSERT_TRUE(returns_in_child([&] { (void)open_regular_file(path, c.flags, 0600); }));
    auto opened = open_regular_file(path, c.flags, 0600);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error().message();
      struct stat st {};
      ASSERT_EQ(::fstat(opened->fd(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message(), c.error);
    }
    // Nothing was created where a link points.
    if (c.entry == Entry::DanglingLink) {
      EXPECT_FALSE(fs::exists(dir / "target"));
    }
  }
}

// A FIFO whose other end is open would let a plain open through and then
// block the first read until someone writes.
TEST(OpenRegularFileTest, RefusesAFifoWhoseOtherEndIsOpen) {
  TempDir dir;
  const fs::path fifo = make_entry(dir, Entry::Fifo);
  File peer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(peer.is_open());
  ASSERT_TRUE(returns_in_child([&] {
    if (auto opened = open_regular_file(fifo, O_RDONLY)) {
      char byte;
      (void)opened->read(std::span(&byte, 1));
    }
  }));
  auto opened = open_regular_file(fifo, O_RDONLY);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(opened.error().message(), kNotRegular);
}

}  // namespace
}  // namespace velk
