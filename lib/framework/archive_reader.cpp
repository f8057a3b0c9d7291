/*
 * Reads entries from an in-memory tar, zstd-compressed tar or zip archive kept in one heap
 * ArchiveState that the reader, its iterations and its entries all point to. Zip entries are
 * opened by index or by name. Tar entries stream in order, so iter and by_path each rewind, which
 * starts a new pass and rebuilds the tar stream from the first byte. A pass number stamps each
 * iteration and a generation number stamps each tar entry, so a stale iteration or a tar entry
 * past its header fails instead of reading wrong bytes. Every entry read is charged against the
 * unpack budget, which restarts with each pass.
 */
#include "framework/archive_reader.h"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "framework/zstd_stream.h"
#include "util/text.h"

namespace velk {

namespace detail {

// Everything an `ArchiveReader` owns, on the heap so that the borrowed views
// (libzip's source, the tar reader's source) stay put when the reader moves.
struct ArchiveState {
  ArchiveFormat format;
  std::string bytes;
  // What the entries of the current pass may yield.
  UnpackBudget budget{0, 0};
  std::optional<MemoryReader> memory;
  std::optional<ZstdDecoder> zstd;
  std::optional<TarReader> tar;
  std::optional<ZipReader> zip;
  // A new pass starts at every rewind; a tar entry is current until the next header.
  uint64_t pass = 0;
  // The generation is bumped by every rewind and every tar next_entry, so only the entry from the
  // latest header matches it.
  uint64_t generation = 0;

