/*
 * Builds a deterministic zip archive in memory from one or more directory trees, and hashes bytes
 * with SHA-256. collect walks each directory into a single path-ordered map, so a path that
 * appears in a later directory replaces the earlier entry. zip_directories then writes the entries
 * in that order into a libzip buffer source, giving each one the same timestamp, a fixed Unix mode
 * and maximum Deflate compression. It closes the archive and reads the finished bytes back out of
 * that buffer.
 */
#include "exercise_archive.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace fakeserver {
namespace fs = std::filesystem;

namespace {

// 1 January 2020, 00:00, in MS-DOS form: the same stamp on every entry keeps
// archives identical across checkouts whose files have different times.
constexpr zip_uint16_t kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

// A map value: directory keys end in "/" and leave source empty, while file keys keep the on-disk
// path so the contents can be read later.
struct Entry {
  bool is_dir = false;
  fs::path source;  // files only
};

// zip_discard frees the archive without writing it, so any early return drops the half-built
// archive.
struct ZipDeleter {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceDeleter {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Reads the whole file in 64 KiB chunks; ferror separates a read failure from a normal end of
// file.
std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::unexpected(fmt::format("cannot read {}", path.string()));
  std::string out;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  if (std::ferror(f.get())) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return out;
}

// Keys are relative paths with '/' separators, so "src/main.c" under two directories becomes one
// key. Plain assignment lets the later directory's file win. Any symbolic link, or anything that
// is neither a file nor a directory, fails the whole walk.
std::expected<void, std::string> collect(const fs::path& dir,
                                         std::map<std::string, Entry>& entries) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return std::unexpected(fmt::format("{} is not a directory", dir.string()));
  fs::recursive_directory_iterator it(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot read {}: {}", dir.string(), ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("cannot read {}: {}", dir.string(), ec.message()));
    const auto& de = *it;
    std::string rel = de.path().lexically_relative(dir).generic_string();
    if (de.is_symlink(ec))
      return std::unexpected(fmt::format("{} is a symbolic link", de.path().string()));
    if (de.is_directory(ec)) {
      entries[rel + "/"] = Entry{true, {}};
    } else if (de.is_regular_file(ec)) {
      entries[rel] = Entry{false, de.path()};
    } else {
      return std::unexpected(
          fmt::format("{} is neither a file nor a directory", de.path().string()));
    }
  }
  return {};
}

std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

std::expected<std::string, std::string> zip_directories(const std::vector<fs::path>& dirs) {
  std::map<std::string, Entry> entries;  // ordered by path bytes
  for (const auto& dir : dirs) {
    if (auto r = collect(dir, entries); !r) return std::unexpected(r.error());
  }

  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceDeleter> sink(
      zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!sink) return std::unexpected(zip_message(&error));
  std::unique_ptr<zip_t, ZipDeleter> archive(
      zip_open_from_source(sink.get(), ZIP_TRUNCATE, &error));
  if (!archive) return std::unexpected(zip_message(&error));
  // zip_open_from_source took the single reference; without this extra one, zip_close would free
  // the buffer before its bytes are read back.
  zip_source_keep(sink.get());  // the archive's close releases one reference

  for (const auto& [name, entry] : entries) {
    zip_int64_t index = -1;
    zip_uint32_t mode = 0;
    if (entry.is_dir) {
      index = zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_UTF_8);
      // Directory type bits with rwxr-xr-x; only the owner's execute bit is taken from files, so
      // the host's umask and group bits never reach the archive.
      mode = 040755;
    } else {
      auto bytes = read_file(entry.source);
      if (!bytes) return std::unexpected(bytes.error());
      // libzip keeps no zero-length buffer, so it would never free one it
      // was given to own: an empty file gets no buffer at all.
      void* data = nullptr;
      if (!bytes->empty()) {
        data = std::malloc(bytes->size());
        if (!data) return std::unexpected("out of memory");
        std::memcpy(data, bytes->data(), bytes->size());
      }
      // With a non-null buffer, libzip takes ownership of the malloc'd copy and frees it. On
      // failure it has not taken it, so it is freed here.
      zip_source_t* src = zip_source_buffer(archive.get(), data, bytes->size(), data != nullptr);
      if (!src) {
        std::free(data);
        return std::unexpected(zip_strerror(archive.get()));
      }
      index = zip_file_add(archive.get(), name.c_str(), src, ZIP_FL_ENC_UTF_8);
      // A failed add leaves src owned by the caller.
      if (index < 0) zip_source_free(src);
      std::error_code ec;
      bool executable =
          (fs::status(entry.source, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
      mode = executable ? 0100755 : 0100644;
    }
    if (index < 0) return std::unexpected(zip_strerror(archive.get()));
    auto idx = static_cast<zip_uint64_t>(index);
    // Unix modes go in the upper 16 bits of the external attributes, so a regular file with
    // 0100644 is stored as 0100644 << 16.
    if (zip_file_set_dostime(archive.get(), idx, kDosTime, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(archive.get(), idx, 0, ZIP_OPSYS_UNIX, mode << 16) < 0 ||
        (!entry.is_dir && zip_set_file_compression(archive.get(), idx, ZIP_CM_DEFLATE, 9) < 0)) {
      return std::unexpected(zip_strerror(archive.get()));
    }
  }
  // Closing is what writes the finished archive into the sink buffer.
  if (zip_close(archive.get()) < 0) return std::unexpected(zip_strerror(archive.get()));
  (void)archive.release();  // closed successfully: nothing left to discard

  // The sink must be reopened for reading. It is sized with stat and read in one call, and a short
  // read counts as a failure.
  if (zip_source_open(sink.get()) < 0) return std::unexpected("cannot reopen the archive buffer");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(sink.get(), &st) < 0) {
    zip_source_close(sink.get());
    return std::unexpected("cannot size the archive buffer");
  }
  std::string out(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t n = zip_source_read(sink.get(), out.data(), out.size());
  zip_source_close(sink.get());
  if (n < 0 || static_cast<std::size_t>(n) != out.size())
    return std::unexpected("cannot read the archive buffer");
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out;
  out.reserve(len * 2);
  // Two lower-case digits per byte, so a 32-byte digest gives 64 characters and byte 0x0a becomes
  // "0a".
  for (unsigned i = 0; i < len; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

}  // namespace fakeserver
