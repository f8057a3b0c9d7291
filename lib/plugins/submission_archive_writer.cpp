/*
 * Builds a submission archive in memory as zip, tar or tar+zstd. create chooses once between a Zip
 * and a Tar form held in a variant, add_directory and add_file dispatch to whichever is held, and
 * finish consumes it. Zip claims each entry name before writing, so a repeated name fails and
 * names both source paths, and it stamps entries with either a fixed or the current time. Tar
 * appends to a TarWriter and, for tar+zstd, feeds its output to the encoder in pieces.
 * archive_entry_name turns a walked path into the "/"-joined name both forms use.
 */
#include "plugins/submission_archive_writer.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <unordered_map>
#include <variant>

#include "framework/tar_writer.h"
#include "framework/zip_writer.h"
#include "framework/zstd_stream.h"
#include "util/error.h"
#include "util/file_metadata.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "velkit_plugins::archive";
constexpr uint32_t kZipDirMode = 040755;
constexpr uint32_t kZipFileMode = 0100755;

// Wraps a zip library error as the framework's ZipError kind.
FrameworkError zip_failure(ZipError e) {
  return FrameworkError::zip_error(box_error(std::move(e)));
}

// A path quoted so that paths differing only in bytes that are not UTF-8
// still read differently: such bytes, and control characters, as \xHH.
std::string exact_quoted(const fs::path& path) {
  const std::string& text = path.native();
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte. "é" as 0xC3 0xA9 gives 2, passes validation and is
    // copied unchanged, while a lone 0xFF or a stray 0x80 fails and is written as \xff or \x80.
    const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    // The bound check sends a sequence cut short by the end of the path to byte-by-byte escaping.
    if (byte >= 0x80 && i + length <= text.size() &&
        is_valid_utf8(std::string_view(text).substr(i, length))) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace

// Because a name is claimed in sources_ before anything is written, a duplicate fails without
// adding an entry.
class SubmissionArchiveWriter::Zip {
 public:
  Zip(ZipWriter writer, bool deterministic)
      : writer_(std::move(writer)), deterministic_(deterministic) {}

  std::expected<void, FrameworkError> add_directory(const fs::path& path, std::string name) {
    // A directory name gets a trailing "/" unless it already ends in either separator. "ex1/src"
    // becomes "ex1/src/", and an empty name becomes "/". The suffixed form is the one claimed.
    if (name.empty() || (name.back() != '/' && name.back() != '\\')) name.push_back('/');
    if (auto taken = claim(name, path); !taken) return taken;
    if (auto added = writer_.add_directory(name, options(kZipDirMode)); !added)
      return std::unexpected(zip_failure(std::move(added.error())));
    return {};
  }

  std::expected<void, FrameworkError> add_file(const fs::path& path, std::string_view name) {
    if (auto taken = claim(name, path); !taken) return taken;
    return add_file_from_disk(writer_, path, name, options(kZipFileMode));
  }

  std::expected<std::string, FrameworkError> finish() && {
    auto bytes = std::move(writer_).finish();
    if (!bytes) return std::unexpected(zip_failure(std::move(bytes.error())));
    return std::move(*bytes);
  }

 private:
  // Names that are not UTF-8 are written with their invalid parts replaced,
  // so two files may come to one entry name: the error names both files.
  std::expected<void, FrameworkError> claim(std::string_view name, const fs::path& path) {
    // try_emplace keeps the first path stored for a name, so the error names the earlier file and
    // then the current one.
    auto [at, added] = sources_.try_emplace(std::string(name), path);
    if (added) return {};
    return std::unexpected(zip_failure(ZipError::invalid_archive(
        fmt::format("Duplicate filename {} of {} and {}", debug_quote(name),
                    exact_quoted(at->second), exact_quoted(path)))));
  }

  ZipEntryOptions options(uint32_t mode) const {
    // Called once per entry: without the deterministic flag each entry carries the moment it was
    // added, with it every entry shares one fixed time.
    const ZipDateTime time = deterministic_
                                 ? ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0)
                                 : ZipDateTime::from_utc(std::chrono::system_clock::now());
    return ZipEntryOptions{mode, time, 6};
  }

  ZipWriter writer_;
  bool deterministic_;
  // Each entry name with the path it was given for.
  std::unordered_map<std::string, fs::path> sources_;
};

// Tar entries; for tar+zstd the archive is compressed piece by piece as it
// grows, which gives the stream that compressing the finished archive would.
class SubmissionArchiveWriter::Tar {
 public:
  Tar(TarHeaderMode mode, std::optional<ZstdEncoder> zstd)
      : writer_(mode), zstd_(std::move(zstd)) {}

  std::expected<void, FrameworkError> add_directory(const fs::path& path, std::string_view name) {
    if (auto added = writer_.append_dir(path, name); !added)
      return std::unexpected(FrameworkError::tar_write(std::move(added.error())));
    return pass_on();
  }

  std::expected<void, FrameworkError> add_file(const fs::path& path, std::string_view name) {
    if (auto added = writer_.append_file(path, name); !added)
      return std::unexpected(FrameworkError::tar_write(std::move(added.error())));
    return pass_on();
  }

