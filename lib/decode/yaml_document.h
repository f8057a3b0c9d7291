#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decode_error.h"

namespace velk {

namespace detail {

/// Sequences and mappings open at once, in a document and while reading.
inline constexpr int kYamlMaxDepth = 128;
inline constexpr std::string_view kYamlRecursionLimit = "recursion limit exceeded";

/// One node of a parsed document (read through `YamlSource`).
struct YamlNode {
  enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };
  Kind kind = Kind::Scalar;
  /// A plain scalar whose text is resolved (null, boolean, number or string).
  bool plain = false;
  /// Sequence and mapping: the first of their entries in `children_`
  /// (a mapping's entries are key, value pairs). Alias: the named node.
  std::size_t first = 0;
  /// Sequence: elements; mapping: key-value pairs.
  std::size_t count = 0;
  /// How many nodes this one stands for with every alias in it followed
  /// (saturating): what following an alias to it costs.
  std::uint64_t expanded = 1;
  TextPosition position;
  std::string text;  ///< scalar text
};

}  // namespace detail

/// One YAML document parsed into an immutable tree of nodes; aliases stay
/// references to the anchored node.
class YamlDocument {
 public:
  /// Parses the text (UTF-8, or UTF-16 with a byte-order mark). An empty
  /// stream or one of only comments is one empty plain scalar. Fails on a
  /// syntax error, on a second document ("deserializing from YAML containing
  /// more than one document is not supported"), on nesting deeper than 128,
  /// and on an alias that is undefined or names a node that contains it.
  static std::expected<YamlDocument, DecodeError> parse(std::string_view text);

  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }

 private:
  friend class YamlSource;
  friend class YamlMapAccess;
  friend class YamlSeqAccess;
  friend class YamlVariantAccess;
  friend class YamlBuilder;
  using Node = detail::YamlNode;

  YamlDocument() = default;

  std::vector<Node> nodes_;
  std::vector<std::size_t> children_;
  std::size_t root_ = 0;
};

}  // namespace velk
