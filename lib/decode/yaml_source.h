#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_error.h"
#include "decode/read.h"
#include "decode/source.h"
#include "decode/yaml_document.h"

// YAML as a decoding source: libyaml parses (events only), and the tree, the
// meaning of plain scalars, aliases and every message are ours.
//
//   auto settings = velk::decode_yaml<Settings>(text);
//   // "tests_timeout_ms: invalid type: string \"5\", expected u32 at line 2 column 19"
//
// What a YAML value is as a JSON-like kind:
// - Quoted and block scalars ('', "", |, >) and scalars tagged `!` or `!!str`
//   are strings, whatever their text.
// - A plain scalar is null when it is empty, "~", "null", "Null" or "NULL";
//   a boolean when it is "true", "True", "TRUE", "false", "False" or "FALSE";
//   an integer when it is decimal digits without a leading zero, or "0x",
//   "0o" or "0b" digits, each after an optional "+" or "-"; a float in the
//   YAML 1.2 forms (a "." or an exponent, ".inf", ".nan"); otherwise a string.
//   Leading zeros keep a text such as "007" as written. Other tags are not
//   interpreted.
// - Strings are read from any scalar as its text exactly as written ("3.10"
//   stays "3.10"). Integers beyond 64 bits fail where their value is needed.
// - Records and maps are read from mappings, lists from sequences; a record
//   is never read from a sequence. An empty plain scalar reads as an empty
//   mapping or sequence (a key with nothing after the colon).
// - Keys are scalars, matched by their text.
//
// Limits: a document nests at most 128 sequences and mappings, also counted
// across aliases while reading; an alias may not refer to a node that
// contains it; following aliases may visit at most the document's own node
// count plus 100 000 nodes (an alias is charged the whole size of what it
// names, the aliases inside included; skipped values cost nothing), so a
// short text cannot expand into a huge one. Positions are
// libyaml's: 1-based lines and columns, columns counted in characters.

namespace velk {

/// Reads typed values from a `YamlDocument` (which must outlive it),
/// following the rules at the top of this header.
class YamlSource final : public Source {
 public:
  explicit YamlSource(const YamlDocument& document);

  bool read_bool(bool& out) override;
  bool read_number(Number& out, std::string_view expecting) override;
  bool read_string(std::string& out, std::string_view expecting) override;
  using Source::read_string;
  bool read_null(bool& is_null) override;
  bool skip() override { return true; }
  bool buffer(BufferedValue& out) override;
  bool read_compound(const CompoundVisitor& visitor) override;
  bool read_enum(const EnumVisitor& visitor) override;
  bool read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                     void* target) override;
  bool fail_invalid_type(std::string_view expecting) override;

 private:
  friend class YamlMapAccess;
  friend class YamlSeqAccess;
  friend class YamlVariantAccess;
  using Node = detail::YamlNode;

  [[nodiscard]] const Node& node(std::size_t index) const { return doc_->nodes_[index]; }
  [[nodiscard]] const Node& here() const { return node(cur_); }
  [[nodiscard]] std::optional<TextPosition> position_here() const override;

  /// The node at `index` with an alias followed. The first alias on the way
  /// in is charged its whole expansion; aliases inside it are then free.
  bool resolve(std::size_t index, std::size_t& out);
  /// Runs `use` on the index of the node at `index`, an alias followed.
  template <typename F>
  bool follow(std::size_t index, F&& use);
  /// Runs `read` with the cursor on the node at `index`.
  template <typename F>
  bool at(std::size_t index, F&& read);
  bool read_at(std::size_t index, ReadFn read, void* target);
  bool enter(const Node& collection);
  void leave() { ++depth_left_; }
  bool buffer_node(const Node& n, BufferedValue& out);
  bool compound_of(const Node& n, const CompoundVisitor& visitor);

  const YamlDocument* doc_;
  std::size_t cur_;
  int depth_left_;
  std::uint64_t alias_budget_;
  int expanding_ = 0;  ///< aliases being followed on the way to the cursor
};

/// Reads the single YAML document of `text` with `read` into `target`.
std::expected<void, DecodeError> decode_yaml_with(std::string_view text, ReadFn read, void* target);

/// Reads the YAML text as a T (see `read_value` for the types).
template <typename T>
std::expected<T, DecodeError> decode_yaml(std::string_view text) {
  T value{};
  if (auto r = decode_yaml_with(text, &read_thunk<T>, &value); !r)
    return std::unexpected(std::move(r.error()));
  return value;
}

}  // namespace velk
