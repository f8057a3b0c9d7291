// The zip reader is libzip, with four pieces of our own: zstd entries
// (method 93, which libzip 1.7 cannot inflate) are read raw and inflated with
// libzstd; every entry is capped at its declared size; stored names are
// scanned for NUL bytes, which libzip silently turns into spaces; and libzip
// is shown one end record, the archive's own, where it would weigh them all.
#include "framework/zip_reader.h"

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/zip_api.h"

namespace velk {

namespace {

const detail::ZipApi& lz() { return detail::loaded_zip_api(); }

constexpr zip_int32_t kMethodZstd = 93;

IoError io_error_of(const zip_error_t& error) {
  ZipError e = ZipError::from_libzip(error);
  if (e.io_error() != nullptr) return *e.io_error();
  return IoError::custom(IoErrorKind::InvalidData, e.message());
}

IoError invalid_data(std::string text) {
  return IoError::custom(IoErrorKind::InvalidData, std::move(text));
}

uint16_t le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t le32(std::string_view b, size_t at) {
  return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}
uint64_t le64(std::string_view b, size_t at) {
  return le32(b, at) | static_cast<uint64_t>(le32(b, at + 4)) << 32;
}

}  // namespace

namespace detail {

namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
// libzip looks this far back for an end record: the longest comment, the
// record and a zip64 locator before it.
constexpr size_t kEndSearch = 0xFFFF + kEndRecord + kZip64Locator;
constexpr size_t kDirectoryRecord = 46;
constexpr uint32_t kEscaped32 = 0xFFFFFFFF;
constexpr uint16_t kMethodAes = 99;

// The directory the end record at `eocd` itself claims, unless libzip gives
// the record up before it looks any further (another disk, or two different
// counts).
std::optional<CentralDirectoryRef> plain_claim(std::string_view b, size_t eocd) {
  if (le32(b, eocd + 4) != 0 || le16(b, eocd + 8) != le16(b, eocd + 10)) return std::nullopt;
  return CentralDirectoryRef{le32(b, eocd + 16), le16(b, eocd + 10)};
}

// The directory of the zip64 end record that a locator before the end record
// at `eocd` names, when there is one.
std::optional<CentralDirectoryRef> zip64_claim(std::string_view b, size_t eocd) {
  if (eocd < kZip64Locator || le32(b, eocd - kZip64Locator) != 0x07064b50) return std::nullopt;
  const uint64_t z64 = le64(b, eocd - kZip64Locator + 8);
  if (z64 > b.size() || b.size() - z64 < 56 || le32(b, z64) != 0x06064b50) return std::nullopt;
  return CentralDirectoryRef{le64(b, z64 + 48), le64(b, z64 + 32)};
}

// What the directory record at `at` says of its entry, as libzip shows it:
// sizes from the zip64 field when escaped, and an AES-encrypted entry's
// real method from its AES field.
ZipEntryView stored_view(std::string_view b, size_t at) {
  ZipEntryView v{le16(b, at + 10), le32(b, at + 16), le32(b, at + 20), le32(b, at + 24)};
  const std::string_view extra =
      b.substr(at + kDirectoryRecord + le16(b, at + 28), le16(b, at + 30));
  for (size_t e = 0; e + 4 <= extra.size();) {
    const uint16_t id = le16(extra, e);
    const size_t len = le16(extra, e + 2);
    if (extra.size() - e - 4 < len) break;
    if (id == 0x0001) {
      // The zip64 field holds, in this order, the values escaped above.
      size_t field = e + 4;
      for (uint64_t* value : {&v.size, &v.compressed}) {
        if (*value != kEscaped32 || field + 8 > e + 4 + len) continue;
        *value = le64(extra, field);
        field += 8;
      }
    }
    if (id == 0x9901 && len >= 7 && v.method == kMethodAes) v.method = le16(extra, e + 4 + 5);
    e += 4 + len;
  }
  return v;
}

// The names holding a NUL in the directory at `ref`, by index, when it can
// be followed to its last entry and each of its records agrees with
// libzip's view; none otherwise. Stops at the first record that does not.
std::optional<std::unordered_map<uint64_t, std::string>> nul_names_if_agreeing(
    std::string_view b, CentralDirectoryRef ref, std::span<const ZipEntryView> entries) {
  // Every record takes 46 bytes at least: a count past that is a lie.
  if (ref.count != entries.size() || ref.offset > b.size() ||
      ref.count > (b.size() - ref.offset) / kDirectoryRecord)
    return std::nullopt;
  std::unordered_map<uint64_t, std::string> names;
  uint64_t at = ref.offset;
  for (uint64_t i = 0; i < ref.count; ++i) {
    if (b.size() - at < kDirectoryRecord || le32(b, at) != 0x02014b50) return std::nullopt;
    const uint64_t name_len = le16(b, at + 28);
    const uint64_t rest = name_len + le16(b, at + 30) + le16(b, at + 32);
    if (b.size() - at - kDirectoryRecord < rest) return std::nullopt;
    if (stored_view(b, at) != entries[i]) return std::nullopt;
    const std::string_view name = b.substr(at + kDirectoryRecord, name_len);
    if (name.find('\0') != std::string_view::npos) names.emplace(i, name);
    at += kDirectoryRecord + rest;
  }
  return names;
}

}  // namespace

std::optional<size_t> final_end_record(std::string_view b) {
  // The archive's own end record is the one whose comment runs to the end,
  // and it comes before any end record its comment holds. Those of small
  // zips stored near the end have comments that end where the zip does.
  if (b.size() < kEndRecord) return std::nullopt;
  const size_t lowest = b.size() > kEndSearch ? b.size() - kEndSearch : 0;
  std::optional<size_t> last_fitting;
  std::optional<size_t> first_ending;
  for (size_t at = b.size() - kEndRecord + 1; at-- > lowest;) {
    if (le32(b, at) != 0x06054b50) continue;
    const uint64_t comment_end = at + kEndRecord + le16(b, at + 20);
    if (comment_end > b.size()) continue;
    if (!last_fitting) last_fitting = at;
    if (comment_end == b.size()) first_ending = at;
  }
  return first_ending ? first_ending : last_fitting;
}

std::vector<CentralDirectoryRef> central_directories(std::string_view b, size_t end) {
  // libzip follows the zip64 claim when a locator is there and the plain one
  // otherwise; both are taken, as either may be the one it read.
  std::vector<CentralDirectoryRef> found;
  for (const auto& claim : {plain_claim(b, end), zip64_claim(b, end)}) {
    if (claim && std::ranges::find(found, *claim) == found.end()) found.push_back(*claim);
  }
  return found;
}

std::expected<std::unordered_map<uint64_t, std::string>, ZipError> zip_names_with_nul(
    std::string_view b, std::span<const CentralDirectoryRef> directories,
    std::span<const ZipEntryView> entries) {
  // Every directory that agrees with what libzip read counts, and a NUL that
  // any of them shows is taken: a crafted comment can then never hide one.
  std::unordered_map<uint64_t, std::string> found;
  bool agreed = false;
  for (const CentralDirectoryRef& ref : directories) {
    auto names = nul_names_if_agreeing(b, ref, entries);
    if (!names) continue;
    agreed = true;
    found.merge(*names);
  }
  if (!agreed) {
    return std::unexpected(ZipError::invalid_archive("Could not follow the central directory"));
  }
  return found;
}

}  // namespace detail

