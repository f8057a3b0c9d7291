// Zip archives are written here rather than by libzip: libzip writes
// nothing before the archive is closed, so it holds every entry's data until
// then and the finished archive in a buffer of its own beside it, about three
// times the archive in all. Here each entry goes into the archive as it is
// compressed, in the order added; only its central-directory record is kept
// for the end. A file is read and compressed in pieces of 1 MiB, each piece
// primed with the 32 KiB before it and ended on a byte boundary, so the
// pieces join into one DEFLATE stream and may be compressed on worker
// threads; the archive is byte for byte the one a single thread writes, and
// the memory beside it does not grow with the size of a file. The local
// header is completed in place once the entry's last piece is in.
#include "framework/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "util/input_file.h"

namespace velk {

namespace {

// A file is read and compressed in pieces of this size.
constexpr size_t kPiece = 1 << 20;
// What each piece after the first is primed with: DEFLATE's whole window.
constexpr size_t kDictionary = 32 * 1024;
// Content of pieces added but not yet in the archive, at most (or a piece
// per worker and one more, when more): the writer waits for the oldest before it
// adds more.
constexpr uint64_t kMaxPendingBytes = 4 * 1024 * 1024;
// Small files go to the workers in batches of about this many bytes or
// entries: one hand-over per file costs more than compressing a small one,
// and with many workers the hand-overs contend on the queue.
constexpr uint64_t kBatchBytes = 256 * 1024;
constexpr size_t kBatchEntries = 64;
// A DEFLATE stream's size at most, for an input of `size` bytes cut into
// pieces (zlib's bound, a sync marker per piece, and room to spare).
uint64_t compressed_bound(uint64_t size) { return size + (size >> 10) + 4096; }
// Zip archives written with the first entries; the rest grow from there.
constexpr size_t kFirstChunk = 64 * 1024;
constexpr size_t kLargestChunk = 64 * 1024 * 1024;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Made by a unix archiver (3) of zip version 6.3.
constexpr uint16_t kMadeBy = 3 << 8 | 63;
constexpr uint16_t kUtf8NameFlag = 1 << 11;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kEscaped32 = 0xFFFFFFFF;

IoError grew_past_header() {
  return IoError::custom(IoErrorKind::Other,
                         "the file grew past 4 GiB while it was read, after its entry was started "
                         "without room for zip64 sizes");
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// A zlib stream reused from entry to entry; every entry is compressed with
// the same parameters, so its bytes do not depend on the thread.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (level_) deflateEnd(&zs_);
  }

  /// One piece of a DEFLATE stream: primed with `dictionary`, ended with the
  /// stream's end when `last`, else on a byte boundary.
  std::optional<std::string> compress(std::string_view in, std::string_view dictionary, int level,
                                      bool last) {
    if (level_ && *level_ != level) {
      deflateEnd(&zs_);
      level_.reset();
    }
    if (!level_) {
      zs_ = {};
      if (deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
      level_ = level;
    } else if (deflateReset(&zs_) != Z_OK) {
      return std::nullopt;
    }
    if (!dictionary.empty() &&
        deflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
      return std::nullopt;
    }
    // Compressed into a buffer kept from piece to piece and copied out at
    // its exact size: a piece's data is held until it is written.
    std::string& out = scratch_;
    const size_t bound = deflateBound(&zs_, static_cast<uLong>(in.size())) + 64;
    if (out.size() < bound) out.resize(bound);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t done = 0;
    for (;;) {
      if (done == out.size()) out.resize(out.size() * 2);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + done);
      zs_.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - done, UINT_MAX));
      const uInt before = zs_.avail_out;
      const int rc = deflate(&zs_, flush);
      done += before - zs_.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
      // A sync flush is complete when it left room in the output.
      if (!last && zs_.avail_in == 0 && zs_.avail_out > 0) break;
    }
    return std::string(out.data(), done);
  }

 private:
  std::string scratch_;
  z_stream zs_{};
  std::optional<int> level_;
};

// One piece of an entry's content until compressed, then its DEFLATE bytes.
struct Piece {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool ready = false;
  bool failed = false;
  bool last = false;
  int level = 6;
  std::string dictionary;
  std::string input;
  std::string data;
  uint64_t size = 0;
  uint32_t crc = 0;

