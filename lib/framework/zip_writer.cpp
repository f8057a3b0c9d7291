// Zip archives are written here rather than by libzip: libzip writes
// nothing before the archive is closed, so it holds every entry's data until
// then and the finished archive in a buffer of its own beside it, about three
// times the archive in all. Here each entry goes into the archive as soon as
// it is compressed, in the order added; only its central-directory record is
// kept for the end. File entries may be compressed on worker threads; the
// archive is byte for byte the one a single thread writes.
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

#include "util/file_metadata.h"
#include "util/file_util.h"

namespace velk {

namespace {

// Sizes and offsets from here on need zip64, which this writer does not write.
constexpr uint64_t kZip64Limit = 0xFFFFFFFF;
// Files this close to the limit are compressed at once, so that a compressed
// size past the limit is seen before the entry is added.
constexpr uint64_t kInlineMargin = 8 * 1024 * 1024;
// Content of entries added but not yet in the archive, at most: the writer
// waits for the oldest before it adds more.
constexpr uint64_t kMaxPendingBytes = 4 * 1024 * 1024;
// Small files go to the workers in batches of about this many bytes or
// entries: one hand-over per file costs more than compressing a small one,
// and with many workers the hand-overs contend on the queue.
constexpr uint64_t kBatchBytes = 256 * 1024;
constexpr size_t kBatchEntries = 64;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Made by a unix archiver (3) of zip version 6.3.
constexpr uint16_t kMadeBy = 3 << 8 | 63;
constexpr uint16_t kUtf8NameFlag = 1 << 11;

IoError too_large() {
  return IoError::custom(IoErrorKind::Other,
                         "file of 4 GiB or more cannot be stored without zip64");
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

  std::optional<std::string> compress(std::string_view in, int level) {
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
    // Compressed into a buffer kept from entry to entry and copied out at its
    // exact size: every entry's data is held until the archive is written,
    // and a buffer sized for the worst case would hold about the input.
    std::string& out = scratch_;
    out.resize(static_cast<size_t>(deflateBound(&zs_, static_cast<uLong>(in.size()))));
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    size_t done = 0;
    for (;;) {
      if (done == out.size()) out.resize(out.size() * 2 + 64);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + done);
      zs_.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - done, UINT_MAX));
      const uInt before = zs_.avail_out;
      const int rc = deflate(&zs_, Z_FINISH);
      done += before - zs_.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    }
    return std::string(out.data(), done);
  }

 private:
  std::string scratch_;
  z_stream zs_{};
  std::optional<int> level_;
};

// One entry's data: a file's content until compressed, then its DEFLATE
// bytes; a directory's is empty and ready at once.
struct Compressed {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool ready = false;
  bool failed = false;
  int level = 6;
  std::string input;
  std::string data;
  uint64_t size = 0;
  uint32_t crc = 0;

