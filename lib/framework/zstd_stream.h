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

/// Compresses data given piece by piece into one zstd stream held in memory,
/// through a 32 KiB output buffer. The result does not depend on how the
/// data is cut into pieces.
class ZstdEncoder {
 public:
  /// `level` 0 is the library's default level. `workers` above 0 hands the
  /// compression to that many libzstd threads while the caller goes on; the
  /// stream is then the same for any number of workers, though not the one
  /// of no worker. Fails when libzstd was built without threads.
  static std::expected<ZstdEncoder, IoError> create(int level = 0, unsigned workers = 0);

  ZstdEncoder(ZstdEncoder&&) noexcept;
  ZstdEncoder& operator=(ZstdEncoder&&) noexcept;
  ~ZstdEncoder();

  std::expected<void, IoError> write(std::string_view data);
  /// Ends the stream and gives back the compressed bytes.
  std::expected<std::string, IoError> finish() &&;

 private:
  struct State;
  explicit ZstdEncoder(std::unique_ptr<State> state);
  std::expected<void, IoError> pump(std::string_view data, bool end);
  std::unique_ptr<State> state_;
};

/// The libzstd workers for an archive written with `threads` threads: 0
/// (the default) gives `kDefaultZstdWorkers`, 1 none (all on the calling
/// thread), more that many.
[[nodiscard]] unsigned zstd_workers_for(unsigned threads);
inline constexpr unsigned kDefaultZstdWorkers = 2;

/// The bytes compressed as one zstd stream, as a `ZstdEncoder` writes them.
std::expected<std::string, IoError> zstd_compress(std::string_view data, int level = 0);

}  // namespace velk
