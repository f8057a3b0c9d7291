// The walker is our own: the standard recursive iterator can neither cap its
// open directory handles nor report an unreadable directory and go on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "util/walk_dir.h"

namespace velk {

namespace {

FileKind kind_of_dtype(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return FileKind::Dir;
    case DT_REG:
      return FileKind::File;
    case DT_LNK:
      return FileKind::Symlink;
    default:
      return FileKind::Other;
  }
}

// A directory's entry read ahead: its name and what readdir knew of its type,
// or the error that stopped the listing.
struct Child {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  std::optional<IoError> error;
};

// One directory being listed. `handle` is null once the listing was read
// into `buffered` (sorting, or to give back a handle) or has ended.
struct Frame {
  std::string dir;
  size_t depth = 0;
  DIR* handle = nullptr;
  std::vector<Child> buffered;
  size_t next = 0;
  bool ended = false;

  Frame() = default;
  Frame(Frame&& o) noexcept
      : dir(std::move(o.dir)),
        depth(o.depth),
        handle(std::exchange(o.handle, nullptr)),
        buffered(std::move(o.buffered)),
        next(o.next),
        ended(o.ended) {}
  Frame& operator=(Frame&&) = delete;
  Frame(const Frame&) = delete;
  ~Frame() {
    if (handle != nullptr) ::closedir(handle);
  }

  // The next name from the open handle; none at the end or on an error,
  // which is then returned as the child's error.
  std::optional<Child> read_handle() {
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(handle);
      if (d == nullptr) {
        const int err = errno;
        ::closedir(std::exchange(handle, nullptr));
        ended = true;
        if (err != 0) return Child{{}, DT_UNKNOWN, IoError::from_errno(err)};
        return std::nullopt;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      return Child{std::string(name), d->d_type, std::nullopt};
    }
  }

  // Reads what is left of the listing into memory and closes the handle.
  void drain() {
    while (handle != nullptr) {
      auto c = read_handle();
      if (!c) break;
      buffered.push_back(std::move(*c));
    }
  }

  std::optional<Child> next_child() {
    if (next < buffered.size()) return std::move(buffered[next++]);
    if (handle == nullptr) return std::nullopt;
    return read_handle();
  }
};

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The last component of a root path as [start, end), trailing slashes
// aside; a root without one ("/") is its own name.
std::pair<size_t, size_t> root_name(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end <= 1) return {0, end};
  const size_t slash = path.rfind('/', end - 1);
  return {slash == std::string::npos ? 0 : slash + 1, end};
}

}  // namespace

std::expected<FileMetadata, WalkError> WalkEntry::metadata() const {
  auto m = file_metadata(path_, follow_ ? FollowLinks::Yes : FollowLinks::No);
  if (!m) return std::unexpected(WalkError::io(path_, std::move(m.error())));
  return *m;
}

struct WalkDir::State {
  std::string root;
  WalkOptions options;
  bool started = false;
  std::vector<Frame> stack;
  // A directory just reported that is entered on the next call, so that its
  // own entry comes before any error of listing it.
  std::optional<std::pair<std::string, size_t>> pending;
  bool pending_is_root = false;

  size_t open_handles() const {
    return static_cast<size_t>(std::count_if(stack.begin(), stack.end(),
                                             [](const Frame& f) { return f.handle != nullptr; }));
  }

