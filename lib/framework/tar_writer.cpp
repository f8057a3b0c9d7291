// Our own tar writer: header fields, type flags, long names and the end marker
// are fixed exactly (GNU format), which a general archiving library rewrites.
#include "framework/tar_writer.h"

#include <cstring>
#include <utility>

#include "framework/tar_header.h"
#include "util/input_file.h"

namespace velk {

namespace {

namespace tar = detail::tar;

constexpr int64_t kDeterministicMtime = 1153704088;

void put_text(char* block, tar::Field f, std::string_view text) {
  std::memcpy(block + f.offset, text.data(), std::min(text.size(), f.size));
}

// Octal digits filling the field but its last byte, which stays NUL; a value
// that does not fit (or a negative time) is written in GNU base-256.
void put_number(char* block, tar::Field f, int64_t value) {
  char* p = block + f.offset;
  const size_t digits = f.size - 1;
  if (value >= 0 &&
      (digits >= 21 || static_cast<uint64_t>(value) < (uint64_t{1} << (3 * digits)))) {
    uint64_t v = static_cast<uint64_t>(value);
    for (size_t i = digits; i-- > 0;) {
      p[i] = static_cast<char>('0' + (v & 7));
      v >>= 3;
    }
    p[digits] = '\0';
    return;
  }
  const auto bits = static_cast<uint64_t>(value);
  std::memset(p, value < 0 ? 0xFF : 0, f.size);
  for (size_t i = 0; i < 8; ++i) p[f.size - 1 - i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  p[0] = static_cast<char>(value < 0 ? 0xFF : 0x80);
}

uint32_t permissions_of(const FileMetadata& m, bool dir, TarHeaderMode mode) {
  const bool readonly = mode == TarHeaderMode::Complete && m.readonly();
  if (dir) return readonly ? 0555 : 0755;
  return readonly ? 0444 : 0644;
}

}  // namespace

void TarWriter::put_header(std::string_view name, char type, uint32_t mode, uint64_t size,
                           int64_t mtime) {
  if (name.size() >= tar::kName.size) {
    // GNU long name: a record holding the NUL-terminated name, then the real
    // header with the name cut to its field.
    put_header("././@LongLink", 'L', 0644, name.size() + 1, 0);
    out_.append(name);
    out_.append(tar::kBlock - name.size() % tar::kBlock, '\0');
  }
  const size_t at = out_.size();
  out_.append(tar::kBlock, '\0');
  char* block = out_.data() + at;
  put_text(block, tar::kName, name.substr(0, tar::kName.size));
  put_number(block, tar::kMode, mode);
  put_number(block, tar::kUid, 0);
  put_number(block, tar::kGid, 0);
  put_number(block, tar::kSize, static_cast<int64_t>(size));
  put_number(block, tar::kMtime, mtime);
  block[tar::kTypeFlag] = type;
  std::memcpy(block + tar::kMagic.offset, "ustar ", 6);
  std::memcpy(block + tar::kVersion.offset, " \0", 2);
  // Checksum: six octal digits, NUL, space.
  const uint32_t sum = tar::checksum(block);
  char* c = block + tar::kChecksum.offset;
  uint32_t v = sum;
  for (size_t i = 6; i-- > 0;) {
    c[i] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  }
  c[6] = '\0';
  c[7] = ' ';
}

std::expected<void, IoError> TarWriter::append_dir(const std::filesystem::path& path,
                                                   std::string_view name) {
  auto m = file_metadata(path, FollowLinks::Yes);
  if (!m) return std::unexpected(std::move(m.error()));
  const int64_t mtime = mode_ == TarHeaderMode::Complete ? m->mtime_seconds : kDeterministicMtime;
  put_header(name, '5', permissions_of(*m, true, mode_), 0, mtime);
  return {};
}

std::expected<void, IoError> TarWriter::append_file(const std::filesystem::path& path,
                                                    std::string_view name) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto m = file->metadata();
  if (!m) return std::unexpected(std::move(m.error()));
  if (m->kind != FileKind::File)
    return std::unexpected(IoError::custom(IoErrorKind::InvalidInput, "not a regular file"));
  const int64_t mtime = mode_ == TarHeaderMode::Complete ? m->mtime_seconds : kDeterministicMtime;
  const size_t restore = out_.size();
  put_header(name, '0', permissions_of(*m, false, mode_), m->size, mtime);

  // The content goes straight into the archive; the header's size is the
  // one the file had when opened, so a file that shrinks meanwhile fails.
  const size_t data_at = out_.size();
  const uint64_t padded = (m->size + tar::kBlock - 1) / tar::kBlock * tar::kBlock;
  out_.resize(data_at + padded, '\0');
  uint64_t filled = 0;
  while (filled < m->size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m->size - filled, 1 << 20));
    auto n = file->read(std::span(out_.data() + data_at + filled, want));
    if (!n || *n == 0) {
      out_.resize(restore);
      if (!n) return std::unexpected(std::move(n.error()));
      return std::unexpected(
          IoError::custom(IoErrorKind::UnexpectedEof, "file shrank while it was archived"));
    }
    filled += *n;
  }
  return {};
}

std::string TarWriter::take_written() { return std::exchange(out_, std::string()); }

std::string TarWriter::finish() && {
  out_.append(2 * tar::kBlock, '\0');
  return std::move(out_);
}

}  // namespace velk
