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

IoError invalid(std::string text) {
  return IoError::custom(IoErrorKind::InvalidData, std::move(text));
}
IoError truncated() {
  return IoError::custom(IoErrorKind::UnexpectedEof, "unexpected end of tar archive");
}

uint64_t padding_of(uint64_t size) { return (tar::kBlock - size % tar::kBlock) % tar::kBlock; }

struct Pax {
  std::optional<std::string> path;
  std::optional<std::string> link_path;
  std::optional<uint64_t> size;
};

// PAX records are "<length> <key>=<value>\n", the length counting the whole record.
std::expected<Pax, IoError> parse_pax(std::string_view data) {
  Pax pax;
  while (!data.empty()) {
    const size_t space = data.find(' ');
    uint64_t length = 0;
    const auto [end, ec] =
        std::from_chars(data.data(), data.data() + std::min(space, data.size()), length);
    if (space == std::string_view::npos || ec != std::errc() || end != data.data() + space ||
        length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return std::unexpected(invalid("malformed PAX extended header"));
    }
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
      uint64_t size = 0;
      const auto [e, c] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (c != std::errc() || e != value.data() + value.size())
        return std::unexpected(invalid("malformed PAX size"));
      pax.size = size;
    }
  }
  return pax;
}

}  // namespace

std::expected<std::string, IoError> TarEntryHeader::path() const {
  if (raw_path.find('\0') != std::string::npos)
    return std::unexpected(invalid("tar entry path holds a NUL byte"));
  return raw_path;
}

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

std::expected<bool, IoError> TarReader::next() {
  if (ended_) return false;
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

  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  Pax pax;
  std::array<char, tar::kBlock> block{};
  for (;;) {
    auto got = read_block(block.data());
    if (!got) return std::unexpected(std::move(got.error()));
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

    if (type == 'L' || type == 'K' || type == 'x') {
      auto data = read_record(*size);
      if (!data) return std::unexpected(std::move(data.error()));
      if (type == 'x') {
        auto parsed = parse_pax(*data);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        if (parsed->path) pax.path = std::move(parsed->path);
        if (parsed->link_path) pax.link_path = std::move(parsed->link_path);
        if (parsed->size) pax.size = parsed->size;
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
      if (*skipped < *size) return std::unexpected(truncated());
      continue;
    }

    TarEntryHeader h;
    if (pax.path) {
      h.raw_path = std::move(*pax.path);
    } else if (long_name) {
      h.raw_path = std::move(*long_name);
    } else {
      h.raw_path = std::string(tar::text(block.data(), tar::kName));
      const std::string_view magic(block.data() + tar::kMagic.offset, tar::kMagic.size);
      const std::string_view prefix = tar::text(block.data(), tar::kPrefix);
      // Only POSIX ustar has a prefix field; GNU headers keep other data there.
      if (magic == std::string_view("ustar\0", 6) && !prefix.empty()) {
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
    h.size = pax.size.value_or(*size);
    h.mode =
        static_cast<uint32_t>(tar::parse_number(block.data(), tar::kMode).value_or(0) & 07777777);
    h.mtime = static_cast<int64_t>(tar::parse_number(block.data(), tar::kMtime).value_or(0));
    header_ = std::move(h);
    remaining_ = header_.size;
    padding_ = padding_of(header_.size);
    return true;
  }
}

std::expected<size_t, IoError> TarReader::read(std::span<char> buffer) {
  if (remaining_ == 0 || buffer.empty()) return 0;
  if (buffer.size() > remaining_) buffer = buffer.first(static_cast<size_t>(remaining_));
  auto n = source_->read(buffer);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return std::unexpected(truncated());
  remaining_ -= *n;
  return *n;
}

}  // namespace velk