  void compress(Deflater& deflater) {
    const uint32_t crc_value = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
    auto out = deflater.compress(input, dictionary, level, last);
    std::string().swap(input);
    std::string().swap(dictionary);
    std::lock_guard lock(mutex);
    crc = crc_value;
    if (out) {
      data = std::move(*out);
    } else {
      failed = true;
    }
    ready = true;
    done_cv.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex);
    done_cv.wait(lock, [&] { return ready; });
  }
};

// Worker threads that compress queued batches of entries.
class CompressPool {
 public:
  using Batch = std::vector<std::shared_ptr<Piece>>;

  explicit CompressPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  CompressPool(const CompressPool&) = delete;
  CompressPool& operator=(const CompressPool&) = delete;
  ~CompressPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (auto& w : workers_) w.join();
  }

  /// Queues an entry, handed to a worker with the batch it completes.
  void submit(std::shared_ptr<Piece> entry) {
    pending_bytes_ += entry->size;
    pending_.push_back(std::move(entry));
    if (pending_bytes_ >= kBatchBytes || pending_.size() >= kBatchEntries) flush();
  }

  /// Hands the entries not yet handed over to a worker.
  void flush() {
    if (pending_.empty()) return;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(pending_));
    }
    pending_ = Batch();
    pending_bytes_ = 0;
    work_cv_.notify_one();
  }

 private:
  void run() {
    Deflater deflater;
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      for (auto& entry : batch) entry->compress(deflater);
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::deque<Batch> queue_;
  bool stop_ = false;
  // Only the writer's thread touches the batch being gathered.
  Batch pending_;
  uint64_t pending_bytes_ = 0;
};

// The archive as it grows, in chunks of up to 64 MiB: one growing string
// would copy the whole archive each time its capacity doubles, holding it
// twice for a moment. The chunks are joined once, at the end, each freed
// as soon as it is copied.
class ArchiveBuffer {
 public:
  [[nodiscard]] uint64_t size() const { return size_; }

  void append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
        const size_t capacity =
            chunks_.empty() ? kFirstChunk : std::min(chunks_.back().capacity() * 2, kLargestChunk);
        starts_.push_back(size_);
        chunks_.emplace_back().reserve(capacity);
      }
      std::string& last = chunks_.back();
      const size_t n = std::min(bytes.size(), last.capacity() - last.size());
      last.append(bytes.data(), n);
      bytes.remove_prefix(n);
      size_ += n;
    }
  }

  /// Overwrites bytes already appended, from `offset` on.
  void patch(uint64_t offset, std::string_view bytes) {
    auto chunk = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
    for (char c : bytes) {
      while (offset - starts_[chunk] >= chunks_[chunk].size()) ++chunk;
      chunks_[chunk][offset - starts_[chunk]] = c;
      ++offset;
    }
  }

  std::string take() && {
    std::string out;
    out.reserve(size_);
    for (std::string& chunk : chunks_) {
      out += chunk;
      std::string().swap(chunk);
    }
    return out;
  }

 private:
  std::vector<std::string> chunks_;
  std::vector<uint64_t> starts_;
  uint64_t size_ = 0;
};

// What the central directory says of an entry besides its local header.
struct CentralRecord {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = kStored;
  ZipDateTime modified;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint32_t unix_mode = 0;
  uint64_t offset = 0;
  // The local header has room for zip64 sizes; so has the central record.
  bool zip64_sizes = false;
};

// An entry added and not yet written whole: its record, less what
// compression tells, and its pieces not yet written.
struct PendingEntry {
  CentralRecord record;
  std::deque<std::shared_ptr<Piece>> pieces;
  // The last piece is among the pieces added.
  bool complete = false;
  bool started = false;
};

void put_header_fields(std::string& out, const CentralRecord& r, bool zip64, uint16_t extra) {
  put16(out, zip64 ? 45 : r.method == kDeflated ? 20 : 10);  // version needed to extract
  put16(out, r.flags);
  put16(out, r.method);
  put16(out, r.modified.time);
  put16(out, r.modified.date);
  put32(out, r.crc);
  put32(out, r.zip64_sizes ? kEscaped32 : static_cast<uint32_t>(r.compressed));
  put32(out, r.zip64_sizes ? kEscaped32 : static_cast<uint32_t>(r.size));
  put16(out, static_cast<uint16_t>(r.name.size()));
  put16(out, extra);
}

}  // namespace