  std::expected<std::string, FrameworkError> finish() && {
    // The tail is whatever pass_on has not taken yet, which is the whole tar when there is no
    // encoder. With an encoder the tail is compressed before the stream is finished.
    std::string tail = std::move(writer_).finish();
    if (!zstd_) return tail;
    if (auto written = zstd_->write(tail); !written)
      return std::unexpected(FrameworkError::zstd_write(std::move(written.error())));
    auto compressed = std::move(*zstd_).finish();
    if (!compressed)
      return std::unexpected(FrameworkError::zstd_write(std::move(compressed.error())));
    return std::move(*compressed);
  }

 private:
  // The TarWriter's output is handed to the encoder once at least this many bytes (1 MiB) have
  // built up.
  static constexpr size_t kPiece = 1 << 20;

  std::expected<void, FrameworkError> pass_on() {
    // Checked only after a whole entry is appended, so a piece can exceed kPiece by up to one
    // entry's size. Without an encoder nothing is ever taken, and the tar stays in the writer
    // until finish.
    if (!zstd_ || writer_.written_size() < kPiece) return {};
    if (auto written = zstd_->write(writer_.take_written()); !written)
      return std::unexpected(FrameworkError::zstd_write(std::move(written.error())));
    return {};
  }

  TarWriter writer_;
  std::optional<ZstdEncoder> zstd_;
};

// Kept behind a pointer so the header needs only forward declarations of Zip, Tar and Form.
struct SubmissionArchiveWriter::Form {
  std::variant<Zip, Tar> writer;
};

SubmissionArchiveWriter::SubmissionArchiveWriter(std::unique_ptr<Form> form)
    : form_(std::move(form)) {}
// Move and destructor are defaulted here, where Form is complete, as unique_ptr requires.
SubmissionArchiveWriter::SubmissionArchiveWriter(SubmissionArchiveWriter&&) noexcept = default;
SubmissionArchiveWriter& SubmissionArchiveWriter::operator=(SubmissionArchiveWriter&&) noexcept =
    default;
SubmissionArchiveWriter::~SubmissionArchiveWriter() = default;

std::expected<SubmissionArchiveWriter, FrameworkError> SubmissionArchiveWriter::create(
    ArchiveFormat format, bool deterministic, unsigned threads) {
  if (format == ArchiveFormat::Zip) {
    // Zip treats 0 threads as 1, compressing entries on the calling thread.
    auto writer = ZipWriter::create(std::max(1u, threads));
    if (!writer) return std::unexpected(zip_failure(std::move(writer.error())));
    return SubmissionArchiveWriter(
        std::make_unique<Form>(Form{Zip(std::move(*writer), deterministic)}));
  }
  // The deterministic flag picks the tar header mode; for zip it fixes entry times instead.
  const TarHeaderMode mode = deterministic ? TarHeaderMode::Deterministic : TarHeaderMode::Complete;
  std::optional<ZstdEncoder> zstd;
  if (format == ArchiveFormat::TarZstd) {
    auto encoder = ZstdEncoder::create(0, zstd_workers_for(threads));
    if (!encoder) return std::unexpected(FrameworkError::zstd_write(std::move(encoder.error())));
    zstd.emplace(std::move(*encoder));
  }
  return SubmissionArchiveWriter(std::make_unique<Form>(Form{Tar(mode, std::move(zstd))}));
}

std::expected<void, FrameworkError> SubmissionArchiveWriter::add_directory(const fs::path& path,
                                                                           std::string_view name) {
  log(LogLevel::Trace, kLogTarget, "adding directory {}", name);
  // Zip takes an owned name because it may append a separator; anything else must be the Tar
  // alternative.
  if (auto* zip = std::get_if<Zip>(&form_->writer))
    return zip->add_directory(path, std::string(name));
  return std::get<Tar>(form_->writer).add_directory(path, name);
}

std::expected<void, FrameworkError> SubmissionArchiveWriter::add_file(const fs::path& path,
                                                                      std::string_view name) {
  log(LogLevel::Trace, kLogTarget, "writing file {} as {}", display_path(path), name);
  if (auto* zip = std::get_if<Zip>(&form_->writer)) return zip->add_file(path, name);
  return std::get<Tar>(form_->writer).add_file(path, name);
}

std::expected<std::string, FrameworkError> SubmissionArchiveWriter::finish() && {
  return std::visit([](auto&& writer) { return std::move(writer).finish(); },
                    std::move(form_->writer));
}

std::string archive_entry_name(const fs::path& path) {
  // Example: "ex1/" gives "ex1", because its trailing empty part is skipped. "/ex1" gives "\/ex1",
  // its root part written as a backslash.
  std::string name;
  for (const fs::path& part : path) {
    const std::string& text = part.native();
    // A trailing separator shows up as an empty last part.
    if (text.empty()) continue;
    if (!name.empty()) name += '/';
    // utf8_lossy replaces invalid sequences, which is how two distinct paths can end up sharing
    // one entry name.
    name += part.has_root_directory() ? std::string("\\") : utf8_lossy(text);
  }
  return name;
}

}  // namespace velk
