#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/file_metadata.h"
#include "util/walk_error.h"

namespace velk {

/// One entry met by a `WalkDir`.
class WalkEntry {
 public:
  /// The root joined with the names below it.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// The last name of the path (for the root: its last component).
  [[nodiscard]] std::string_view file_name() const {
    return std::string_view(path_.native()).substr(name_start_, name_end_ - name_start_);
  }
  /// 0 for the root, 1 for its children, and so on.
  [[nodiscard]] size_t depth() const { return depth_; }
  /// The entry's kind, links not followed; a root given as a link reports its target.
  [[nodiscard]] FileKind kind() const { return kind_; }
  [[nodiscard]] bool is_dir() const { return kind_ == FileKind::Dir; }
  [[nodiscard]] bool is_file() const { return kind_ == FileKind::File; }
  [[nodiscard]] bool is_symlink() const { return kind_ == FileKind::Symlink; }
  /// True when the path itself is a link, also for a root that was followed.
  [[nodiscard]] bool path_is_symlink() const { return path_is_symlink_; }
  /// Fresh metadata, links not followed (except for a followed root).
  [[nodiscard]] std::expected<FileMetadata, WalkError> metadata() const;

 private:
  friend class WalkDir;
  std::filesystem::path path_;
  size_t name_start_ = 0;
  size_t name_end_ = 0;
  size_t depth_ = 0;
  FileKind kind_ = FileKind::Other;
  bool path_is_symlink_ = false;
  bool follow_ = false;
};

struct WalkOptions {
  /// Entries shallower than this are not reported (but still entered).
  size_t min_depth = 0;
  /// Directories at this depth are reported but not entered.
  size_t max_depth = std::numeric_limits<size_t>::max();
  /// Siblings in byte order of their names; otherwise in the order the file system lists them.
  bool sort_by_file_name = false;
  /// Directory handles open at once; a deeper directory makes the walk read the
  /// oldest open one to its end and close it.
  size_t max_open = 10;
  /// Keep an entry when true; a refused directory is not entered. Asked only
  /// for entries at `min_depth` or deeper.
  std::function<bool(const WalkEntry&)> filter = {};
};

/// Recursive walk of a directory tree, depth first, each directory before its
/// content. The root is followed when it is a link; links below it are
/// reported, never entered. Errors are reported in place and the walk goes on.
class WalkDir {
 public:
  using Item = std::expected<WalkEntry, WalkError>;

  explicit WalkDir(std::filesystem::path root, WalkOptions options = {});
  WalkDir(WalkDir&&) noexcept;
  WalkDir& operator=(WalkDir&&) noexcept;
  ~WalkDir();

  /// The next entry or error; none when the walk is done.
  std::optional<Item> next();

  class Iterator {
   public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(WalkDir* walk) : walk_(walk) { ++*this; }
    Item& operator*() { return *current_; }
    Item* operator->() { return &*current_; }
    Iterator& operator++() {
      current_ = walk_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !current_.has_value(); }

   private:
    WalkDir* walk_ = nullptr;
    std::optional<Item> current_;
  };

  Iterator begin() { return Iterator(this); }
  std::default_sentinel_t end() { return {}; }

 private:
  struct State;
  static WalkEntry make_entry(std::string path, std::pair<size_t, size_t> name, size_t depth,
                              FileKind kind, bool path_is_symlink, bool follow);
  std::unique_ptr<State> state_;
};

}  // namespace velk
