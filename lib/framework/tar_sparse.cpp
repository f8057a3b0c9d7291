/*
 * Parses and checks the sparse maps of GNU tar entries in each of their forms. PAX records reach
 * `PaxSparse::apply` one at a time, and `take_pax_sparse` turns the collected records into a
 * `SparseMap` once the header is complete. Old GNU headers and their extension blocks go through
 * `add_old_gnu_segments`, called again for each block while it returns true. The format 1.0 text
 * at the start of the data is fed piece by piece to `SparseMapTextParser`. `check_sparse_map`
 * tests a finished map against the entry's stored size.
 */
#include "framework/tar_sparse.h"

#include <fmt/format.h>

#include <charconv>

#include "framework/tar_header.h"
#include "util/error.h"

namespace velk::detail::tar {

namespace {

IoError malformed() {
  return IoError::custom(IoErrorKind::InvalidData, "malformed tar sparse map");
}
IoError too_large() {
  return IoError::custom(IoErrorKind::InvalidData, "tar sparse map is too large");
}

// Each segment is two 12-byte numeric fields, offset then length. The four header segments fill
// bytes 386..481 (386 + 4 * 24 = 482), just before the extended flag at 482. The 21 extension
// segments fill bytes 0..503 (21 * 24 = 504), just before the flag at 504.
constexpr size_t kOldGnuMapOffset = 386;
constexpr size_t kOldGnuHeaderSegments = 4;
constexpr size_t kOldGnuIsExtended = 482;
constexpr Field kOldGnuRealSize{483, 12};
constexpr size_t kExtensionSegments = 21;
constexpr size_t kExtensionIsExtended = 504;
constexpr size_t kSegmentFieldSize = 12;

std::expected<void, IoError> add_segment(std::vector<SparseSegment>& segments,
                                         SparseSegment segment) {
  // The cap is tested before the push, so a list never grows past kMaxSparseSegments; the segment
  // after the last allowed one fails with "too large".
  if (segments.size() >= kMaxSparseSegments) return std::unexpected(too_large());
  segments.push_back(segment);
  return {};
}

}  // namespace

std::optional<uint64_t> parse_decimal(std::string_view text) {
  uint64_t value = 0;
  // The whole text must be digits that fit in 64 bits: "512" gives 512, while "", "12a", "+1",
  // "-1" and a value past the uint64 range give none.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::expected<void, IoError> PaxSparse::apply(std::string_view key, std::string_view value) {
  // A repeated key replaces the earlier value; no record is rejected for coming twice.
  if (key == "GNU.sparse.name") {
    name = std::string(value);
    return {};
  }
  if (key == "GNU.sparse.major" || key == "GNU.sparse.minor") {
    (key == "GNU.sparse.major" ? major : minor) = std::string(value);
    return {};
  }
  if (key == "GNU.sparse.map") {
    // A map record replaces every segment collected so far, including pairs from offset and
    // numbytes records.
    auto parsed = parse_sparse_map_value(value);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    segments = std::move(*parsed);
    return {};
  }
  const bool numeric = key == "GNU.sparse.size" || key == "GNU.sparse.realsize" ||
                       key == "GNU.sparse.numblocks" || key == "GNU.sparse.offset" ||
                       key == "GNU.sparse.numbytes";
  // Keys outside the numeric set are ignored, but a numeric key whose value is not a plain decimal
  // fails the whole header.
  if (!numeric) return {};
  const auto number = parse_decimal(value);
  if (!number) return std::unexpected(malformed());
  // size and realsize share one slot, so whichever record comes last sets the file size.
  if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
    real_size = number;
  } else if (key == "GNU.sparse.numblocks") {
    block_count = number;
  } else if (key == "GNU.sparse.offset") {
    // Format 0.0 pairs records: an offset opens a segment of length 0 and the next numbytes closes
    // it. For example, offset=0, numbytes=512, offset=4096, numbytes=10 gives {0,512} and
    // {4096,10}. Two offsets in a row, or a numbytes with no open offset, are malformed.
    if (offset_open) return std::unexpected(malformed());
    if (auto added = add_segment(segments, {*number, 0}); !added) return added;
    offset_open = true;
  } else {
    if (!offset_open) return std::unexpected(malformed());
    segments.back().length = *number;
    offset_open = false;
  }
  return {};
}

std::expected<bool, IoError> take_pax_sparse(PaxSparse& sparse, std::string_view path,
                                             SparseMap& map) {
  // A sparse header needs a file size and must not end with an offset still waiting for its
  // numbytes.
  if (!sparse.real_size || sparse.offset_open) return std::unexpected(malformed());
  map.real_size = *sparse.real_size;
  if (sparse.major || sparse.minor) {
    // Any major or minor record means the map lives in the data, and only exactly "1" and "0" are
    // accepted. A true return tells the caller to read the segments from the data. The records'
    // own segments are not used then.
    if (sparse.major == "1" && sparse.minor == "0") return true;
    return std::unexpected(IoError::custom(
        IoErrorKind::Unsupported,
        fmt::format("tar entry {} is a sparse file of format {}.{}, which is not supported",
                    debug_quote(path), sparse.major.value_or("?"), sparse.minor.value_or("?"))));
  }
  // When numblocks is present it must match the pairs found; numblocks=3 with two pairs fails.
  if (sparse.block_count && *sparse.block_count != sparse.segments.size())
    return std::unexpected(malformed());
  map.segments = std::move(sparse.segments);
  return false;
}