ZipDateTime ZipDateTime::from_fields(int year, int month, int day, int hour, int minute,
                                     int second) {
  if (year < 1980 || year > 2107) return ZipDateTime{};
  return ZipDateTime{static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day),
                     static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

ZipDateTime ZipDateTime::from_utc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  if (gmtime_r(&seconds, &tm) == nullptr) return ZipDateTime{};
  return from_fields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

struct ZipWriter::State {
  ArchiveBuffer out;
  // The central directory's records, in order.
  std::vector<CentralRecord> central;
  std::unordered_set<std::string> names;
  std::deque<PendingEntry> pending;
  uint64_t pending_bytes = 0;
  uint64_t max_pending = kMaxPendingBytes;
  uint64_t zip64_threshold = kZip64Threshold;
  Deflater deflater;
  std::unique_ptr<CompressPool> pool;
  // An entry was left half written: the archive cannot be completed.
  bool broken = false;

  ~State() { pool.reset(); }

  std::expected<void, ZipError> check_name(std::string_view name) const {
    if (broken)
      return std::unexpected(
          ZipError::invalid_archive("Archive left incomplete by an earlier error"));
    if (name.find('\0') != std::string_view::npos || name.size() > 0xFFFF)
      return std::unexpected(ZipError::invalid_archive("Invalid name"));
    if (names.contains(std::string(name)))
      return std::unexpected(ZipError::invalid_archive("Duplicate filename"));
    return {};
  }

  void start(std::string_view name, const ZipEntryOptions& options, uint16_t method,
             bool zip64_sizes) {
    CentralRecord record;
    record.name = std::string(name);
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    record.flags = ascii ? 0 : kUtf8NameFlag;
    record.method = method;
    record.modified = options.modified;
    record.unix_mode = options.unix_mode;
    record.zip64_sizes = zip64_sizes;
    names.insert(record.name);
    pending.push_back(PendingEntry{std::move(record), {}, method == kStored, false});
  }

  // Adds a piece to the last entry: compressed here without workers, else
  // queued for them.
  void add_piece(std::shared_ptr<Piece> piece) {
    pending_bytes += piece->size;
    PendingEntry& entry = pending.back();
    entry.complete = piece->last;
    if (pool) {
      pool->submit(piece);
    } else {
      piece->compress(deflater);
    }
    entry.pieces.push_back(std::move(piece));
  }

  // Writes what is ready at the front, waiting for it while more than
  // `keep_bytes` of content is pending, or with `all` until none is left.
  std::expected<void, ZipError> write_ready(uint64_t keep_bytes, bool all = false) {
    while (!pending.empty()) {
      PendingEntry& entry = pending.front();
      if (!entry.started) {
        write_local_header(entry.record);
        entry.started = true;
      }
      while (!entry.pieces.empty()) {
        Piece& piece = *entry.pieces.front();
        if (all || pending_bytes > keep_bytes) {
          if (pool) pool->flush();
          piece.wait();
        } else {
          std::lock_guard lock(piece.mutex);
          if (!piece.ready) return {};
        }
        if (piece.failed) {
          broken = true;
          return std::unexpected(ZipError::invalid_archive("Compressed data is invalid"));
        }
        CentralRecord& r = entry.record;
        r.crc = static_cast<uint32_t>(
            crc32_combine(r.crc, piece.crc, static_cast<z_off_t>(piece.size)));
        r.size += piece.size;
        r.compressed += piece.data.size();
        out.append(piece.data);
        pending_bytes -= piece.size;
        entry.pieces.pop_front();
      }
      if (!entry.complete) return {};
      if (auto done = complete_entry(entry.record); !done) return done;
      pending.pop_front();
    }
    return {};
  }

  void write_local_header(CentralRecord& r) {
    r.offset = out.size();
    std::string header;
    put32(header, 0x04034b50);
    put_header_fields(header, r, r.zip64_sizes, r.zip64_sizes ? 20 : 0);
    header += r.name;
    if (r.zip64_sizes) {
      put16(header, kZip64ExtraId);
      put16(header, 16);
      put64(header, 0);
      put64(header, 0);
    }
    out.append(header);
  }

  // Completes the local header with the CRC and the sizes.
  std::expected<void, ZipError> complete_entry(CentralRecord& r) {
    std::string crc;
    put32(crc, r.crc);
    out.patch(r.offset + 14, crc);
    if (r.zip64_sizes) {
      std::string sizes;
      put64(sizes, r.size);
      put64(sizes, r.compressed);
      out.patch(r.offset + 30 + r.name.size() + 4, sizes);
    } else {
      if (r.size >= zip64_threshold || r.compressed >= zip64_threshold) {
        broken = true;
        return std::unexpected(ZipError::io(grew_past_header()));
      }
      std::string sizes;
      put32(sizes, static_cast<uint32_t>(r.compressed));
      put32(sizes, static_cast<uint32_t>(r.size));
      out.patch(r.offset + 18, sizes);
    }
    central.push_back(std::move(r));
    return {};
  }

  void write_central_directory() {
    const uint64_t start = out.size();
    std::string record;
    for (const CentralRecord& r : central) {
      record.clear();
      const bool far = r.offset >= zip64_threshold;
      std::string extra;
      if (r.zip64_sizes || far) {
        put16(extra, kZip64ExtraId);
        put16(extra, static_cast<uint16_t>((r.zip64_sizes ? 16 : 0) + (far ? 8 : 0)));
        if (r.zip64_sizes) {
          put64(extra, r.size);
          put64(extra, r.compressed);
        }
        if (far) put64(extra, r.offset);
      }
      put32(record, 0x02014b50);
      put16(record, kMadeBy);
      put_header_fields(record, r, !extra.empty(), static_cast<uint16_t>(extra.size()));
      put16(record, 0);  // comment length
      put16(record, 0);  // disk number
      put16(record, 0);  // internal attributes
      put32(record, r.unix_mode << 16);
      put32(record, far ? kEscaped32 : static_cast<uint32_t>(r.offset));
      record += r.name;
      record += extra;
      out.append(record);
    }
    const uint64_t size = out.size() - start;
    const uint64_t count = central.size();
    const bool zip64 = count >= 0xFFFF || start >= zip64_threshold || size >= zip64_threshold;
    std::string end;
    if (zip64) {
      const uint64_t zip64_end = out.size();
      put32(end, 0x06064b50);
      put64(end, 44);
      put16(end, kMadeBy);
      put16(end, 45);
      put32(end, 0);
      put32(end, 0);
      put64(end, count);
      put64(end, count);
      put64(end, size);
      put64(end, start);
      put32(end, 0x07064b50);
      put32(end, 0);
      put64(end, zip64_end);
      put32(end, 1);
    }
    const auto short_count = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, short_count);
    put16(end, short_count);
    put32(end, size >= zip64_threshold ? kEscaped32 : static_cast<uint32_t>(size));
    put32(end, start >= zip64_threshold ? kEscaped32 : static_cast<uint32_t>(start));
    put16(end, 0);  // comment length
    out.append(end);
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, ZipError> ZipWriter::create(unsigned threads, uint64_t zip64_threshold) {
  auto state = std::make_unique<State>();
  state->zip64_threshold = zip64_threshold;
  if (threads > 1) {
    state->pool = std::make_unique<CompressPool>(threads);
    state->max_pending = std::max<uint64_t>(kMaxPendingBytes, uint64_t{threads + 1} * kPiece);
  }
  return ZipWriter(std::move(state));
}

std::expected<void, ZipError> ZipWriter::add_directory(std::string_view name,
                                                       const ZipEntryOptions& options) {
  if (auto ok = state_->check_name(name); !ok) return ok;
  state_->start(name, options, kStored, false);
  return state_->write_ready(state_->max_pending);
}

std::expected<void, ZipAddError> ZipWriter::add_file(std::string_view name, std::string content,
                                                     const ZipEntryOptions& options) {
  MemoryReader reader(content);
  return add_file(name, reader, content.size(), options);
}

namespace {

// Fills `piece` from `content` up to `kPiece` bytes; true when the content
// ended. The buffer starts at what `expected` bytes more need, so a small
// file costs no more than its size, and grows when the content goes on.
std::expected<bool, IoError> fill_piece(ByteReader& content, std::string& piece,
                                        uint64_t expected) {
  piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, expected + 1)));
  size_t filled = 0;
  for (;;) {
    if (filled == piece.size()) {
      if (filled == kPiece) break;
      piece.resize(std::min(kPiece, filled * 2));
    }
    auto n = content.read(std::span(piece.data() + filled, piece.size() - filled));
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) {
      piece.resize(filled);
      return true;
    }
    filled += *n;
  }
  return false;
}

}  // namespace

