/*
 * Packs a directory tree into one in-memory archive: zip, tar or tar+zstd. `archive_whole_project`
 * picks a sink by format, and `walk_into` walks the root. For each walked path it builds an entry
 * name relative to the root's parent and hands directories to the sink's `add_dir` and files to
 * its `add_file`. The sink's `finish` then consumes it and yields the archive bytes. The first
 * failing entry ends the whole run with its error.
 */
#include "framework/archive_whole_project.h"

#include <optional>
#include <variant>

#include "framework/tar_writer.h"
#include "framework/zip_writer.h"
#include "framework/zstd_stream.h"
#include "util/file_util.h"
#include "util/text.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

// Unix modes stored with zip entries, in octal: a directory with 0755 and a regular file with
// 0644.
constexpr uint32_t kZipDirMode = 040755;
constexpr uint32_t kZipFileMode = 0100644;

// What a walked entry is when links are followed; none for anything else
// (a dangling link, a device, a socket).
std::optional<FileKind> followed_kind(const WalkEntry& entry) {
  // Links and other special kinds are resolved by following them; when that metadata call fails,
  // as for a dangling link, the entry gets no kind and the walk skips it.
  FileKind kind = entry.kind();
  if (kind == FileKind::Symlink || kind == FileKind::Other) {
    auto m = file_metadata(entry.path(), FollowLinks::Yes);
    if (!m) return std::nullopt;
    kind = m->kind;
  }
  if (kind == FileKind::Dir || kind == FileKind::File) return kind;
  return std::nullopt;
}

// The root without trailing separators ("ex1/" names its entries as "ex1"
// does), and how many leading bytes of a walked path its parent takes.
std::pair<std::string, size_t> root_and_prefix(const std::filesystem::path& root) {
  std::string text = root.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path parent =
      text == "/" ? std::filesystem::path() : std::filesystem::path(text).parent_path();
  const std::string& p = parent.native();
  const size_t prefix = p.empty() ? 0 : p.size() + (p.back() == '/' ? 0 : 1);
  return {std::move(text), prefix};
}

class ZipSink {
 public:
  static std::expected<ZipSink, FrameworkError> create(const ArchiveWriteOptions& options) {
    // A thread count of 0 reaches the zip writer as 1, so entries are compressed on the calling
    // thread, as the option's comment says.
    auto writer = ZipWriter::create(std::max(1u, options.threads));
    if (!writer)
      return std::unexpected(FrameworkError::zip_error(box_error(std::move(writer.error()))));
    return ZipSink(std::move(*writer), options);
  }

  std::expected<void, FrameworkError> add_dir(const std::filesystem::path&, std::string name) {
    // Zip marks directories by a trailing separator, so "ex1" is stored as "ex1/"; this is why the
    // name is taken by value.
    if (name.back() != '/' && name.back() != '\\') name.push_back('/');
    auto added = writer_.add_directory(name, entry_options(kZipDirMode));
    if (!added)
      return std::unexpected(FrameworkError::zip_error(box_error(std::move(added.error()))));
    return {};
  }

  std::expected<void, FrameworkError> add_file(const std::filesystem::path& path,
                                               const std::string& name) {
    return add_file_from_disk(writer_, path, name, entry_options(kZipFileMode));
  }

  std::expected<std::string, FrameworkError> finish() && {
    auto bytes = std::move(writer_).finish();
    if (!bytes)
      return std::unexpected(FrameworkError::zip_error(box_error(std::move(bytes.error()))));
    return std::move(*bytes);
  }

 private:
  ZipSink(ZipWriter writer, const ArchiveWriteOptions& options)
      : writer_(std::move(writer)), now_(options.now) {}

  // The time is read when each entry's options are made.
  ZipEntryOptions entry_options(uint32_t mode) const {
    // The clock is read once per entry, so entries of one archive can carry different times unless
    // an injected clock returns a fixed value.
    const auto now = now_ ? now_() : std::chrono::system_clock::now();
    return ZipEntryOptions{mode, ZipDateTime::from_utc(now), 6};
  }

  ZipWriter writer_;
  std::function<std::chrono::system_clock::time_point()> now_;
};

// Tar entries; for tar+zstd the archive is compressed as it grows, one
// piece at a time, into one zstd stream (the same stream as compressing the
// finished archive in one go, without holding it whole). With libzstd's
// workers the pieces are compressed on their threads while the walk goes on.
class TarSink {
 public:
  static std::expected<std::unique_ptr<TarSink>, FrameworkError> create(
      ArchiveFormat format, const ArchiveWriteOptions& options) {
    auto sink = std::make_unique<TarSink>();
    if (format == ArchiveFormat::TarZstd) {
      // With zstd, the tar bytes go into the encoder as they grow rather than being kept whole.
      auto encoder = ZstdEncoder::create(0, zstd_workers_for(options.threads));
      if (!encoder) return std::unexpected(FrameworkError::zstd_write(std::move(encoder.error())));
      sink->zstd_.emplace(std::move(*encoder));
    }
    return sink;
  }

