#pragma once

// The map of a sparse tar entry: which stretches of the file the archive
// stores, everything else being a hole that reads as zeros. GNU tar writes
// it in four forms: old GNU headers (type 'S', with extension blocks) and
// PAX records of formats 0.0, 0.1 and 1.0 (the last one at the start of the
// entry's data).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/io_error.h"

namespace velk::detail::tar {

struct SparseSegment {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct SparseMap {
  std::vector<SparseSegment> segments;
  /// The size of the whole file, holes included.
  uint64_t real_size = 0;
};

/// More segments than this are refused, so a hostile map cannot make the
/// reader allocate without bound.
inline constexpr size_t kMaxSparseSegments = 64 * 1024;

/// The GNU sparse records of one PAX header ("GNU.sparse.*"), in the forms
/// 0.0 (offset and numbytes records), 0.1 (one map record) and 1.0 (the
/// map in the data).
struct PaxSparse {
  std::optional<std::string> name;      // the real path of the file
  std::optional<uint64_t> real_size;    // size (0.x), realsize (1.0)
  std::optional<uint64_t> block_count;  // numblocks (0.x)
  std::vector<SparseSegment> segments;  // offset and numbytes pairs (0.0), map (0.1)
  bool offset_open = false;             // an offset waits for its numbytes (0.0)
  std::optional<std::string> major;
  std::optional<std::string> minor;

  /// Takes one record whose key starts with "GNU.sparse."; unknown keys are
  /// ignored.
  std::expected<void, IoError> apply(std::string_view key, std::string_view value);
  /// True when any record marks the entry as sparse.
  [[nodiscard]] bool any() const {
    return real_size || block_count || !segments.empty() || major || minor;
  }
};

/// Fills the map's size and, for formats 0.0 and 0.1, its segments from the
/// records; true when the segments are at the start of the data (1.0).
/// `Unsupported` naming `path` for another format.
std::expected<bool, IoError> take_pax_sparse(PaxSparse& sparse, std::string_view path,
                                             SparseMap& map);

/// Adds the segments of an old GNU header (four, from byte 386) or extension
/// block (21, from byte 0) to `map`; returns whether another extension block
/// follows. An entry whose offset field is empty ends the block's list.
std::expected<bool, IoError> add_old_gnu_segments(const char* block, bool extension,
                                                  SparseMap& map);

/// The old GNU header's full file size (bytes 483..494).
std::expected<uint64_t, IoError> old_gnu_real_size(const char* block);

/// The segments of a format 0.1 "GNU.sparse.map" value: "offset,length,...".
std::expected<std::vector<SparseSegment>, IoError> parse_sparse_map_value(std::string_view value);

/// Parses the format 1.0 map at the start of an entry's data as its blocks
/// arrive: the count and then offset and length of each segment, each number
/// ended by a newline. Each byte is looked at once, whatever the pieces, so a
/// map near the size limit costs no more than reading it.
class SparseMapTextParser {
 public:
  /// Takes the next piece of the text; true once the map is whole, the rest
  /// of the piece being padding. `InvalidData`: "malformed tar sparse map",
  /// or "tar sparse map is too large" for a count above the limit.
  std::expected<bool, IoError> feed(std::string_view piece);
  /// The segments, once `feed` has said the map is whole.
  [[nodiscard]] std::vector<SparseSegment> take_segments() && { return std::move(segments_); }

 private:
  std::expected<void, IoError> take_number(uint64_t number);

  // The digits of a number that the end of a piece cut.
  std::string digits_;
  std::optional<uint64_t> count_;
  // An offset that waits for its length.
  std::optional<uint64_t> offset_;
  std::vector<SparseSegment> segments_;
  bool whole_ = false;
};

/// Checks that the segments lie in order, do not overlap, end within the
/// file and store no more than `stored` bytes of data.
std::expected<void, IoError> check_sparse_map(const SparseMap& map, uint64_t stored);

/// A decimal number as PAX records and the 1.0 map write it; none when the
/// text is anything else.
std::optional<uint64_t> parse_decimal(std::string_view text);

}  // namespace velk::detail::tar