  // Remakes the tar stream from the first byte. Zip entries are opened by
  // index, so a zip needs nothing.
  std::expected<void, FrameworkError> rewind() {
    ++pass;
    ++generation;
    budget.restart();
    switch (format) {
      case ArchiveFormat::Zip:
        return {};
      case ArchiveFormat::Tar:
        // The tar reader borrows `memory`, so it is dropped before `memory` is remade.
        tar.reset();
        memory.emplace(bytes);
        tar.emplace(*memory);
        return {};
      case ArchiveFormat::TarZstd: {
        // The tar reader reads through the decoder, so it goes first here too.
        tar.reset();
        zstd.reset();
        auto decoder = ZstdDecoder::create(bytes);
        // On failure `tar` and `zstd` stay empty, so later next_entry and read calls fail rather
        // than read an old stream.
        if (!decoder) return std::unexpected(FrameworkError::zstd_read(std::move(decoder.error())));
        zstd.emplace(std::move(*decoder));
        tar.emplace(*zstd);
        return {};
      }
    }
    return {};
  }
};

}  // namespace detail

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Components as the platform rules read a stored path: "/" and "\" separate,
// empty and "." components drop out except a leading ".", and a leading
// separator is a root component of its own.
std::vector<std::string_view> components(std::string_view path) {
  // For example, "/a//./b" gives {"/", "a", "b"} and "./x" gives {".", "x"}.
  std::vector<std::string_view> out;
  if (!path.empty() && is_separator(path.front())) out.emplace_back("/");
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t j = i;
    while (j < path.size() && !is_separator(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && (part != "." || out.empty())) out.push_back(part);
    i = j;
  }
  return out;
}

// Backslashes become slashes so std::filesystem::path splits on them on every platform.
std::string with_slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// A zip name is safe when it is relative (no root, no drive) and never
// climbs above the archive's top.
bool is_enclosed_zip_name(std::string_view name) {
  // A leading separator or a drive prefix such as "C:" makes a name absolute.
  if (!name.empty() && is_separator(name.front())) return false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':')
    return false;
  // `depth` counts levels below the top: "a/../b" passes, while "a/../../b" reaches ".." at depth
  // 0 and fails.
  size_t depth = 0;
  for (std::string_view part : components(name)) {
    if (part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

FrameworkError zip_failure(ZipError e) {
  return FrameworkError::zip_error(box_error(std::move(e)));
}

}  // namespace

// ---- ArchiveEntry ----

ArchiveEntry::ArchiveEntry(detail::ArchiveState* owner, uint64_t generation, TarEntryHeader header)
    : owner_(owner), generation_(generation), tar_(std::move(header)) {}
ArchiveEntry::ArchiveEntry(detail::ArchiveState* owner, ZipFileReader zip)
    : owner_(owner), zip_(std::move(zip)) {}
ArchiveEntry::ArchiveEntry(ArchiveEntry&&) noexcept = default;
ArchiveEntry& ArchiveEntry::operator=(ArchiveEntry&&) noexcept = default;
ArchiveEntry::~ArchiveEntry() = default;

std::expected<std::filesystem::path, FrameworkError> ArchiveEntry::path() const {
  if (tar_) {
    auto p = tar_->path();
    if (!p) return std::unexpected(FrameworkError::tar_read(std::move(p.error())));
    return std::filesystem::path(with_slashes(std::move(*p)));
  }
  // When raw_name_with_nul yields a value, the entry is refused and its raw name is shown through
  // utf8_lossy.
  if (zip_->raw_name_with_nul())
    return std::unexpected(FrameworkError::zip_name(utf8_lossy(*zip_->raw_name_with_nul())));
  const std::string& name = zip_->name();
  if (!is_enclosed_zip_name(name)) return std::unexpected(FrameworkError::zip_name(name));
  return std::filesystem::path(with_slashes(name));
}

bool ArchiveEntry::is_dir() const { return tar_ ? tar_->is_dir() : zip_->is_dir(); }

bool ArchiveEntry::is_file() const {
  // A zip entry counts as a file only when it is neither a directory nor a symlink.
  return tar_ ? tar_->is_file() : !zip_->is_dir() && !zip_->is_symlink();
}

std::expected<size_t, IoError> ArchiveEntry::read(std::span<char> buffer) {
  // A tar entry stays readable only while its generation is current; zip entries carry their own
  // reader and have no such check.
  if (!zip_ && (owner_->generation != generation_ || !owner_->tar)) {
    return std::unexpected(IoError::custom(IoErrorKind::Other, "tar entry is no longer current"));
  }
  auto n = zip_ ? zip_->read(buffer) : owner_->tar->read(buffer);
  if (!n) return n;
  // The budget is charged after the bytes are copied, and if the charge fails the count is not
  // returned.
  if (auto taken = owner_->budget.take(*n); !taken)
    return std::unexpected(std::move(taken.error()));
  return n;
}

// ---- ArchiveIteration ----

std::expected<std::optional<ArchiveEntry>, FrameworkError> ArchiveIteration::next_entry() {
  detail::ArchiveState& s = *owner_;
  if (s.format == ArchiveFormat::Zip) {
    // Zip iteration goes by index and ignores passes. `next_index_` advances even when by_index
    // fails, so the next call moves on to the following entry.
    if (next_index_ >= s.zip->entry_count()) return std::nullopt;
    auto file = s.zip->by_index(next_index_++);
    if (!file) return std::unexpected(zip_failure(std::move(file.error())));
    return ArchiveEntry(owner_, std::move(*file));
  }
  // An iteration from an earlier pass, or one left after a failed rewind, fails here.
  if (pass_ != s.pass || !s.tar) {
    return std::unexpected(FrameworkError::tar_read(
        IoError::custom(IoErrorKind::Other, "a newer pass over the archive has started")));
  }
  // The generation is bumped before advancing, so the previous entry goes stale even if advancing
  // fails.
  ++s.generation;
  auto more = s.tar->next();
  if (!more) return std::unexpected(FrameworkError::tar_read(std::move(more.error())));
  if (!*more) return std::nullopt;
  return ArchiveEntry(owner_, s.generation, s.tar->header());
}

// ---- ArchiveReader ----

ArchiveReader::ArchiveReader(std::unique_ptr<detail::ArchiveState> state)
    : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

std::expected<ArchiveReader, FrameworkError> ArchiveReader::create(std::string bytes,
                                                                   ArchiveFormat format) {
  // The default budget is derived from the archive's byte size.
  const auto budget = UnpackBudget::for_archive(bytes.size());
  return create(std::move(bytes), format, budget);
}

std::expected<ArchiveReader, FrameworkError> ArchiveReader::create(std::string bytes,
                                                                   ArchiveFormat format,
                                                                   UnpackBudget budget) {
  auto state = std::make_unique<detail::ArchiveState>();
  state->format = format;
  state->bytes = std::move(bytes);
  state->budget = budget;
  // A zip opens once; a tar format rewinds to build its first stream.
  if (format == ArchiveFormat::Zip) {
    auto zip = ZipReader::open(state->bytes);
    if (!zip) return std::unexpected(zip_failure(std::move(zip.error())));
    state->zip.emplace(std::move(*zip));
  } else if (auto rewound = state->rewind(); !rewound) {
    return std::unexpected(std::move(rewound.error()));
  }
  return ArchiveReader(std::move(state));
}

ArchiveFormat ArchiveReader::format() const { return state_->format; }

std::expected<ArchiveIteration, FrameworkError> ArchiveReader::iter() {
  // Every iteration rewinds, so earlier iterations and their tar entries go stale.
  if (auto rewound = state_->rewind(); !rewound) return std::unexpected(std::move(rewound.error()));
  return ArchiveIteration(state_.get(), state_->pass);
}

std::expected<ArchiveEntry, FrameworkError> ArchiveReader::by_path(std::string_view path) {
  // The rewind also runs for a zip, where it only restarts the budget and bumps the counters.
  if (auto rewound = state_->rewind(); !rewound) return std::unexpected(std::move(rewound.error()));
  detail::ArchiveState& s = *state_;
  if (s.format == ArchiveFormat::Zip) {
    auto file = s.zip->by_name(path);
    if (!file) return std::unexpected(zip_failure(std::move(file.error())));
    return ArchiveEntry(state_.get(), std::move(*file));
  }
  // Paths match by components, so "a/./b" and "a\b" find a stored "a/b", but "./a/b" does not.
  const std::vector<std::string_view> wanted = components(path);
  ArchiveIteration pass(state_.get(), s.pass);
  for (;;) {
    auto entry = pass.next_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (!*entry) break;
    auto stored = (*entry)->tar_->path();
    if (!stored) return std::unexpected(FrameworkError::tar_read(std::move(stored.error())));
    // The entry comes from the current pass and stays readable until the next rewind or
    // next_entry.
    if (components(*stored) == wanted) return std::move(**entry);
  }
  return std::unexpected(FrameworkError::tar_read(
      IoError::custom(IoErrorKind::Other, fmt::format("Could not find {} in tar", path))));
}

std::string ArchiveReader::into_inner() && {
  // Every view into `bytes` is dropped before the bytes move out, with the tar reader first
  // because it reads through the others.
  state_->tar.reset();
  state_->zstd.reset();
  state_->memory.reset();
  state_->zip.reset();
  return std::move(state_->bytes);
}

}  // namespace velk
