#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// Where in a document a decoding failure lies: the keys and list positions
/// from the outermost value inwards.
class FieldPath {
 public:
  struct Segment {
    enum class Kind : unsigned char {
      Key,        ///< an object key, a map key, or an enumeration variant's name
      Index,      ///< a 0-based array position
      Anonymous,  ///< a key whose text was not at hand (reading it failed)
    };
    Kind kind = Kind::Anonymous;
    std::string key;
    std::size_t index = 0;

    static Segment of_key(std::string_view k) { return {Kind::Key, std::string(k), 0}; }
    static Segment of_index(std::size_t i) { return {Kind::Index, {}, i}; }
    static Segment anonymous() { return {}; }
    friend bool operator==(const Segment&, const Segment&) = default;
  };

  FieldPath() = default;
  explicit FieldPath(std::vector<Segment> segments) : segments_(std::move(segments)) {}

  void push_back(Segment s) { segments_.push_back(std::move(s)); }
  [[nodiscard]] const std::vector<Segment>& segments() const { return segments_; }
  [[nodiscard]] bool empty() const { return segments_.empty(); }
  /// True when some segment is a key or an index, i.e. the path is worth showing.
  [[nodiscard]] bool has_named_segment() const;

  /// Keys unquoted, "[i]" for indexes, "?" for anonymous segments, a dot
  /// between segments except before an index; "." for the empty path.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const FieldPath&, const FieldPath&) = default;

 private:
  std::vector<Segment> segments_;
};

}  // namespace velk
