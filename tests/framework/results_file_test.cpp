#include "framework/plugin/results_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Hands out its bytes a few at a time, as a pipe or a slow file would.
class TrickleReader final : public ByteReader {
 public:
  explicit TrickleReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    const size_t n = std::min({buffer.size(), bytes_.size() - at_, size_t{3}});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

TEST(ResultsFileTest, ReadsUpToTheLimitAndRefusesOneByteMore) {
  const struct {
    size_t size;
    uint64_t limit;
    bool read;
  } cases[] = {
      {0, 0, true},    {1, 0, false},       {10, 10, true},
      {11, 10, false}, {200000, 10, false}, {200000, 200000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    const std::string bytes(c.size, 'b');
    TrickleReader reader(bytes);
    auto text = read_results_text(reader, c.limit);
    if (c.read) {
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_EQ(*text, bytes);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
      EXPECT_EQ(text.error().message(),
                "the file is larger than " + std::to_string(c.limit) +
                    " bytes, the most that is read of a file a test runner writes");
    }
  }
}

TEST(ResultsFileTest, AFileOverTheLimitIsAReadErrorAndAMissingOneAnOpenError) {
  testing::TempDir dir;
  const fs::path large = dir.write("large.json", std::string(1025, ' '));
  auto refused = read_results_file(large, 1024);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), FileError::Kind::FileRead);
  EXPECT_EQ(refused.error().path(), large);
  EXPECT_EQ(refused.error().io_error()->message(), results_file_too_large(1024).message());

  auto missing = read_results_file(dir / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), FileError::Kind::FileOpen);

  dir.write("small.json", "[]");
  EXPECT_EQ(read_results_file(dir / "small.json").value_or("?"), "[]");
}

// The size a file has when it is opened decides; reading stays capped, for
// a file that grows meanwhile.
TEST(ResultsFileTest, AFileIsRefusedByItsSizeWhenOpenedAndCappedWhileRead) {
  testing::TempDir dir;
  const struct {
    std::string_view name;
    size_t size_when_opened;
    size_t appended;  // after opening
    uint64_t limit;
    bool read;
  } cases[] = {
      {"at the limit", 1024, 0, 1024, true},
      {"one byte over: refused by its first read", 1025, 0, 1024, false},
      {"empty, then grown within the limit", 0, 1024, 1024, true},
      {"grown within the limit", 100, 924, 1024, true},
      {"grown past the limit", 100, 925, 1024, false},
      {"grown far past the limit", 100, 200000, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write("results.json", std::string(c.size_when_opened, 'a'));
    auto file = ResultsFile::open(path, c.limit);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->size_hint(), std::optional<uint64_t>(c.size_when_opened));
    std::ofstream(path, std::ios::app) << std::string(c.appended, 'b');
    auto text = read_results_text(*file, c.limit);
    if (c.read) {
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_EQ(*text, std::string(c.size_when_opened, 'a') + std::string(c.appended, 'b'));
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message(), results_file_too_large(c.limit).message());
    }
  }
}

// A file over the limit by its size fails before a byte of it is read:
// even its first read hands on nothing, and a file of zeros far larger than
// the limit (a hole, which costs no disk) is refused as any other is.
TEST(ResultsFileTest, AFileOverTheLimitFailsItsFirstReadWithoutReadingIt) {
  testing::TempDir dir;
  const fs::path path = dir / "sparse.xml";
  std::ofstream(path).close();
  fs::resize_file(path, kResultsFileLimit + 44 * (uint64_t{1} << 20));
  auto file = ResultsFile::open(path);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  std::string buffer(16, 'x');
  auto first = file->read(buffer);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), results_file_too_large(kResultsFileLimit).message());
  EXPECT_EQ(buffer, std::string(16, 'x'));

  auto whole = read_results_file(path);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().kind(), FileError::Kind::FileRead);
  EXPECT_EQ(whole.error().io_error()->message(),
            results_file_too_large(kResultsFileLimit).message());
}

// Only regular files are opened, so a FIFO never blocks the run nor streams
// past the limit.
TEST(ResultsFileTest, AFifoIsNotOpened) {
  testing::TempDir dir;
  const fs::path fifo = dir / "results.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto file = ResultsFile::open(fifo);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind(), IoErrorKind::InvalidInput);
  auto whole = read_results_file(fifo);
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().kind(), FileError::Kind::FileOpen);
}

}  // namespace
}  // namespace velk
