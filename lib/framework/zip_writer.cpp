// The zip writer is libzip, fed with entries that we compress ourselves
// (raw DEFLATE through zlib): libzip copies precompressed data as it stands,
// which lets file entries be compressed on worker threads while the archive
// stays the one a single thread writes. libzip writes nothing for an archive
// without entries, so that case is written here.
#include "framework/zip_writer.h"
#include "util/file_util.h"
#include "util/file_metadata.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/zip_api.h"

namespace velk {

namespace {

const detail::ZipApi& lz() { return detail::loaded_zip_api(); }

// Sizes from here on need zip64, which this writer does not write.
constexpr uint64_t kZip64Limit = 0xFFFFFFFF;
// Files this close to the limit are compressed at once, so that a compressed
// size past the limit is seen before the entry is added.
constexpr uint64_t kInlineMargin = 8 * 1024 * 1024;
// Uncompressed bytes waiting for a worker, at most.
constexpr uint64_t kMaxQueuedBytes = 16 * 1024 * 1024;
// Small files go to the workers in batches of about this many bytes or
// entries: one hand-over per file costs more than compressing a small one,
// and with many workers the hand-overs contend on the queue.
constexpr uint64_t kBatchBytes = 256 * 1024;
constexpr size_t kBatchEntries = 64;

IoError too_large() {
  return IoError::custom(IoErrorKind::Other,
                         "file of 4 GiB or more cannot be stored without zip64");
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

// One file entry's data: its content until compressed, then the DEFLATE bytes.
struct Compressed {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool ready = false;
  bool failed = false;
  int level = 6;
  std::string input;
  std::string data;
  uint64_t size = 0;
  uint64_t compressed_size = 0;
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
      compressed_size = data.size();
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

// Worker threads that compress queued entries, holding at most
// kMaxQueuedBytes of content that waits for them.
class CompressPool {
 public:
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

  using Batch = std::vector<std::shared_ptr<Compressed>>;

  /// Queues an entry, handed to a worker with the batch it completes.
  void submit(std::shared_ptr<Compressed> entry) {
    pending_bytes_ += entry->size;
    pending_.push_back(std::move(entry));
    if (pending_bytes_ >= kBatchBytes || pending_.size() >= kBatchEntries) flush();
  }

  /// Hands the entries not yet handed over to a worker.
  void flush() {
    if (pending_.empty()) return;
    std::unique_lock lock(mutex_);
    space_cv_.wait(lock, [&] {
      return queued_bytes_ == 0 || queued_bytes_ + pending_bytes_ <= kMaxQueuedBytes;
    });
    queued_bytes_ += pending_bytes_;
    queue_.push_back(std::move(pending_));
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
      uint64_t size = 0;
      for (auto& entry : batch) {
        size += entry->size;
        entry->compress(deflater);
      }
      {
        std::lock_guard lock(mutex_);
        queued_bytes_ -= size;
      }
      space_cv_.notify_all();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable space_cv_;
  std::deque<Batch> queue_;
  uint64_t queued_bytes_ = 0;
  bool stop_ = false;
  // Only the writer's thread touches the batch being gathered.
  Batch pending_;
  uint64_t pending_bytes_ = 0;
};

// libzip source of one precompressed entry. Its stat tells libzip the data
// is DEFLATE with a known size and CRC, so libzip copies it unchanged.
struct SourceContext {
  std::shared_ptr<Compressed> entry;
  uint64_t position = 0;
  bool copied = false;
  zip_error_t error;
};

zip_int64_t source_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* ctx = static_cast<SourceContext*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      ctx->entry->wait();
      if (ctx->entry->failed) {
        lz().zip_error_set(&ctx->error, ZIP_ER_ZLIB, 0);
        return -1;
      }
      // The data is let go once copied (below); libzip reads an entry once.
      if (ctx->copied) {
        lz().zip_error_set(&ctx->error, ZIP_ER_INTERNAL, 0);
        return -1;
      }
      ctx->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::string& bytes = ctx->entry->data;
      const uint64_t n = std::min<uint64_t>(len, bytes.size() - ctx->position);
      std::memcpy(data, bytes.data() + ctx->position, static_cast<size_t>(n));
      ctx->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      // Copied into the archive: holding it until the end would keep the
      // archive in memory twice while it is written.
      if (ctx->position == ctx->entry->compressed_size) {
        ctx->copied = true;
        std::string().swap(ctx->entry->data);
      }
      return 0;
    case ZIP_SOURCE_STAT: {
      // libzip's ZIP_SOURCE_GET_ARGS, through the loaded functions.
      if (len < sizeof(zip_stat_t)) {
        lz().zip_error_set(&ctx->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      ctx->entry->wait();
      lz().zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                  ZIP_STAT_ENCRYPTION_METHOD;
      st->size = ctx->entry->size;
      st->comp_size = ctx->entry->compressed_size;
      st->crc = ctx->entry->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return lz().zip_error_to_data(&ctx->error, data, len);
    case ZIP_SOURCE_FREE:
      lz().zip_error_fini(&ctx->error);
      delete ctx;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return lz().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                 ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                 -1);
    default:
      lz().zip_error_set(&ctx->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// An archive without entries: just the end-of-central-directory record.
std::string empty_archive() {
  std::string out(22, '\0');
  std::memcpy(out.data(), "PK\x05\x06", 4);
  return out;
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
  zip_source_t* out = nullptr;
  zip_t* archive = nullptr;
  uint64_t entries = 0;
  Deflater deflater;
  std::unique_ptr<CompressPool> pool;

  ~State() {
    pool.reset();
    if (archive != nullptr) lz().zip_discard(archive);
    if (out != nullptr) lz().zip_source_free(out);
  }

  ZipError last_error() const { return ZipError::from_libzip(*lz().zip_get_error(archive)); }

  std::expected<void, ZipError> add(std::string_view name, zip_source_t* source,
                                    const ZipEntryOptions& options, bool stored) {
    const std::string text(name);
    const zip_int64_t index = lz().zip_file_add(archive, text.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      lz().zip_source_free(source);
      return std::unexpected(last_error());
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if ((stored && lz().zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0) ||
        lz().zip_file_set_dostime(archive, i, options.modified.time, options.modified.date, 0) !=
            0 ||
        lz().zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                              options.unix_mode << 16) != 0) {
      ZipError e = last_error();
      // A half-made entry would otherwise still be written (and a queued
      // one waited for) at the end.
      lz().zip_delete(archive, i);
      return std::unexpected(std::move(e));
    }
    ++entries;
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, ZipError> ZipWriter::create(unsigned threads) {
  if (const auto& api = detail::zip_api(); !api)
    return std::unexpected(ZipError::io(IoError::custom(IoErrorKind::Other, api.error())));
  auto state = std::make_unique<State>();
  zip_error_t error;
  lz().zip_error_init(&error);
  state->out = lz().zip_source_buffer_create(nullptr, 0, 0, &error);
  if (state->out == nullptr) {
    ZipError e = ZipError::from_libzip(error);
    lz().zip_error_fini(&error);
    return std::unexpected(std::move(e));
  }
  state->archive = lz().zip_open_from_source(state->out, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (state->archive == nullptr) {
    ZipError e = ZipError::from_libzip(error);
    lz().zip_error_fini(&error);
    return std::unexpected(std::move(e));
  }
  lz().zip_error_fini(&error);
  // The archive now owns the buffer; keep it past zip_close, which is where
  // the finished archive is read from.
  lz().zip_source_keep(state->out);
  if (threads > 1) state->pool = std::make_unique<CompressPool>(threads);
  return ZipWriter(std::move(state));
}

std::expected<void, ZipError> ZipWriter::add_directory(std::string_view name,
                                                       const ZipEntryOptions& options) {
  if (name.find('\0') != std::string_view::npos)
    return std::unexpected(ZipError::invalid_archive("Invalid name"));
  zip_source_t* source = lz().zip_source_buffer(state_->archive, nullptr, 0, 0);
  if (source == nullptr) return std::unexpected(state_->last_error());
  return state_->add(name, source, options, true);
}

std::expected<void, ZipAddError> ZipWriter::add_file(std::string_view name, std::string content,
                                                     const ZipEntryOptions& options) {
  if (name.find('\0') != std::string_view::npos) {
    return std::unexpected(ZipAddError(ZipError::invalid_archive("Invalid name")));
  }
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

  auto* context = new SourceContext{entry, 0, false, {}};
  lz().zip_error_init(&context->error);
  zip_source_t* source = lz().zip_source_function(state_->archive, source_callback, context);
  if (source == nullptr) {
    lz().zip_error_fini(&context->error);
    delete context;
    return std::unexpected(ZipAddError(state_->last_error()));
  }
  if (auto added = state_->add(name, source, options, false); !added) {
    return std::unexpected(ZipAddError(std::move(added.error())));
  }
  if (queued) state_->pool->submit(std::move(entry));
  return {};
}

std::expected<std::string, ZipError> ZipWriter::finish() && {
  State& s = *state_;
  if (s.entries == 0) return empty_archive();
  if (s.pool) s.pool->flush();
  const int closed = lz().zip_close(s.archive);
  if (closed != 0) return std::unexpected(s.last_error());
  s.archive = nullptr;
  s.pool.reset();

  zip_source_t* out = s.out;
  if (lz().zip_source_open(out) != 0)
    return std::unexpected(ZipError::from_libzip(*lz().zip_source_error(out)));
  zip_stat_t st;
  lz().zip_stat_init(&st);
  if (lz().zip_source_stat(out, &st) != 0) {
    lz().zip_source_close(out);
    return std::unexpected(ZipError::from_libzip(*lz().zip_source_error(out)));
  }
  std::string bytes(static_cast<size_t>(st.size), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const zip_int64_t n = lz().zip_source_read(out, bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) {
      lz().zip_source_close(out);
      return std::unexpected(
          n < 0 ? ZipError::from_libzip(*lz().zip_source_error(out))
                : ZipError::io(IoError::custom(IoErrorKind::UnexpectedEof, "archive ends early")));
    }
    filled += static_cast<size_t>(n);
  }
  lz().zip_source_close(out);
  return bytes;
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