// ---- entries ----

struct ZipFileReader::Zstd {
  ZSTD_DStream* stream = nullptr;
  std::array<char, 64 * 1024> input{};
  size_t in_pos = 0;
  size_t in_size = 0;
  bool source_done = false;
  // libzstd's hint of what the current frame still needs; 0 between frames.
  size_t frame_pending = 0;
  bool started = false;
  uint32_t expected_crc = 0;

  ~Zstd() {
    if (stream != nullptr) ZSTD_freeDStream(stream);
  }
};

ZipFileReader::ZipFileReader(ZipFileReader&& o) noexcept
    : file_(std::exchange(o.file_, nullptr)),
      zstd_(std::move(o.zstd_)),
      name_(std::move(o.name_)),
      raw_name_with_nul_(std::move(o.raw_name_with_nul_)),
      index_(o.index_),
      size_(o.size_),
      produced_(o.produced_),
      crc_(o.crc_),
      unix_mode_(o.unix_mode_) {}

ZipFileReader& ZipFileReader::operator=(ZipFileReader&& o) noexcept {
  if (this != &o) {
    if (file_ != nullptr) lz().zip_fclose(file_);
    file_ = std::exchange(o.file_, nullptr);
    zstd_ = std::move(o.zstd_);
    name_ = std::move(o.name_);
    raw_name_with_nul_ = std::move(o.raw_name_with_nul_);
    index_ = o.index_;
    size_ = o.size_;
    produced_ = o.produced_;
    crc_ = o.crc_;
    unix_mode_ = o.unix_mode_;
  }
  return *this;
}

ZipFileReader::~ZipFileReader() {
  if (file_ != nullptr) lz().zip_fclose(file_);
}

