/*
 * Wraps libzstd for streaming in memory. ZstdDecoder pulls decompressed bytes out of a borrowed
 * buffer through a DStream, and ZstdEncoder pushes pieces through a compression context into one
 * growing string. The encoder calls libzstd only through a table of function pointers: either the
 * statically linked functions, or ones resolved once from the shared library when workers are
 * asked for. The context is freed through the same table that made it. `write` may be called any
 * number of times, then `finish` once on an rvalue to end the frame and hand over the bytes;
 * `zstd_compress` chains the three for a single piece.
 */
#include "framework/zstd_stream.h"

#include <zstd.h>

#include <array>

#include "util/shared_library.h"

namespace velk {

namespace {

// Turns a libzstd error code into an IoError carrying the library's name for it; the decoder's
// corrupt-data failures take the default InvalidData kind.
IoError zstd_error(size_t code, IoErrorKind kind = IoErrorKind::InvalidData) {
  return IoError::custom(kind, ZSTD_getErrorName(code));
}

// The compression functions of one copy of libzstd. The program links the
// archive, which is built without threads; compressing on libzstd's worker
// threads takes the shared library, loaded only when that is asked for.
struct ZstdCompressApi {
  decltype(&::ZSTD_createCCtx) createCCtx;
  decltype(&::ZSTD_freeCCtx) freeCCtx;
  decltype(&::ZSTD_CCtx_setParameter) setParameter;
  decltype(&::ZSTD_compressStream2) compressStream2;
  decltype(&::ZSTD_isError) isError;
  decltype(&::ZSTD_getErrorName) getErrorName;
};

// The linked copy: every encoder starts with this table and switches only when workers above 0 are
// asked for.
constexpr ZstdCompressApi kLinkedZstd{&::ZSTD_createCCtx,        &::ZSTD_freeCCtx,
                                      &::ZSTD_CCtx_setParameter, &::ZSTD_compressStream2,
                                      &::ZSTD_isError,           &::ZSTD_getErrorName};

// All six symbols go through one shared error string, so the table is refused as a whole when any
// resolve left text in it; a partly filled table is never returned.
std::expected<ZstdCompressApi, std::string> load_threaded_zstd() {
  auto lib = SharedLibrary::open("libzstd.so.1");
  if (!lib) return std::unexpected(std::move(lib.error()));
  ZstdCompressApi api{};
  std::string error;
  lib->resolve("ZSTD_createCCtx", api.createCCtx, error);
  lib->resolve("ZSTD_freeCCtx", api.freeCCtx, error);
  lib->resolve("ZSTD_CCtx_setParameter", api.setParameter, error);
  lib->resolve("ZSTD_compressStream2", api.compressStream2, error);
  lib->resolve("ZSTD_isError", api.isError, error);
  lib->resolve("ZSTD_getErrorName", api.getErrorName, error);
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

// A function-local static: the shared library is opened at most once per process, on first
// request, and a failed load is kept too, so later encoders with workers fail the same way without
// retrying.
const std::expected<ZstdCompressApi, std::string>& threaded_zstd() {
  static const std::expected<ZstdCompressApi, std::string> api = load_threaded_zstd();
  return api;
}

}  // namespace

// `pending` starts at 1 so a first read goes into libzstd rather than reporting end; empty input
// then ends as data cut inside a frame, not as an empty stream.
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
  if (state->stream == nullptr)
    return std::unexpected(IoError::custom(IoErrorKind::Other, "cannot create zstd decoder"));
  const size_t rc = ZSTD_initDStream(state->stream);
  if (ZSTD_isError(rc)) return std::unexpected(zstd_error(rc, IoErrorKind::Other));
  state->input = ZSTD_inBuffer{compressed.data(), compressed.size(), 0};
  return ZstdDecoder(std::move(state));
}

// Returns as soon as one call yields any bytes. A call that only consumes input, such as header
// bytes, loops again; a frame that finishes with output returns those bytes, and the next read
// sees the input used up with `pending` 0 and returns 0.
std::expected<size_t, IoError> ZstdDecoder::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  State& s = *state_;
  ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
  for (;;) {
    // A frame ended by the last call with nothing after it is the end.
    if (s.input.pos == s.input.size && s.pending == 0) return 0;
    const size_t before = s.input.pos;
    const size_t rc = ZSTD_decompressStream(s.stream, &out, &s.input);
    if (ZSTD_isError(rc)) return std::unexpected(zstd_error(rc));
    s.pending = rc;
    if (out.pos > 0) return out.pos;
    // Input used up, nothing consumed this round, and libzstd still waits for more of the frame:
    // the data stops mid-frame.
    if (s.input.pos == s.input.size && s.input.pos == before && rc != 0) {
      return std::unexpected(
          IoError::custom(IoErrorKind::UnexpectedEof, "zstd data ends inside a frame"));
    }
  }
}

