#include "framework/plugin/results_file.h"

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace velk
