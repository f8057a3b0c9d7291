#include "util/byte_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velk {
namespace {

// Bytes in memory whose source claims a size: the hint may be wrong, as a
// file's size when opened is once the file grows or shrinks.
class HintedReader final : public ByteReader {
 public:
  HintedReader(std::string_view bytes, std::optional<uint64_t> hint) : bytes_(bytes), hint_(hint) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    return bytes_.read(buffer);
  }
  [[nodiscard]] std::optional<uint64_t> size_hint() const override { return hint_; }

 private:
  MemoryReader bytes_;
  std::optional<uint64_t> hint_;
};

// A capped read to the end gives the same text or the same refusal
// whatever the source says of its size.
TEST(ReadToEndTest, ASizeHintNeverChangesWhatIsRead) {
  const IoError too_large = IoError::custom(IoErrorKind::InvalidData, "too large");
  const std::string within(1000, 'a');
  const std::string over(1025, 'b');
  const struct {
    const char* name;
    const std::string& bytes;
    std::optional<uint64_t> hint;
    bool read;
  } cases[] = {
      {"no hint", within, std::nullopt, true},
      {"the right size", within, 1000, true},
      {"a smaller size: the source grew", within, 10, true},
      {"a larger size: the source shrank", within, 1024, true},
      {"nothing, then grown", within, 0, true},
      {"the right size, over the limit", over, 1025, false},
      {"a size within the limit, grown past it", over, 1000, false},
      {"the limit exactly, grown by a byte", over, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HintedReader reader(c.bytes, c.hint);
    auto text = read_to_end(reader, 1024, too_large);
    if (c.read) {
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_EQ(*text, c.bytes);
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message(), "too large");
    }
  }
}

}  // namespace
}  // namespace velk
