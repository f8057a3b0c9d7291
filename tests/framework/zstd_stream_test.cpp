/*
 * Checks that the zstd streaming encoder writes the same bytes as one-shot zstd_compress however
 * the input is split across write calls and however many workers it uses. It also checks that
 * ZstdDecoder reads the stream back whole, even through small buffers. sample builds a fixed,
 * repetitive text that every test compresses.
 */
#include "framework/zstd_stream.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

std::string sample() {
  std::string s;
  // 300000 values of i*7919 % 1000, with a newline after those where i is a multiple of 13. The
  // output is always the same and repeats enough to shrink below a third of its size.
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

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. It reads 64 KiB at a time until a read returns 0 or fails.
std::string decompress(const std::string& compressed) {
  auto decoder = ZstdDecoder::create(compressed);
  EXPECT_TRUE(decoder.has_value());
  std::string back;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    auto n = decoder->read(buffer);
    EXPECT_TRUE(n.has_value()) << n.error().message();
    if (!n || *n == 0) break;
    back.append(buffer.data(), *n);
  }
  return back;
}

TEST(ZstdStreamTest, WorkersWriteOneStreamWhateverTheirNumberAndTheCuts) {
  // Big enough for several of libzstd's jobs.
  std::string data;
  const std::string part = sample();
  // Sixteen copies of sample, each followed by its index so the copies differ.
  for (int i = 0; i < 16; ++i) data += part + std::to_string(i);
  struct Case {
    unsigned workers;
    size_t piece;
  };
  std::string first;
  // The first case feeds all the data in one write and stores its stream in first, and every later
  // case must match it byte for byte.
  for (const Case c : {Case{1, data.size()}, Case{2, size_t{1} << 20}, Case{5, 777'000}}) {
    auto encoder = ZstdEncoder::create(0, c.workers);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().message();
    for (size_t at = 0; at < data.size(); at += c.piece)
      ASSERT_TRUE(encoder->write(std::string_view(data).substr(at, c.piece)).has_value());
    auto stream = std::move(*encoder).finish();
    ASSERT_TRUE(stream.has_value());
    if (first.empty()) {
      first = *stream;
    } else {
      EXPECT_EQ(*stream, first) << c.workers;
    }
  }
  EXPECT_TRUE(decompress(first) == data);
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
    // A read that returns 0 bytes marks the end of the decompressed data.
    if (*n == 0) break;
    back.append(buffer, *n);
  }
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace velk