std::expected<bool, IoError> add_old_gnu_segments(const char* block, bool extension,
                                                  SparseMap& map) {
  const size_t first = extension ? 0 : kOldGnuMapOffset;
  const size_t count = extension ? kExtensionSegments : kOldGnuHeaderSegments;
  for (size_t i = 0; i < count; ++i) {
    // For example, header segment 2 starts at 386 + 2 * 24 = 434.
    const size_t at = first + i * 2 * kSegmentFieldSize;
    // An empty offset field ends this block's list early; the extended flag is still read below.
    if (block[at] == '\0') break;
    const auto offset = parse_number(block, {at, kSegmentFieldSize});
    const auto length = parse_number(block, {at + kSegmentFieldSize, kSegmentFieldSize});
    if (!offset || !length) return std::unexpected(malformed());
    if (auto added = add_segment(map.segments, {*offset, *length}); !added)
      return std::unexpected(std::move(added.error()));
  }
  return block[extension ? kExtensionIsExtended : kOldGnuIsExtended] != '\0';
}

std::expected<uint64_t, IoError> old_gnu_real_size(const char* block) {
  // Bytes 483..494 hold the full size, holes included; an unreadable field is malformed.
  const auto size = parse_number(block, kOldGnuRealSize);
  if (!size) return std::unexpected(malformed());
  return *size;
}

std::expected<std::vector<SparseSegment>, IoError> parse_sparse_map_value(std::string_view value) {
  std::vector<uint64_t> numbers;
  // "0,512,4096,10" gives the numbers 0, 512, 4096, 10 and so two segments. An empty value gives
  // no segments. A trailing comma fails at the empty-rest test, and an odd count fails after the
  // loop.
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const auto number = parse_decimal(value.substr(0, comma));
    if (!number) return std::unexpected(malformed());
    // Counting numbers rather than pairs caps the map at kMaxSparseSegments segments before any
    // pair is built.
    if (numbers.size() >= 2 * kMaxSparseSegments) return std::unexpected(too_large());
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
    if (value.empty()) return std::unexpected(malformed());
  }
  if (numbers.size() % 2 != 0) return std::unexpected(malformed());
  std::vector<SparseSegment> segments;
  segments.reserve(numbers.size() / 2);
  for (size_t i = 0; i < numbers.size(); i += 2) segments.push_back({numbers[i], numbers[i + 1]});
  return segments;
}

std::expected<bool, IoError> SparseMapTextParser::feed(std::string_view piece) {
  // Each pass takes one newline-ended line. The loop stops as soon as the map is whole, and the
  // rest of the piece is padding. A parser that is already whole returns true at once.
  while (!whole_) {
    const size_t newline = piece.find('\n');
    const std::string_view head = piece.substr(0, newline);
    // Only digits may come before the newline: a space, a carriage return or a sign fails. An
    // empty line fails later, when parsing the empty text.
    if (head.find_first_not_of("0123456789") != std::string_view::npos)
      return std::unexpected(malformed());
    if (newline == std::string_view::npos) {
      // The number may go on in the next piece.
      digits_.append(head);
      return false;
    }
    piece.remove_prefix(newline + 1);
    std::optional<uint64_t> number;
    if (digits_.empty()) {
      number = parse_decimal(head);
    } else {
      digits_.append(head);
      number = parse_decimal(digits_);
      digits_.clear();
    }
    if (!number) return std::unexpected(malformed());
    if (auto taken = take_number(*number); !taken) return std::unexpected(std::move(taken.error()));
  }
  return true;
}

std::expected<void, IoError> SparseMapTextParser::take_number(uint64_t number) {
  // The first number is the segment count, refused above the cap. After it, numbers alternate
  // between offset and length. For example, "2\n0\n5\n9\n3\n" gives {0,5} and {9,3}, and the map
  // is whole after the fifth line. A count of 0 makes it whole at the first line.
  if (!count_) {
    if (number > kMaxSparseSegments) return std::unexpected(too_large());
    count_ = number;
  } else if (!offset_) {
    offset_ = number;
  } else {
    segments_.push_back({*offset_, number});
    offset_.reset();
  }
  whole_ = segments_.size() == *count_ && !offset_;
  return {};
}

std::expected<void, IoError> check_sparse_map(const SparseMap& map, uint64_t stored) {
  uint64_t end = 0;
  uint64_t data = 0;
  for (const SparseSegment& s : map.segments) {
    // Touching segments are allowed, because offset equal to the previous end passes. The bound is
    // tested as offset > real_size - length so that offset + length cannot overflow. With
    // real_size 100, {90,20} fails because 90 > 80. An empty map always passes.
    if (s.offset < end || s.length > map.real_size || s.offset > map.real_size - s.length)
      return std::unexpected(malformed());
    end = s.offset + s.length;
    data += s.length;  // no overflow: the segments lie apart within real_size
  }
  // The segments' lengths must fit in the bytes the archive stores for the entry.
  if (data > stored) return std::unexpected(malformed());
  return {};
}

}  // namespace velk::detail::tar