bool ZipFileReader::is_dir() const {
  return !name_.empty() && (name_.back() == '/' || name_.back() == '\\');
}

bool ZipFileReader::is_symlink() const {
  return unix_mode_ && (*unix_mode_ & 0170000u) == 0120000u;
}

std::expected<size_t, IoError> ZipFileReader::finish_checks() {
  if (produced_ != size_)
    return std::unexpected(invalid_data("entry is shorter than its declared size"));
  if (zstd_ && crc_ != zstd_->expected_crc)
    return std::unexpected(invalid_data("invalid Zip archive: Invalid checksum"));
  return 0;
}

std::expected<size_t, IoError> ZipFileReader::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // Asking for one byte past the declared size is how a longer stream shows.
  const uint64_t room = size_ - produced_ + 1;
  buffer = buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), room)));
  if (zstd_) return read_zstd(buffer);
  const zip_int64_t n = lz().zip_fread(file_, buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(io_error_of(*lz().zip_file_get_error(file_)));
  if (n == 0) return finish_checks();
  produced_ += static_cast<uint64_t>(n);
  if (produced_ > size_)
    return std::unexpected(invalid_data("entry is larger than its declared size"));
  return static_cast<size_t>(n);
}

std::expected<size_t, IoError> ZipFileReader::read_zstd(std::span<char> buffer) {
  Zstd& z = *zstd_;
  ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
  while (out.pos == 0) {
    if (z.in_pos == z.in_size && !z.source_done) {
      const zip_int64_t n = lz().zip_fread(file_, z.input.data(), z.input.size());
      if (n < 0) return std::unexpected(io_error_of(*lz().zip_file_get_error(file_)));
      z.in_pos = 0;
      z.in_size = static_cast<size_t>(n);
      z.source_done = n == 0;
    }
    const bool input_done = z.in_pos == z.in_size && z.source_done;
    // A frame ended by the last call with nothing after it is the end.
    if (input_done && z.started && z.frame_pending == 0) return finish_checks();
    ZSTD_inBuffer in{z.input.data(), z.in_size, z.in_pos};
    const size_t rc = ZSTD_decompressStream(z.stream, &out, &in);
    const bool moved = in.pos != z.in_pos;
    z.in_pos = in.pos;
    if (ZSTD_isError(rc)) return std::unexpected(invalid_data(ZSTD_getErrorName(rc)));
    z.frame_pending = rc;
    z.started = true;
    if (out.pos == 0 && !moved && input_done && rc != 0) {
      return std::unexpected(invalid_data("zstd data ends early"));
    }
  }
  crc_ = static_cast<uint32_t>(
      crc32(crc_, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(out.pos)));
  produced_ += out.pos;
  if (produced_ > size_)
    return std::unexpected(invalid_data("entry is larger than its declared size"));
  return out.pos;
}

// ---- archive ----

namespace {

// libzip reads every end record in the last 64 KiB, and when it finds more
// than one keeps the one whose directory agrees best with the local headers.
// That check fails on the directory of an archive written with data
// descriptors (zip -fd, bsdtar): an empty zip stored in it, or an end record
// in a comment, then wins, and the archive reads as empty. It also reads the
// whole directory again for every copy of the end record, and makes room for
// all the entries each record claims. So it is shown the archive up to the
// end of its final end record, then as many zeros as the longest comment:
// the 64 KiB where it looks start at that record, with room before it for a
// zip64 locator, and hold no other. No entry lies after its end record, and
// the comment is never read.
zip_source_t* end_record_view(std::string_view bytes, size_t end, zip_error_t* error) {
  static std::array<zip_uint8_t, 0xFFFF> zeros{};
  // libzip only reads a buffer source that it opened read-only.
  auto* data = reinterpret_cast<zip_uint8_t*>(const_cast<char*>(bytes.data()));
  const zip_buffer_fragment_t parts[] = {{data, end + detail::kEndRecord},
                                         {zeros.data(), zeros.size()}};
  return lz().zip_source_buffer_fragment_create(parts, 2, 0, error);
}

}  // namespace

