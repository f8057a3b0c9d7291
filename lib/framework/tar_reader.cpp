// Our own tar reader: the archive rules need exact control of header fields,
// type flags and long names, and input is hostile: every size is checked
// against the stream, and extension records are capped.
#include "framework/tar_reader.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "framework/tar_header.h"

namespace velk {

namespace {

namespace tar = detail::tar;

// Long names and PAX records larger than this are refused, so a hostile
// header cannot make the reader allocate without bound.
constexpr uint64_t kMaxRecord = 1024 * 1024;

// Structural faults are InvalidData errors with a message; a stream that stops early is
// UnexpectedEof through truncated().
IoError invalid(std::string text) {
  return IoError::custom(IoErrorKind::InvalidData, std::move(text));
}
IoError truncated() {
  return IoError::custom(IoErrorKind::UnexpectedEof, "unexpected end of tar archive");
}

IoError malformed_sparse() { return invalid("malformed tar sparse map"); }

// The bytes that pad a member to the 512-byte boundary: size 1 gives 511, size 512 gives 0, size
// 513 gives 511. The outer modulo turns a whole block into zero.
uint64_t padding_of(uint64_t size) { return (tar::kBlock - size % tar::kBlock) % tar::kBlock; }

// Gathers the records of 'x' headers until the next real header uses them; a later record with the
// same key overwrites an earlier one.
struct Pax {
  std::optional<std::string> path;
  std::optional<std::string> link_path;
  std::optional<uint64_t> size;
  tar::PaxSparse sparse;
};

// PAX records are "<length> <key>=<value>\n", the length counting the whole record.
std::expected<void, IoError> parse_pax(std::string_view data, Pax& pax) {
  while (!data.empty()) {
    const size_t space = data.find(' ');
    uint64_t length = 0;
    // from_chars is limited to the text before the first space, so a record with no space still
    // fails cleanly below.
    const auto [end, ec] =
        std::from_chars(data.data(), data.data() + std::min(space, data.size()), length);
    // The length must end exactly at the space, exceed the space and one key byte, fit in the data
    // left, and close on a newline. For "12 path=a/b\n", length 12 covers all twelve bytes.
    if (space == std::string_view::npos || ec != std::errc() || end != data.data() + space ||
        length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return std::unexpected(invalid("malformed PAX extended header"));
    }
    // This skips the length and space and drops the newline: for the example, space is 2, so eight
    // bytes from offset 3 give "path=a/b".
    const std::string_view record = data.substr(space + 1, length - space - 2);
    data.remove_prefix(length);
    const size_t eq = record.find('=');
    if (eq == std::string_view::npos)
      return std::unexpected(invalid("malformed PAX extended header"));
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    if (key == "path") {
      pax.path = std::string(value);
    } else if (key == "linkpath") {
      pax.link_path = std::string(value);
    } else if (key == "size") {
      const auto size = tar::parse_decimal(value);
      if (!size) return std::unexpected(invalid("malformed PAX size"));
      pax.size = size;
    } else if (key.starts_with("GNU.sparse.")) {
      if (auto applied = pax.sparse.apply(key, value); !applied) return applied;
    }
  }
  return {};
}

bool ends_with_slash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Entries that never carry data, whatever their size field says: old
// writers put the linked file's size in a hard link's header.
bool carries_no_data(const TarEntryHeader& h) {
  // Types '1' to '6' and directories report zero data, so their size field is never read as
  // content.
  return std::string_view("123456").find(h.type) != std::string_view::npos || h.is_dir();
}

}  // namespace

std::expected<std::string, IoError> TarEntryHeader::path() const {
  // A NUL can arrive through a PAX path, which is kept whole, unlike the fixed name field and
  // long-name records cut at the first NUL.
  if (raw_path.find('\0') != std::string::npos)
    return std::unexpected(invalid("tar entry path holds a NUL byte"));
  return raw_path;
}

bool TarEntryHeader::is_dir() const {
  if (type == '5') return true;
  // Before the directory type, a directory was a file entry whose name ends in "/".
  return (type == '0' || type == '\0' || type == '7') && ends_with_slash(raw_path);
}

bool TarEntryHeader::is_file() const {
  if (type == 'S') return true;
  return (type == '0' || type == '\0') && !ends_with_slash(raw_path);
}

// This loops because a source read may return fewer bytes than asked. It returns false only when
// the stream ends before the block's first byte, so a clean end is told apart from a cut block,
// which is an error.
std::expected<bool, IoError> TarReader::read_block(char* block) {
  size_t filled = 0;
  while (filled < tar::kBlock) {
    auto n = source_->read(std::span(block + filled, tar::kBlock - filled));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  if (filled == 0) return false;
  if (filled < tar::kBlock) return std::unexpected(truncated());
  return true;
}

std::expected<std::string, IoError> TarReader::read_record(uint64_t size) {
  // The cap is checked before allocating, so a forged size cannot force a huge buffer.
  if (size > kMaxRecord) return std::unexpected(invalid("tar extension record is too large"));
  std::string data(static_cast<size_t>(size), '\0');
  size_t filled = 0;
  while (filled < data.size()) {
    auto n = source_->read(std::span(data.data() + filled, data.size() - filled));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return std::unexpected(truncated());
    filled += *n;
  }
  auto skipped = source_->skip(padding_of(size));
  if (!skipped) return std::unexpected(std::move(skipped.error()));
  return data;
}

// The map of an old GNU sparse header, and of the extension blocks that
// follow it before the data (not counted in the size field).
std::expected<void, IoError> TarReader::read_old_gnu_map(const char* header, tar::SparseMap& map) {
  auto real_size = tar::old_gnu_real_size(header);
  if (!real_size) return std::unexpected(std::move(real_size.error()));
  map.real_size = *real_size;
  auto extended = tar::add_old_gnu_segments(header, false, map);
  std::array<char, tar::kBlock> block{};
  // Empty extension blocks add no segment, so they are counted apart.
  for (size_t blocks = 0; extended && *extended; ++blocks) {
    if (blocks >= tar::kMaxSparseSegments)
      return std::unexpected(invalid("tar sparse map is too large"));
    // Extension blocks come from the stream but not out of remaining_, since the size field does
    // not count them.
    auto got = read_block(block.data());
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) return std::unexpected(truncated());
    extended = tar::add_old_gnu_segments(block.data(), true, map);
  }
  if (!extended) return std::unexpected(std::move(extended.error()));
  return {};
}

std::expected<void, IoError> TarReader::read_sparse_map(const char* header, const TarEntryHeader& h,
                                                        detail::tar::PaxSparse& pax,
                                                        tar::SparseMap& map) {
  // Old GNU entries carry the map in header blocks. PAX entries carry it in records, or, for the
  // 1.0 format, at the start of the data, which take_pax_sparse signals by returning true.
  if (h.type == 'S') {
    if (auto read = read_old_gnu_map(header, map); !read) return read;
  } else {
    auto in_data = tar::take_pax_sparse(pax, h.raw_path, map);
    if (!in_data) return std::unexpected(std::move(in_data.error()));
    if (*in_data) {
      if (auto read = read_data_map(map); !read) return read;
    }
  }
  // Whatever filled the map, it is checked against the stored bytes left after any in-data map was
  // consumed.
  return tar::check_sparse_map(map, remaining_);
}

// The 1.0 map: decimal text at the start of the data, padded to whole blocks.
std::expected<void, IoError> TarReader::read_data_map(tar::SparseMap& map) {
  tar::SparseMapTextParser parser;
  std::array<char, tar::kBlock> block{};
  for (uint64_t text_size = 0;; text_size += tar::kBlock) {
    // Running out of data before the map completes is a malformed map; the text is capped at
    // kMaxRecord, that is 2048 blocks.
    if (remaining_ < tar::kBlock || text_size >= kMaxRecord)
      return std::unexpected(remaining_ < tar::kBlock ? malformed_sparse()
                                                      : invalid("tar sparse map is too large"));
    auto got = read_block(block.data());
    if (!got) return std::unexpected(std::move(got.error()));
    if (!*got) return std::unexpected(truncated());
    remaining_ -= tar::kBlock;
    auto whole = parser.feed(std::string_view(block.data(), block.size()));
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (*whole) {
      map.segments = std::move(parser).take_segments();
      return {};
    }
  }
}

std::expected<bool, IoError> TarReader::next() {
  if (ended_) return false;
  // Clearing the previous entry's sparse state makes read use plain stored reads unless this
  // header sets it again.
  sparse_.reset();
  // Unread data of the previous entry is skipped first; a short skip means the archive ended
  // inside that entry.
  if (remaining_ > 0) {
    auto skipped = source_->skip(remaining_);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    if (*skipped < remaining_) return std::unexpected(truncated());
    remaining_ = 0;
  }
  if (padding_ > 0) {
    // A stream cut right after the last entry's data still ends cleanly below.
    auto skipped = source_->skip(padding_);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    padding_ = 0;
  }

  // Long-name, long-link and PAX state from extension headers applies only to the next regular
  // header, and each call starts fresh.
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  Pax pax;
  std::array<char, tar::kBlock> block{};
  for (;;) {
    auto got = read_block(block.data());
    if (!got) return std::unexpected(std::move(got.error()));
    // A stream ending on a block boundary, or an all-zero block, ends the archive. ended_ keeps
    // every later call returning false.
    if (!*got || std::all_of(block.begin(), block.end(), [](char c) { return c == 0; })) {
      ended_ = true;
      return false;
    }
    const auto stored = tar::parse_number(block.data(), tar::kChecksum);
    if (!stored || (*stored != tar::checksum(block.data()) &&
                    static_cast<int64_t>(*stored) != tar::signed_checksum(block.data()))) {
      return std::unexpected(invalid("tar header checksum mismatch"));
    }
    const auto size = tar::parse_number(block.data(), tar::kSize);
    if (!size) return std::unexpected(invalid("tar header has an invalid size"));
    const char type = block[tar::kTypeFlag];

    // 'L' and 'K' records hold the next entry's long name and long link, 'x' its PAX records; each
    // is read whole under the record cap before the loop moves to the following header.
    if (type == 'L' || type == 'K' || type == 'x') {
      auto data = read_record(*size);
      if (!data) return std::unexpected(std::move(data.error()));
      if (type == 'x') {
        if (auto parsed = parse_pax(*data, pax); !parsed)
          return std::unexpected(std::move(parsed.error()));
      } else {
        std::string name = data->substr(0, data->find('\0'));
        (type == 'L' ? long_name : long_link) = std::move(name);
      }
      continue;
    }
    if (type == 'g') {
      // Global PAX records change nothing that this reader reports.
      auto skipped = source_->skip(*size + padding_of(*size));
      if (!skipped) return std::unexpected(std::move(skipped.error()));
      // Only a short skip inside the payload counts as truncation, not one inside its padding.
      if (*skipped < *size) return std::unexpected(truncated());
      continue;
    }

    TarEntryHeader h;
    // Name precedence: the GNU sparse name, then the PAX path, then a long-name record, then the
    // name field, joined to any ustar prefix ("src" and "main.c" give "src/main.c").
    if (pax.sparse.name) {
      h.raw_path = std::move(*pax.sparse.name);
    } else if (pax.path) {
      h.raw_path = std::move(*pax.path);
    } else if (long_name) {
      h.raw_path = std::move(*long_name);
    } else {
      h.raw_path = std::string(tar::text(block.data(), tar::kName));
      const std::string_view magic(block.data() + tar::kMagic.offset, tar::kMagic.size);
      const std::string_view prefix = tar::text(block.data(), tar::kPrefix);
      // Only POSIX ustar has a prefix field; GNU headers keep other data there.
      if (magic == std::string_view("ustar\0", 6) && type != 'S' && !prefix.empty()) {
        h.raw_path = std::string(prefix) + "/" + h.raw_path;
      }
    }
    if (pax.link_path) {
      h.link_path = std::move(*pax.link_path);
    } else if (long_link) {
      h.link_path = std::move(*long_link);
    } else {
      h.link_path = std::string(tar::text(block.data(), tar::kLinkName));
    }
    h.type = type;
    // The mode keeps its low 21 bits; a malformed mode or mtime reads as zero instead of failing
    // the entry.
    h.mode =
        static_cast<uint32_t>(tar::parse_number(block.data(), tar::kMode).value_or(0) & 07777777);
    h.mtime = static_cast<int64_t>(tar::parse_number(block.data(), tar::kMtime).value_or(0));
    // A PAX size overrides the size field, except for entries that carry no data; padding_ then
    // counts the bytes up to the block boundary.
    remaining_ = carries_no_data(h) ? 0 : pax.size.value_or(*size);
    padding_ = padding_of(remaining_);
    h.size = remaining_;

    // A sparse entry reports its expanded size, while remaining_ goes on counting the stored bytes
    // still to read.
    if (type == 'S' || (h.is_file() && pax.sparse.any())) {
      tar::SparseMap map;
      if (auto read = read_sparse_map(block.data(), h, pax.sparse, map); !read)
        return std::unexpected(std::move(read.error()));
      h.size = map.real_size;
      sparse_ = Sparse{std::move(map)};
    }
    header_ = std::move(h);
    return true;
  }
}

std::expected<size_t, IoError> TarReader::read(std::span<char> buffer) {
  if (sparse_) return read_sparse(buffer);
  return read_stored(buffer);
}

std::expected<size_t, IoError> TarReader::read_stored(std::span<char> buffer) {
  // The buffer is trimmed to the bytes left, so no read crosses into the next header; a source
  // that ends early is truncation.
  if (remaining_ == 0 || buffer.empty()) return 0;
  if (buffer.size() > remaining_) buffer = buffer.first(static_cast<size_t>(remaining_));
  auto n = source_->read(buffer);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return std::unexpected(truncated());
  remaining_ -= *n;
  return *n;
}

// Stored stretches come from the data, the holes between them as zeros.
std::expected<size_t, IoError> TarReader::read_sparse(std::span<char> buffer) {
  Sparse& s = *sparse_;
  const auto& segments = s.map.segments;
  if (s.position >= s.map.real_size || buffer.empty()) return 0;
  // position walks the expanded file. segment advances past every segment that ends at or before
  // it.
  while (s.segment < segments.size() &&
         segments[s.segment].offset + segments[s.segment].length <= s.position) {
    ++s.segment;
  }
  // Inside a stored segment, at most the rest of that segment is read from the data; a failed read
  // leaves position unchanged.
  const bool in_segment = s.segment < segments.size() && segments[s.segment].offset <= s.position;
  if (in_segment) {
    const tar::SparseSegment& segment = segments[s.segment];
    const uint64_t left = segment.offset + segment.length - s.position;
    if (buffer.size() > left) buffer = buffer.first(static_cast<size_t>(left));
    auto n = read_stored(buffer);
    if (n) s.position += *n;
    return n;
  }
  // Otherwise position lies in a hole running to the next segment's start, or to the real size
  // after the last segment. A segment at offset 100 with position 40 gives 60 zero bytes.
  const uint64_t hole_end =
      s.segment < segments.size() ? segments[s.segment].offset : s.map.real_size;
  const uint64_t hole = hole_end - s.position;
  if (buffer.size() > hole) buffer = buffer.first(static_cast<size_t>(hole));
  std::fill(buffer.begin(), buffer.end(), '\0');
  s.position += buffer.size();
  return buffer.size();
}

}  // namespace velk