// `api` is the table that made `ctx`; freeing and error names must come from that same copy of
// libzstd.
struct ZstdEncoder::State {
  const ZstdCompressApi* api = &kLinkedZstd;
  ZSTD_CCtx* ctx = nullptr;
  std::string out;

  ~State() {
    if (ctx != nullptr) api->freeCCtx(ctx);
  }

  IoError error(size_t code) const {
    return IoError::custom(IoErrorKind::Other, api->getErrorName(code));
  }
};

ZstdEncoder::ZstdEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZstdEncoder::ZstdEncoder(ZstdEncoder&&) noexcept = default;
ZstdEncoder& ZstdEncoder::operator=(ZstdEncoder&&) noexcept = default;
ZstdEncoder::~ZstdEncoder() = default;

// The level is set before the worker count. On any failure after `createCCtx`, the State
// destructor frees the context through the chosen table.
std::expected<ZstdEncoder, IoError> ZstdEncoder::create(int level, unsigned workers) {
  auto state = std::make_unique<State>();
  if (workers > 0) {
    const auto& threaded = threaded_zstd();
    if (!threaded) return std::unexpected(IoError::custom(IoErrorKind::Other, threaded.error()));
    state->api = &*threaded;
  }
  const ZstdCompressApi& api = *state->api;
  state->ctx = api.createCCtx();
  if (state->ctx == nullptr)
    return std::unexpected(IoError::custom(IoErrorKind::Other, "cannot create zstd encoder"));
  const size_t set = api.setParameter(state->ctx, ZSTD_c_compressionLevel, level);
  if (api.isError(set)) return std::unexpected(state->error(set));
  if (workers > 0) {
    const size_t threaded =
        api.setParameter(state->ctx, ZSTD_c_nbWorkers, static_cast<int>(workers));
    if (api.isError(threaded)) return std::unexpected(state->error(threaded));
  }
  return ZstdEncoder(std::move(state));
}

// Never ends a block early: pieces are only buffered (e_continue) until the
// end, so the stream is the same however the data was cut.
std::expected<void, IoError> ZstdEncoder::pump(std::string_view data, bool end) {
  // `chunk` is scratch for a single round, and each round appends what libzstd wrote into it. With
  // e_continue the loop stops once all input is taken, even if libzstd still holds some
  // internally. With e_end it runs until rc is 0, so 100 KiB of pending output takes four rounds.
  std::array<char, 32 * 1024> chunk{};
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    const size_t rc = state_->api->compressStream2(state_->ctx, &out, &in, mode);
    if (state_->api->isError(rc)) return std::unexpected(state_->error(rc));
    state_->out.append(chunk.data(), out.pos);
    if (end ? rc == 0 : in.pos == in.size) return {};
  }
}

std::expected<void, IoError> ZstdEncoder::write(std::string_view data) { return pump(data, false); }

std::expected<std::string, IoError> ZstdEncoder::finish() && {
  if (auto ended = pump({}, true); !ended) return std::unexpected(std::move(ended.error()));
  return std::move(state_->out);
}

// 0 gives 2 workers, 1 gives 0 (the linked library on the calling thread, so the shared one is
// never loaded), 4 gives 4.
unsigned zstd_workers_for(unsigned threads) {
  if (threads == 0) return kDefaultZstdWorkers;
  return threads == 1 ? 0 : threads;
}

// Uses the linked library with no workers.
std::expected<std::string, IoError> zstd_compress(std::string_view data, int level) {
  auto encoder = ZstdEncoder::create(level);
  if (!encoder) return std::unexpected(std::move(encoder.error()));
  if (auto written = encoder->write(data); !written)
    return std::unexpected(std::move(written.error()));
  return std::move(*encoder).finish();
}

}  // namespace velk
