#include "framework/zstd_stream.h"

#include <zstd.h>

#include <array>

namespace velk {

namespace {

IoError zstd_error(size_t code, IoErrorKind kind = IoErrorKind::InvalidData) {
  return IoError::custom(kind, ZSTD_getErrorName(code));
}

}  // namespace

struct ZstdDecoder::State {
  ZSTD_DStream* stream = nullptr;
  ZSTD_inBuffer input{};
  // What libzstd still expects of the current frame; 0 between frames.
  size_t pending = 1;

  ~State() {
    if (stream != nullptr) ZSTD_freeDStream(stream);
  }
};

ZstdDecoder::ZstdDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZstdDecoder::ZstdDecoder(ZstdDecoder&&) noexcept = default;
ZstdDecoder& ZstdDecoder::operator=(ZstdDecoder&&) noexcept = default;
ZstdDecoder::~ZstdDecoder() = default;

std::expected<ZstdDecoder, IoError> ZstdDecoder::create(std::string_view compressed) {
  auto state = std::make_unique<State>();
  state->stream = ZSTD_createDStream();
  if (state->stream == nullptr) return std::unexpected(IoError::custom(IoErrorKind::Other, "cannot create zstd decoder"));
  const size_t rc = ZSTD_initDStream(state->stream);
  if (ZSTD_isError(rc)) return std::unexpected(zstd_error(rc, IoErrorKind::Other));
  state->input = ZSTD_inBuffer{compressed.data(), compressed.size(), 0};
  return ZstdDecoder(std::move(state));
}

std::expected<size_t, IoError> ZstdDecoder::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  State& s = *state_;
  ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
  for (;;) {
    const size_t before = s.input.pos;
    const size_t rc = ZSTD_decompressStream(s.stream, &out, &s.input);
    if (ZSTD_isError(rc)) return std::unexpected(zstd_error(rc));
    s.pending = rc;
    if (out.pos > 0) return out.pos;
    if (s.input.pos == s.input.size) {
      if (s.pending == 0) return 0;
      if (s.input.pos == before) {
        return std::unexpected(IoError::custom(IoErrorKind::UnexpectedEof, "zstd data ends inside a frame"));
      }
    }
  }
}

std::expected<std::string, IoError> zstd_compress(std::string_view data, int level) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  if (!ctx) return std::unexpected(IoError::custom(IoErrorKind::Other, "cannot create zstd encoder"));
  const size_t set = ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(set)) return std::unexpected(zstd_error(set, IoErrorKind::Other));
  std::string result;
  std::array<char, 32 * 1024> chunk{};
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  for (;;) {
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    const size_t rc = ZSTD_compressStream2(ctx.get(), &out, &in, ZSTD_e_end);
    if (ZSTD_isError(rc)) return std::unexpected(zstd_error(rc, IoErrorKind::Other));
    result.append(chunk.data(), out.pos);
    if (rc == 0) return result;
  }
}

}  // namespace velk