  std::optional<WalkError> enter(std::string dir, size_t depth, bool is_root) {
    if (options.max_open > 0 && open_handles() >= options.max_open) {
      for (auto& f : stack) {
        if (f.handle != nullptr) {
          f.drain();
          break;
        }
      }
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
    int fd;
    do {
      fd = ::open(dir.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return WalkError::io(std::filesystem::path(dir), IoError::last_os_error());
    DIR* handle = ::fdopendir(fd);
    if (handle == nullptr) {
      const int err = errno;
      ::close(fd);
      return WalkError::io(std::filesystem::path(dir), IoError::from_errno(err));
    }
    Frame frame;
    frame.dir = std::move(dir);
    frame.depth = depth;
    frame.handle = handle;
    if (options.sort_by_file_name) {
      frame.drain();
      // A listing error stays last, where it stopped the listing.
      auto end = frame.buffered.end();
      if (!frame.buffered.empty() && frame.buffered.back().error) --end;
      std::sort(frame.buffered.begin(), end,
                [](const Child& a, const Child& b) { return a.name < b.name; });
    }
    stack.push_back(std::move(frame));
    return std::nullopt;
  }
};

WalkEntry WalkDir::make_entry(std::string path, std::pair<size_t, size_t> name, size_t depth,
                              FileKind kind, bool path_is_symlink, bool follow) {
  WalkEntry e;
  e.path_ = std::filesystem::path(std::move(path));
  e.name_start_ = name.first;
  e.name_end_ = name.second;
  e.depth_ = depth;
  e.kind_ = kind;
  e.path_is_symlink_ = path_is_symlink;
  e.follow_ = follow;
  return e;
}

WalkDir::WalkDir(std::filesystem::path root, WalkOptions options)
    : state_(std::make_unique<State>()) {
  state_->root = std::move(root).native();
  state_->options = std::move(options);
}

WalkDir::WalkDir(WalkDir&&) noexcept = default;
WalkDir& WalkDir::operator=(WalkDir&&) noexcept = default;
WalkDir::~WalkDir() = default;

std::optional<WalkDir::Item> WalkDir::next() {
  State& s = *state_;
  const WalkOptions& opt = s.options;

  if (!s.started) {
    s.started = true;
    auto target = file_metadata(s.root, FollowLinks::Yes);
    if (!target)
      return Item(std::unexpect,
                  WalkError::io(std::filesystem::path(s.root), std::move(target.error())));
    struct stat lst {};
    const bool is_link = ::lstat(s.root.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    WalkEntry root = make_entry(s.root, root_name(s.root), 0, target->kind, is_link, true);
    const bool descend = root.is_dir() && opt.max_depth > 0;
    if (opt.min_depth == 0) {
      if (opt.filter && !opt.filter(root)) return std::nullopt;
      if (descend) {
        s.pending.emplace(s.root, 0);
        s.pending_is_root = true;
      }
      return Item(std::move(root));
    }
    if (descend) {
      s.pending.emplace(s.root, 0);
      s.pending_is_root = true;
    }
  }

  for (;;) {
    if (s.pending) {
      auto [dir, depth] = std::move(*s.pending);
      s.pending.reset();
      if (auto err = s.enter(std::move(dir), depth, std::exchange(s.pending_is_root, false))) {
        return Item(std::unexpect, std::move(*err));
      }
    }
    if (s.stack.empty()) return std::nullopt;

    Frame& frame = s.stack.back();
    std::optional<Child> child = frame.next_child();
    if (!child) {
      s.stack.pop_back();
      continue;
    }
    if (child->error) {
      WalkError err = WalkError::io(std::filesystem::path(frame.dir), std::move(*child->error));
      s.stack.pop_back();
      return Item(std::unexpect, std::move(err));
    }

    std::string path = join(frame.dir, child->name);
    const std::pair<size_t, size_t> name{path.size() - child->name.size(), path.size()};
    const size_t depth = frame.depth + 1;
    FileKind kind = kind_of_dtype(child->type);
    if (child->type == DT_UNKNOWN) {
      auto m = file_metadata(path, FollowLinks::No);
      if (!m)
        return Item(std::unexpect,
                    WalkError::io(std::filesystem::path(path), std::move(m.error())));
      kind = m->kind;
    }
    const bool descend = kind == FileKind::Dir && depth < opt.max_depth;
    if (depth < opt.min_depth) {
      if (descend) s.pending.emplace(std::move(path), depth);
      continue;
    }
    WalkEntry entry =
        make_entry(std::move(path), name, depth, kind, kind == FileKind::Symlink, false);
    if (opt.filter && !opt.filter(entry)) continue;
    if (descend) s.pending.emplace(entry.path().native(), depth);
    return Item(std::move(entry));
  }
}

}  // namespace velk