std::expected<ZipReader, ZipError> ZipReader::open(std::string_view bytes) {
  // libzip takes an empty buffer for a new, empty archive; as input it is none.
  if (bytes.empty())
    return std::unexpected(ZipError::invalid_archive("Could not find central directory end"));
  if (const auto& api = detail::zip_api(); !api)
    return std::unexpected(ZipError::io(IoError::custom(IoErrorKind::Other, api.error())));
  const std::optional<size_t> end = detail::final_end_record(bytes);
  if (!end)
    return std::unexpected(ZipError::invalid_archive("Could not find central directory end"));
  zip_error_t error;
  lz().zip_error_init(&error);
  zip_source_t* source = end_record_view(bytes, *end, &error);
  if (source == nullptr) {
    ZipError e = ZipError::from_libzip(error);
    lz().zip_error_fini(&error);
    return std::unexpected(std::move(e));
  }
  zip_t* archive = lz().zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    lz().zip_source_free(source);
    ZipError e = ZipError::from_libzip(error);
    lz().zip_error_fini(&error);
    return std::unexpected(std::move(e));
  }
  lz().zip_error_fini(&error);
  ZipReader reader;
  reader.archive_ = archive;
  const zip_int64_t count = lz().zip_get_num_entries(archive, 0);
  reader.count_ = count > 0 ? static_cast<uint64_t>(count) : 0;
  // libzip shows a NUL in a stored name as a space; the names are looked at
  // in the central directory that libzip read, which is found by comparing
  // what it says of each entry.
  std::vector<detail::ZipEntryView> entries(static_cast<size_t>(reader.count_));
  for (uint64_t i = 0; i < reader.count_; ++i) {
    zip_stat_t st;
    lz().zip_stat_init(&st);
    if (lz().zip_stat_index(archive, i, 0, &st) != 0)
      return std::unexpected(ZipError::from_libzip(*lz().zip_get_error(archive)));
    entries[i] = {st.comp_method, st.crc, st.comp_size, st.size};
  }
  auto names = detail::zip_names_with_nul(bytes, detail::central_directories(bytes, *end), entries);
  if (!names) return std::unexpected(std::move(names.error()));
  reader.names_with_nul_ = std::move(*names);
  return reader;
}

ZipReader::ZipReader(ZipReader&& o) noexcept
    : archive_(std::exchange(o.archive_, nullptr)),
      count_(o.count_),
      names_with_nul_(std::move(o.names_with_nul_)) {}

ZipReader& ZipReader::operator=(ZipReader&& o) noexcept {
  if (this != &o) {
    if (archive_ != nullptr) lz().zip_discard(archive_);
    archive_ = std::exchange(o.archive_, nullptr);
    count_ = o.count_;
    names_with_nul_ = std::move(o.names_with_nul_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) lz().zip_discard(archive_);
}

std::expected<ZipFileReader, ZipError> ZipReader::by_index(uint64_t index) {
  zip_stat_t st;
  lz().zip_stat_init(&st);
  if (lz().zip_stat_index(archive_, index, 0, &st) != 0)
    return std::unexpected(ZipError::from_libzip(*lz().zip_get_error(archive_)));
  // No password is ever given: libzip would only say that one is missing.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE)
    return std::unexpected(ZipError::encrypted_entry());
  const char* name = lz().zip_get_name(archive_, index, 0);
  if (name == nullptr) return std::unexpected(ZipError::from_libzip(*lz().zip_get_error(archive_)));
  const bool zstd = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == kMethodZstd;
  zip_file_t* file = lz().zip_fopen_index(archive_, index, zstd ? ZIP_FL_COMPRESSED : 0);
  if (file == nullptr) return std::unexpected(ZipError::from_libzip(*lz().zip_get_error(archive_)));

  ZipFileReader entry;
  entry.file_ = file;
  entry.name_ = name;
  entry.index_ = index;
  entry.size_ = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
  if (auto it = names_with_nul_.find(index); it != names_with_nul_.end())
    entry.raw_name_with_nul_ = it->second;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (lz().zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    entry.unix_mode_ = attributes >> 16;
  }
  if (zstd) {
    entry.zstd_ = std::make_unique<ZipFileReader::Zstd>();
    entry.zstd_->stream = ZSTD_createDStream();
    if (entry.zstd_->stream == nullptr)
      return std::unexpected(ZipError::io(IoError::custom(IoErrorKind::Other, "Out of memory")));
    entry.zstd_->expected_crc = (st.valid & ZIP_STAT_CRC) != 0 ? st.crc : 0;
  }
  return entry;
}

std::expected<ZipFileReader, ZipError> ZipReader::by_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::unexpected(ZipError::file_not_found());
  const std::string text(name);
  const zip_int64_t index = lz().zip_name_locate(archive_, text.c_str(), 0);
  if (index < 0) return std::unexpected(ZipError::from_libzip(*lz().zip_get_error(archive_)));
  return by_index(static_cast<uint64_t>(index));
}

}  // namespace velk
