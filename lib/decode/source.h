#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_error.h"
#include "decode/number.h"

namespace velk {

class Source;
class BufferedValue;
struct EnumDesc;

/// Reads one value from `source` into the object at `target`. Returns false
/// after recording the failure in the source.
using ReadFn = bool (*)(Source& source, void* target);

/// An object key as a source hands it over. `text` stays valid until the next
/// call on the access. `index` is set by sources whose keys may be whole
/// numbers (a YAML `0:` names a record's first field).
struct KeyRef {
  std::string_view text;
  std::optional<std::uint64_t> index;
};

/// The entries of an object, as a source walks them for a visitor.
class MapAccess {
 public:
  /// Moves to the next entry and reads its key; `has_key` is false at the end.
  virtual bool next_key(KeyRef& key, bool& has_key) = 0;
  /// Reads the current entry's value with `read`, inside the key's path segment.
  /// Every entry's value must be read exactly once (skipping is reading).
  virtual bool value(ReadFn read, void* target) = 0;
  /// The source that failures of the visitor itself are recorded in.
  virtual Source& source() = 0;

 protected:
  ~MapAccess() = default;
};

/// The elements of an array, as a source walks them for a visitor.
class SeqAccess {
 public:
  /// Whether another element follows.
  virtual bool next(bool& has_element) = 0;
  /// Reads that element with `read`, inside its index's path segment.
  virtual bool element(ReadFn read, void* target) = 0;
  virtual Source& source() = 0;

 protected:
  ~SeqAccess() = default;
};

/// What to do with an object or an array. A null visitor means that form is
/// not accepted, and the value fails as an invalid type against `expecting`.
struct CompoundVisitor {
  std::string_view expecting;
  bool (*visit_map)(MapAccess& map, void* ctx) = nullptr;
  bool (*visit_seq)(SeqAccess& seq, void* ctx) = nullptr;
  void* ctx = nullptr;
  /// What an object's keys must be, for sources whose keys need not be
  /// strings (a YAML sequence as a key): "field identifier" for records.
  std::string_view key_expecting = "a string";
};

/// The content of an enumeration value once its variant is known.
class VariantAccess {
 public:
  /// The variant carries nothing: no content, or a null one.
  virtual bool unit() = 0;
  /// The variant carries a record (a struct variant).
  virtual bool compound(const CompoundVisitor& visitor) = 0;

 protected:
  ~VariantAccess() = default;
};

/// Reads an enumeration value: the source finds the variant's name, checks it
/// against `desc` and hands its index and content to `visit`.
struct EnumVisitor {
  const EnumDesc* desc = nullptr;
  bool (*visit)(std::size_t variant, VariantAccess& content, void* ctx) = nullptr;
  void* ctx = nullptr;
};

/// The first failure of a decoding. The path is collected innermost first
/// while the failure travels outwards.
struct DecodeFailure {
  bool failed = false;
  std::string message;
  std::optional<TextPosition> position;
  std::vector<FieldPath::Segment> reversed_path;

  [[nodiscard]] DecodeError to_error() const;
};

/// A document being decoded, positioned at one value: the JSON text, a
/// buffered JSON tree, and later YAML and TOML trees. Each reader consumes
/// exactly one value. All readers return false after recording a failure;
/// once a source has failed, the decoding is over.
///
/// Sources decide what each JSON-like kind looks like in their format; the
/// record rules on top of them (fields, duplicates, missing fields, lists,
/// maps, variants) are shared, see `record.h`.
class Source {
 public:
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  virtual bool read_bool(bool& out) = 0;
  /// Any number; another kind fails as an invalid type against `expecting`.
  virtual bool read_number(Number& out, std::string_view expecting) = 0;
  virtual bool read_string(std::string& out, std::string_view expecting) = 0;
  bool read_string(std::string& out) { return read_string(out, "a string"); }
  /// Consumes a null and sets `is_null`; any other value is left unread.
  virtual bool read_null(bool& is_null) = 0;
  /// Reads the value without keeping it.
  virtual bool skip() = 0;
  /// Reads the value whole into an owned tree.
  virtual bool buffer(BufferedValue& out) = 0;
  /// An object or an array, handed to the visitor.
  virtual bool read_compound(const CompoundVisitor& visitor) = 0;
  /// An enumeration value: a string naming the variant, or an object whose
  /// single key names it and whose value is the content.
  virtual bool read_enum(const EnumVisitor& visitor) = 0;
  /// Tries `alternatives` in order on the same value, each reading into
  /// `target`; the first that succeeds wins. Their failures are dropped: when
  /// all fail, the failure is "data did not match any variant of untagged
  /// enum {name}".
  virtual bool read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                             void* target) = 0;
  /// Fails with "invalid type: {the current value}, expected {expecting}".
  virtual bool fail_invalid_type(std::string_view expecting) = 0;

  /// Records a failure found at the current place (after the value just read).
  bool fail(std::string message);
  /// Records a failure of a record's own checks; the enclosing object or
  /// array gives its position when it has been read to its end.
  bool fail_deferred(std::string message);

  [[nodiscard]] bool failed() const { return failure_->failed; }
  [[nodiscard]] DecodeFailure& failure() { return *failure_; }

  /// Adds a path segment to the recorded failure while it travels outwards.
  void add_key_segment(std::string_view key);
  void add_index_segment(std::size_t index);
  void add_anonymous_segment();

 protected:
  /// A source with its own failure, or one that records into `shared`.
  explicit Source(DecodeFailure* shared = nullptr) : failure_(shared != nullptr ? shared : &own_) {}
  /// The position that `fail` records; none for sources without text.
  [[nodiscard]] virtual std::optional<TextPosition> position_here() const { return std::nullopt; }
  /// Records a failure at `position`.
  bool fail_at(std::string message, std::optional<TextPosition> position);
  /// Gives a recorded failure that has no position yet the position `position`.
  void fix_position(TextPosition position);

 private:
  DecodeFailure own_;
  DecodeFailure* failure_;
};

}  // namespace velk
