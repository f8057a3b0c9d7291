#include "framework/zstd_stream.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

std::string sample() {
  std::string s;
  for (long i = 0; i < 300000; ++i)
    s += std::to_string(i * 7919 % 1000) + (i % 13 == 0 ? "\n" : " ");
  return s;
}

TEST(ZstdStreamTest, StreamDoesNotDependOnHowTheDataIsCut) {
  const std::string data = sample();
  auto whole = zstd_compress(data);
  ASSERT_TRUE(whole.has_value());
  for (size_t piece : {size_t{1} << 20, size_t{4096}, size_t{777}}) {
    auto encoder = ZstdEncoder::create();
    ASSERT_TRUE(encoder.has_value());
    for (size_t at = 0; at < data.size(); at += piece) {
      ASSERT_TRUE(encoder->write(std::string_view(data).substr(at, piece)).has_value());
    }
    auto pieces = std::move(*encoder).finish();
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, *whole) << piece;
  }
}

TEST(ZstdStreamTest, RoundTripInSmallReads) {
  const std::string data = sample();
  auto compressed = zstd_compress(data);
  ASSERT_TRUE(compressed.has_value());
  EXPECT_LT(compressed->size(), data.size() / 3);
  auto decoder = ZstdDecoder::create(*compressed);
  ASSERT_TRUE(decoder.has_value());
  std::string back;
  char buffer[1000];
  for (;;) {
    auto n = decoder->read(buffer);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    if (*n == 0) break;
    back.append(buffer, *n);
  }
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace velk