std::expected<void, ZipAddError> ZipWriter::add_file(std::string_view name, ByteReader& content,
                                                     uint64_t expected_size,
                                                     const ZipEntryOptions& options) {
  State& s = *state_;
  if (auto ok = s.check_name(name); !ok) return std::unexpected(ZipAddError(ok.error()));
  const bool zip64_sizes = compressed_bound(expected_size) >= s.zip64_threshold;
  // Nothing is written for the entry before its first piece is read, so a
  // file that cannot be read at all leaves the archive as it was.
  std::string current;
  auto ended = fill_piece(content, current, expected_size);
  uint64_t read = current.size();
  if (!ended) return std::unexpected(ZipAddError(ZipReadError{std::move(ended.error())}));
  s.start(name, options, kDeflated, zip64_sizes);
  std::string dictionary;
  for (;;) {
    // A piece is the last when the content ended in it, or nothing follows it.
    std::string next;
    bool next_ended = true;
    if (!*ended) {
      auto filled = fill_piece(content, next, expected_size - std::min(read, expected_size));
      if (!filled) {
        s.broken = true;
        return std::unexpected(ZipAddError(ZipReadError{std::move(filled.error())}));
      }
      next_ended = *filled;
    }
    const bool last = *ended || next.empty();
    auto piece = std::make_shared<Piece>();
    piece->level = options.level;
    piece->last = last;
    piece->size = current.size();
    piece->dictionary = std::move(dictionary);
    if (!last) {
      dictionary = current.substr(current.size() - std::min(current.size(), kDictionary));
    }
    piece->input = std::move(current);
    s.add_piece(std::move(piece));
    // A file that may have outgrown a header without zip64 sizes is written
    // whole before this call returns: on workers its last piece could
    // otherwise be written, and the fault found, in a later file's call.
    const bool may_outgrow = !zip64_sizes && compressed_bound(read) >= s.zip64_threshold;
    if (auto written = s.write_ready(s.max_pending, last && may_outgrow); !written) {
      s.broken = true;
      // An entry that outgrew its header is this file's fault, not the archive's.
      if (const IoError* io = written.error().io_error()) return std::unexpected(ZipAddError(*io));
      return std::unexpected(ZipAddError(std::move(written.error())));
    }
    if (last) return {};
    read += next.size();
    current = std::move(next);
    ended = next_ended;
  }
}

