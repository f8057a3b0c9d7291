#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

/// Test name to its point names. A points file at the results-file limit
/// holds millions of lines, so every entry lives in one buffer of text and
/// the table holds only where each starts: a few bytes beside the text
/// rather than a node and strings of its own. Copyable and movable.
class PointsMap {
 public:
  PointsMap() = default;
  PointsMap(std::initializer_list<std::pair<std::string, std::vector<std::string>>> entries);

  /// Sets the points of `name`, in place of any it had. A point holds no
  /// line feed (the points of a line are split at white space).
  void assign(std::string_view name, const std::vector<std::string_view>& points);
  /// The points of `name`, taken out: the name then has none. Empty when
  /// it had none.
  std::vector<std::string> take(std::string_view name);

  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  /// The same names with the same points.
  bool operator==(const PointsMap& other) const;

 private:
  struct Entry {
    std::string_view name;
    std::string_view points;  // each point followed by a line feed
    bool taken = false;
  };
  // The points length of an entry whose points were taken.
  static constexpr uint32_t kTaken = UINT32_MAX;
  [[nodiscard]] Entry entry_at(uint64_t offset) const;
  // The slot that holds `name`, or the empty one where it would go.
  [[nodiscard]] size_t slot_of(std::string_view name) const;
  void grow();

  std::string text_;
  // Offset of an entry in `text_` plus one; 0 is an empty slot. Its size is
  // a power of two, at most half full.
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

}  // namespace velk
