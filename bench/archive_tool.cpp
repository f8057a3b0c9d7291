// Command-line driver of the archive code for the whole-command comparisons
// in archive_compare.sh: pack a directory, extract an archive, or read every
// entry of an archive held in memory and report the peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/archive_reader.h"
#include "framework/archive_whole_project.h"
#include "util/error.h"
#include "util/file_util.h"

namespace {

using velk::ArchiveFormat;

// Maps the command-line names to formats; "zstd" selects zstd-compressed tar. On an unknown name,
// out is left unchanged and false is returned.
bool parse_format(const std::string& text, ArchiveFormat& out) {
  if (text == "zip")
    out = ArchiveFormat::Zip;
  else if (text == "tar")
    out = ArchiveFormat::Tar;
  else if (text == "zstd")
    out = ArchiveFormat::TarZstd;
  else
    return false;
  return true;
}

// Prints the whole error chain on one line and returns exit status 1, used for runtime failures.
int fail(const velk::Error& e) {
  std::fprintf(stderr, "error: %s\n", velk::error_chain(e).c_str());
  return 1;
}

// write may accept fewer bytes than asked, so the loop advances past each partial write. Any
// negative return ends it with false.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// mkdir -p that remembers what it made.
void make_dirs(const std::string& path, std::unordered_set<std::string>& made) {
  // The set stops repeated entries under one directory from issuing the same mkdir calls again.
  if (path.empty() || made.contains(path)) return;
  const size_t slash = path.rfind('/');
  // Recurses on the parent first, so "a/b/c" makes a, then a/b, then a/b/c. The slash > 0 test
  // stops at the root of an absolute path.
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash), made);
  ::mkdir(path.c_str(), 0755);
  made.insert(path);
}

int pack(ArchiveFormat format, const char* dir, const char* out, unsigned threads) {
  velk::ArchiveWriteOptions options;
  options.threads = threads;
  // The whole archive is built in memory before anything is written.
  auto bytes = velk::archive_whole_project(format, dir, options);
  if (!bytes) return fail(bytes.error());
  const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, bytes->data(), bytes->size())) return 1;
  ::close(fd);
  return 0;
}

int extract(ArchiveFormat format, const char* archive, const std::string& out) {
  // The archive file is read fully into memory and moved into the reader.
  auto bytes = velk::read_file(archive);
  if (!bytes) return fail(bytes.error());
  auto reader = velk::ArchiveReader::create(std::move(*bytes), format);
  if (!reader) return fail(reader.error());
  auto pass = reader->iter();
  if (!pass) return fail(pass.error());
  std::unordered_set<std::string> made;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) return fail(entry.error());
    // An empty optional marks the end of the entries, while an error value ends the command.
    if (!*entry) break;
    auto path = (*entry)->path();
    if (!path) return fail(path.error());
    const std::string rel = path->native();
    // Skips entries whose path is empty, starts with a slash or contains ".." anywhere, even
    // inside a name such as a..b.
    if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string::npos) continue;
    std::string target = out + "/" + rel;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if ((*entry)->is_dir()) {
      make_dirs(target, made);
      continue;
    }
    if (!(*entry)->is_file()) continue;
    // Creates a file's parent directories too, so a file listed before its directory still
    // extracts.
    make_dirs(target.substr(0, target.rfind('/')), made);
    // O_TRUNC overwrites a file already extracted under the same path.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    for (;;) {
      // Copies in 256 KiB pieces until a read of zero bytes ends the entry.
      auto n = (*entry)->read(std::span(buffer.data(), buffer.size()));
      if (!n) return fail(n.error());
      if (*n == 0) break;
      if (!write_all(fd, buffer.data(), *n)) return 1;
    }
    ::close(fd);
  }
  return 0;
}

int read_all(ArchiveFormat format, const char* archive) {
  auto bytes = velk::read_file(archive);
  if (!bytes) return fail(bytes.error());
  const size_t archive_size = bytes->size();
  auto reader = velk::ArchiveReader::create(std::move(*bytes), format);
  if (!reader) return fail(reader.error());
  auto pass = reader->iter();
  if (!pass) return fail(pass.error());
  std::vector<char> buffer(256 * 1024);
  uint64_t entries = 0;
  uint64_t total = 0;
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    ++entries;
    // Each entry's data is read out and only counted, so the timing includes decompression but no
    // disk writes.
    for (;;) {
      auto n = (*entry)->read(std::span(buffer.data(), buffer.size()));
      if (!n) return fail(n.error());
      if (*n == 0) break;
      total += *n;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is already in KiB; the archive size is rounded down to whole KiB.
  std::printf("entries %llu bytes %llu archive_kib %zu peak_rss_kib %ld\n",
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(total),
              archive_size / 1024, usage.ru_maxrss);
  return 0;
}

int list(ArchiveFormat format, const char* archive) {
  auto bytes = velk::read_file(archive);
  if (!bytes) return fail(bytes.error());
  auto reader = velk::ArchiveReader::create(std::move(*bytes), format);
  if (!reader) return fail(reader.error());
  auto pass = reader->iter();
  if (!pass) return fail(pass.error());
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry) return fail(entry.error());
    if (!*entry) break;
    auto path = (*entry)->path();
    // The first flag is d for a directory and the second is f for a regular file, so other entries
    // show "--". A path that fails to decode prints its error chain in place of the path.
    std::printf("%s%s %s\n", (*entry)->is_dir() ? "d" : "-", (*entry)->is_file() ? "f" : "-",
                path ? path->c_str() : velk::error_chain(path.error()).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ArchiveFormat format{};
  // Every mode needs at least a mode, a format and an archive or directory; usage errors exit with
  // 2.
  if (argc < 4 || !parse_format(argv[2], format)) {
    std::fprintf(stderr,
                 "usage: archive_tool pack FORMAT DIR OUT [THREADS]\n"
                 "       archive_tool extract FORMAT ARCHIVE OUTDIR\n"
                 "       archive_tool read FORMAT ARCHIVE\n"
                 "       archive_tool list FORMAT ARCHIVE\n"
                 "FORMAT: zip, tar or zstd\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "pack" && argc >= 5) {
    // THREADS defaults to 1 when it is absent.
    return pack(format, argv[3], argv[4],
                argc >= 6 ? static_cast<unsigned>(std::stoul(argv[5])) : 1);
  }
  if (mode == "extract" && argc >= 5) return extract(format, argv[3], argv[4]);
  if (mode == "read") return read_all(format, argv[3]);
  if (mode == "list") return list(format, argv[3]);
  // An unknown mode, or pack or extract without their fourth argument, also exits with 2 but
  // prints no usage text.
  return 2;
}