std::expected<std::string, ZipError> ZipWriter::finish() && {
  State& s = *state_;
  if (s.broken)
    return std::unexpected(
        ZipError::invalid_archive("Archive left incomplete by an earlier error"));
  if (auto written = s.write_ready(0, true); !written)
    return std::unexpected(std::move(written.error()));
  s.write_central_directory();
  return std::move(s.out).take();
}

std::expected<void, FrameworkError> add_file_from_disk(ZipWriter& writer,
                                                       const std::filesystem::path& path,
                                                       std::string_view name,
                                                       const ZipEntryOptions& options) {
  auto file = InputFile::open(path);
  if (!file)
    return std::unexpected(
        FrameworkError::file_error(FileError::file_open(path, std::move(file.error()))));
  auto metadata = file->metadata();
  const uint64_t expected = metadata ? metadata->size : 0;
  auto added = writer.add_file(name, *file, expected, options);
  if (added) return {};
  if (auto* read = std::get_if<ZipReadError>(&added.error()))
    return std::unexpected(
        FrameworkError::file_error(FileError::file_read(path, std::move(read->error))));
  if (auto* io = std::get_if<IoError>(&added.error()))
    return std::unexpected(FrameworkError::zip_write(path, std::move(*io)));
  return std::unexpected(
      FrameworkError::zip_error(box_error(std::get<ZipError>(std::move(added.error())))));
}

}  // namespace velk
