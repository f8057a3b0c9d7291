#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "decode/source.h"

namespace velk {

/// The JSON text reader (RFC 8259, UTF-8): a `Source` over the bytes of one
/// document, reading from the first value on in a single forward pass.
///
/// Our own rather than a library's: the failures must name the exact
/// position ("... at line L column C", the column counted in bytes) and the
/// path of the failing field, keys of no field must be skipped cheaply
/// without limit on their nesting, and duplicate keys must be seen.
///
/// Arrays and objects that are read (not skipped) spend one unit of a
/// nesting budget of 128 each, so at most 127 are open at once.
class JsonReader final : public Source {
 public:
  explicit JsonReader(std::string_view text);

  /// Refuses the array element that comes after the first `limit` of the
  /// document, all arrays together (the elements of skipped values are not
  /// counted), with `message`, before anything of it is read: a document of
  /// millions of tiny values is refused before they are held. Without a
  /// message the failure is "more than {limit} array elements".
  void limit_items(std::uint64_t limit, std::string message = {});

  bool read_bool(bool& out) override;
  bool read_number(Number& out, std::string_view expecting) override;
  bool read_string(std::string& out, std::string_view expecting) override;
  using Source::read_string;
  bool read_null(bool& is_null) override;
  bool skip() override;
  bool buffer(BufferedValue& out) override;
  bool read_compound(const CompoundVisitor& visitor) override;
  bool read_enum(const EnumVisitor& visitor) override;
  bool read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                     void* target) override;
  bool fail_invalid_type(std::string_view expecting) override;

  /// After the value: fails with "trailing characters" unless only white
  /// space is left.
  bool finish();

 private:
  friend class JsonSeqAccess;
  friend class JsonMapAccess;
  friend class JsonVariantAccess;

  [[nodiscard]] std::optional<TextPosition> position_here() const override;
  [[nodiscard]] TextPosition position_of(std::size_t index) const;
  [[nodiscard]] std::size_t index() const { return static_cast<std::size_t>(cur_ - begin_); }

  /// Failure at the current index, or at the byte after it (the one peeked at).
  bool error(const char* message);
  bool peek_error(const char* message);

  /// Skips white space; the next byte, or -1 at the end.
  int peek_ws();
  bool parse_ident(std::string_view rest);
  bool parse_number(bool positive, Number& out);
  bool parse_float(const char* start, bool positive, Number& out);
  /// After the opening quote: the string's text, pointing into the input or
  /// into the scratch buffer when it had escapes.
  bool parse_string(std::string_view& out);
  bool parse_escape();
  bool parse_unicode_escape();
  bool decode_hex4(unsigned& out);
  bool ignore_string();
  bool ignore_escape();
  bool ignore_number();
  bool ignore_value();
  /// "invalid type: {the value here}, expected {expecting}"; scalars are read
  /// to describe them, so a fault inside one is reported instead.
  bool peek_invalid_type(std::string_view expecting);
  bool enter();
  void leave() { ++depth_; }
  /// Spends one element of the item budget; fails when there is none left.
  bool take_item();
  bool end_seq();
  bool end_map();

  const char* begin_;
  const char* cur_;
  const char* end_;
  int depth_ = 128;
  std::uint64_t items_left_ = std::numeric_limits<std::uint64_t>::max();
  std::string too_many_items_;
  std::string scratch_;
  std::string skip_stack_;
};

}  // namespace velk