  void compress(Deflater& deflater) {
    const uint32_t crc_value = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
    auto out = deflater.compress(input, level);
    std::string().swap(input);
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
  using Batch = std::vector<std::shared_ptr<Compressed>>;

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
  void submit(std::shared_ptr<Compressed> entry) {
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

// What the central directory says of an entry besides its local header.
struct CentralRecord {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = kStored;
  ZipDateTime modified;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;
  uint32_t unix_mode = 0;
  uint32_t offset = 0;
};

// An entry added and not yet written: its record, less what compression
// tells, and its data.
struct PendingEntry {
  CentralRecord record;
  std::shared_ptr<Compressed> data;
};

void put_header_fields(std::string& out, const CentralRecord& r) {
  put16(out, r.method == kDeflated ? 20 : 10);  // version needed to extract
  put16(out, r.flags);
  put16(out, r.method);
  put16(out, r.modified.time);
  put16(out, r.modified.date);
  put32(out, r.crc);
  put32(out, r.compressed);
  put32(out, r.size);
  put16(out, static_cast<uint16_t>(r.name.size()));
  put16(out, 0);  // extra field length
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
  std::string out;
  // The central directory's records, in order.
  std::vector<CentralRecord> central;
  std::unordered_set<std::string> names;
  std::deque<PendingEntry> pending;
  uint64_t pending_bytes = 0;
  Deflater deflater;
  std::unique_ptr<CompressPool> pool;

  ~State() { pool.reset(); }

  std::expected<void, ZipError> check_name(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos || name.size() > 0xFFFF)
      return std::unexpected(ZipError::invalid_archive("Invalid name"));
    if (names.contains(std::string(name)))
      return std::unexpected(ZipError::invalid_archive("Duplicate filename"));
    return {};
  }

  void add(std::string_view name, const ZipEntryOptions& options, uint16_t method,
           std::shared_ptr<Compressed> data) {
    CentralRecord record;
    record.name = std::string(name);
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    record.flags = ascii ? 0 : kUtf8NameFlag;
    record.method = method;
    record.modified = options.modified;
    record.unix_mode = options.unix_mode;
    names.insert(record.name);
    pending_bytes += data->size;
    pending.push_back(PendingEntry{std::move(record), std::move(data)});
  }

  // Writes the entries at the front whose data is ready, waiting for them
  // while more than `keep_bytes` of content is pending, or with `all` until
  // none is left.
  std::expected<void, ZipError> write_ready(uint64_t keep_bytes, bool all = false) {
    while (!pending.empty()) {
      PendingEntry& front = pending.front();
      if (all || pending_bytes > keep_bytes) {
        if (pool) pool->flush();
        front.data->wait();
      } else {
        std::lock_guard lock(front.data->mutex);
        if (!front.data->ready) return {};
      }
      if (auto written = write_entry(front); !written) return written;
      pending_bytes -= front.data->size;
      pending.pop_front();
    }
    return {};
  }

  std::expected<void, ZipError> write_entry(PendingEntry& entry) {
    Compressed& data = *entry.data;
    if (data.failed)
      return std::unexpected(ZipError::invalid_archive("Compressed data is invalid"));
    if (out.size() >= kZip64Limit || data.data.size() >= kZip64Limit)
      return std::unexpected(ZipError::io(too_large()));
    CentralRecord& r = entry.record;
    r.crc = data.crc;
    r.compressed = static_cast<uint32_t>(data.data.size());
    r.size = static_cast<uint32_t>(data.size);
    r.offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034b50);
    put_header_fields(out, r);
    out += r.name;
    out += data.data;
    std::string().swap(data.data);
    central.push_back(std::move(r));
    return {};
  }

  std::expected<void, ZipError> write_central_directory() {
    const uint64_t start = out.size();
    for (const CentralRecord& r : central) {
      put32(out, 0x02014b50);
      put16(out, kMadeBy);
      put_header_fields(out, r);
      put16(out, 0);  // comment length
      put16(out, 0);  // disk number
      put16(out, 0);  // internal attributes
      put32(out, r.unix_mode << 16);
      put32(out, r.offset);
      out += r.name;
    }
    const uint64_t size = out.size() - start;
    if (start >= kZip64Limit || size >= kZip64Limit)
      return std::unexpected(ZipError::io(too_large()));
    const uint64_t count = central.size();
    if (count > 0xFFFF) {
      // Only the count needs the zip64 end records; every entry fits without.
      const uint64_t zip64_end = out.size();
      put32(out, 0x06064b50);
      put64(out, 44);
      put16(out, kMadeBy);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, count);
      put64(out, count);
      put64(out, size);
      put64(out, start);
      put32(out, 0x07064b50);
      put32(out, 0);
      put64(out, zip64_end);
      put32(out, 1);
    }
    const auto short_count = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, short_count);
    put16(out, short_count);
    put32(out, static_cast<uint32_t>(size));
    put32(out, static_cast<uint32_t>(start));
    put16(out, 0);  // comment length
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, ZipError> ZipWriter::create(unsigned threads) {
  auto state = std::make_unique<State>();
  if (threads > 1) state->pool = std::make_unique<CompressPool>(threads);
  return ZipWriter(std::move(state));
}

std::expected<void, ZipError> ZipWriter::add_directory(std::string_view name,
                                                       const ZipEntryOptions& options) {
  if (auto ok = state_->check_name(name); !ok) return ok;
  auto data = std::make_shared<Compressed>();
  data->ready = true;
  state_->add(name, options, kStored, std::move(data));
  return state_->write_ready(kMaxPendingBytes);
}

std::expected<void, ZipAddError> ZipWriter::add_file(std::string_view name, std::string content,
                                                     const ZipEntryOptions& options) {
  if (auto ok = state_->check_name(name); !ok) return std::unexpected(ZipAddError(ok.error()));
  if (content.size() >= kZip64Limit) return std::unexpected(ZipAddError(too_large()));
  auto entry = std::make_shared<Compressed>();
  entry->size = content.size();
  entry->level = options.level;
  entry->input = std::move(content);
  const bool queued = state_->pool && entry->size < kZip64Limit - kInlineMargin;
  if (!queued) {
    entry->compress(state_->deflater);
    if (entry->failed)
      return std::unexpected(ZipAddError(ZipError::invalid_archive("Compressed data is invalid")));
    if (entry->data.size() >= kZip64Limit) return std::unexpected(ZipAddError(too_large()));
  }
  if (queued) state_->pool->submit(entry);
  state_->add(name, options, kDeflated, std::move(entry));
  auto written = state_->write_ready(kMaxPendingBytes);
  if (!written) return std::unexpected(ZipAddError(std::move(written.error())));
  return {};
}

std::expected<std::string, ZipError> ZipWriter::finish() && {
  State& s = *state_;
  if (auto written = s.write_ready(0, true); !written)
    return std::unexpected(std::move(written.error()));
  if (auto written = s.write_central_directory(); !written)
    return std::unexpected(std::move(written.error()));
  return std::move(s.out);
}

std::expected<std::string, FrameworkError> read_file_for_zip(const std::filesystem::path& path) {
  if (auto m = file_metadata(path, FollowLinks::Yes); m && m->size >= kZip64Limit) {
    return std::unexpected(FrameworkError::zip_write(path, too_large()));
  }
  auto content = read_file(path);
  if (!content) return std::unexpected(FrameworkError::file_error(std::move(content.error())));
  return std::move(*content);
}

}  // namespace velk
