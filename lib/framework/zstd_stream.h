#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "util/byte_reader.h"

namespace velk {

/// Decompresses zstd data held in memory as a stream: memory stays bounded by
/// the frame's window, whatever the decompressed size. Concatenated frames are
/// read one after another.
class ZstdDecoder final : public ByteReader {
 public:
  /// `compressed` must outlive the decoder; fails only when the decoder
  /// cannot be allocated.
  static std::expected<ZstdDecoder, IoError> create(std::string_view compressed);

  ZstdDecoder(ZstdDecoder&&) noexcept;
  ZstdDecoder& operator=(ZstdDecoder&&) noexcept;
  ~ZstdDecoder() override;

  /// `InvalidData` for corrupt data, `UnexpectedEof` when the data stops inside a frame.
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  struct State;
  explicit ZstdDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// The bytes compressed as one zstd stream at `level` (0: the library's
/// default), written through a 32 KiB output buffer.
std::expected<std::string, IoError> zstd_compress(std::string_view data, int level = 0);

}  // namespace velk
