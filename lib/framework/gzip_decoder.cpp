/*
 * Streams the decompressed bytes of one gzip member through zlib's inflate. `create` checks the
 * input size, sets up a State that holds the z_stream and points its input at the caller's
 * compressed bytes. Each `read` then inflates into the caller's buffer until some output appears,
 * the member ends or an error comes up. State sits behind a unique_ptr, so the z_stream keeps one
 * address when the decoder is moved.
 */
#include "framework/gzip_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace velk {

struct GzipDecoder::State {
  z_stream stream{};
  // Set only after inflateInit2 succeeds, so the destructor ends only a stream that zlib has set
  // up.
  bool initialised = false;
  // Once this is true, every later read returns 0 at once, which marks the end of the data.
  bool ended = false;

  ~State() {
    if (initialised) inflateEnd(&stream);
  }
};

GzipDecoder::GzipDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
GzipDecoder::GzipDecoder(GzipDecoder&&) noexcept = default;
GzipDecoder& GzipDecoder::operator=(GzipDecoder&&) noexcept = default;
GzipDecoder::~GzipDecoder() = default;

std::expected<GzipDecoder, IoError> GzipDecoder::create(std::string_view compressed) {
  // avail_in is a uInt, so a larger input cannot be handed to zlib in one piece.
  if (compressed.size() > UINT_MAX)
    return std::unexpected(IoError::custom(IoErrorKind::Unsupported, "gzip data above 4 GiB"));
  auto state = std::make_unique<State>();
  // 16 + the largest window: a gzip wrapper only, never raw or zlib data.
  if (inflateInit2(&state->stream, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(IoError::custom(IoErrorKind::Other, "cannot create gzip decoder"));
  state->initialised = true;
  // zlib's input pointer is not const, but inflate never writes through it.
  state->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  state->stream.avail_in = static_cast<uInt>(compressed.size());
  return GzipDecoder(std::move(state));
}

std::expected<size_t, IoError> GzipDecoder::read(std::span<char> buffer) {
  State& s = *state_;
  if (buffer.empty() || s.ended) return 0;
  s.stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
  // A buffer above UINT_MAX is clamped, and the caller gets a shorter read.
  s.stream.avail_out = static_cast<uInt>(std::min<size_t>(buffer.size(), UINT_MAX));
  for (;;) {
    const uInt before_out = s.stream.avail_out;
    const int rc = inflate(&s.stream, Z_NO_FLUSH);
    // The bytes written in this round: with a 4096-byte buffer and 1000 bytes of room left after
    // inflate, produced is 3096.
    const size_t produced = before_out - s.stream.avail_out;
    if (rc == Z_STREAM_END) {
      s.ended = true;
      return produced;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
      return std::unexpected(IoError::custom(
          IoErrorKind::InvalidData, s.stream.msg != nullptr ? s.stream.msg : "corrupt gzip data"));
    }
    if (rc == Z_MEM_ERROR)
      return std::unexpected(IoError::custom(IoErrorKind::Other, "out of memory in gzip decoder"));
    // Returns as soon as any byte is produced, so a read may fill less than the buffer. A round
    // that produces nothing while input remains, as when only the header was used, loops again.
    if (produced > 0) return produced;
    // Z_BUF_ERROR with output room left: the input is used up mid-member.
    if (s.stream.avail_in == 0)
      return std::unexpected(
          IoError::custom(IoErrorKind::UnexpectedEof, "gzip data ends inside the stream"));
  }
}

}  // namespace velk