  std::expected<void, FrameworkError> add_dir(const std::filesystem::path& path,
                                              const std::string& name) {
    if (auto r = writer_.append_dir(path, name); !r)
      return std::unexpected(FrameworkError::tar_write(std::move(r.error())));
    return pass_on(false);
  }
  std::expected<void, FrameworkError> add_file(const std::filesystem::path& path,
                                               const std::string& name) {
    if (auto r = writer_.append_file(path, name); !r)
      return std::unexpected(FrameworkError::tar_write(std::move(r.error())));
    return pass_on(false);
  }

  std::expected<std::string, FrameworkError> finish() && {
    // Without zstd, the tar writer's own output is the finished archive.
    if (!zstd_) return std::move(writer_).finish();
    // Everything written so far must enter the stream before the tar's closing bytes, or the
    // compressed tar would be out of order.
    if (auto passed = pass_on(true); !passed) return std::unexpected(std::move(passed.error()));
    if (auto written = zstd_->write(std::move(writer_).finish()); !written) {
      return std::unexpected(FrameworkError::zstd_write(std::move(written.error())));
    }
    auto compressed = std::move(*zstd_).finish();
    if (!compressed)
      return std::unexpected(FrameworkError::zstd_write(std::move(compressed.error())));
    return std::move(*compressed);
  }

 private:
  static constexpr size_t kPiece = 1 << 20;

  std::expected<void, FrameworkError> pass_on(bool all) {
    // Example: 900 KiB are pending and a 300 KiB file is added, so 1.2 MiB is passed on and the
    // writer starts empty; below 1 MiB nothing moves until `finish`.
    if (!zstd_ || (!all && writer_.written_size() < kPiece)) return {};
    if (auto written = zstd_->write(writer_.take_written()); !written) {
      return std::unexpected(FrameworkError::zstd_write(std::move(written.error())));
    }
    // Most pieces end just past kPiece; room for that saves regrowing each one.
    writer_.reserve(kPiece + kPiece / 4);
    return {};
  }

  TarWriter writer_{TarHeaderMode::Complete};
  std::optional<ZstdEncoder> zstd_;
};

template <typename Sink>
std::expected<void, FrameworkError> walk_into(Sink& sink, const std::filesystem::path& root) {
  auto [root_text, prefix] = root_and_prefix(root);
  WalkOptions walk_options;
  // Entries named `.velk.lock` are filtered out by the walk; directory entries are matched by name
  // as well as files.
  walk_options.filter = [](const WalkEntry& e) { return e.file_name() != ".velk.lock"; };
  for (auto& item : WalkDir(root_text, std::move(walk_options))) {
    if (!item) return std::unexpected(FrameworkError::walk_dir(std::move(item.error())));
    const std::string& full = item->path().native();
    // The `min` keeps `substr` in range when a walked path is shorter than the prefix.
    std::string name = full.substr(std::min(prefix, full.size()));
    if (!is_valid_utf8(name))
      return std::unexpected(FrameworkError::invalid_utf8(std::filesystem::path(name)));
    const auto kind = followed_kind(*item);
    if (!kind) continue;
    // Directory names are moved because the zip sink may append a separator; file names are passed
    // by reference.
    auto added = *kind == FileKind::Dir ? sink.add_dir(item->path(), std::move(name))
                                        : sink.add_file(item->path(), name);
    if (!added) return added;
  }
  return {};
}

}  // namespace

std::expected<std::string, FrameworkError> archive_whole_project(
    ArchiveFormat format, const std::filesystem::path& root, const ArchiveWriteOptions& options) {
  // The zip sink is held by value, while the tar sink comes in a `unique_ptr`, hence the double
  // dereference below.
  if (format == ArchiveFormat::Zip) {
    auto sink = ZipSink::create(options);
    if (!sink) return std::unexpected(std::move(sink.error()));
    if (auto walked = walk_into(*sink, root); !walked)
      return std::unexpected(std::move(walked.error()));
    return std::move(*sink).finish();
  }
  auto sink = TarSink::create(format, options);
  if (!sink) return std::unexpected(std::move(sink.error()));
  if (auto walked = walk_into(**sink, root); !walked)
    return std::unexpected(std::move(walked.error()));
  return std::move(**sink).finish();
}

}  // namespace velk
