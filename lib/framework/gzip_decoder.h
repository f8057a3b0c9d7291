#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "util/byte_reader.h"

namespace velk {

/// Decompresses one gzip member held in memory as a stream; memory stays
/// bounded whatever the decompressed size. Bytes after the member are
/// not read.
class GzipDecoder final : public ByteReader {
 public:
  /// `compressed` must outlive the decoder; fails only when the decoder
  /// cannot be set up.
  static std::expected<GzipDecoder, IoError> create(std::string_view compressed);

  GzipDecoder(GzipDecoder&&) noexcept;
  GzipDecoder& operator=(GzipDecoder&&) noexcept;
  ~GzipDecoder() override;

  /// `InvalidData` for corrupt data (a wrong checksum included),
  /// `UnexpectedEof` when the data stops inside the member.
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  struct State;
  explicit GzipDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velk
