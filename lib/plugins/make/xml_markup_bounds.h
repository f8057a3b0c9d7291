#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velk {

// libxml2 2.9 pays more than linearly for some markup: it compares each
// attribute of a start tag with every earlier one, walks every namespace
// declaration in scope for each name, and its name dictionary slows with
// every distinct name. These bounds keep a results file at the byte limit
// within seconds; real ones use a few names, attributes and namespaces.

/// The most attributes (namespace declarations included) of one start tag.
inline constexpr size_t kXmlAttributeLimit = 256;
/// The most distinct names of elements, attributes and processing
/// instructions, and namespace names, in one document.
inline constexpr size_t kXmlDistinctNameLimit = 16384;
/// The longest such name, in bytes.
inline constexpr size_t kXmlNameLengthLimit = 1024;
/// The most namespace declarations in scope at once.
inline constexpr size_t kXmlNamespaceLimit = 64;

/// Reads an XML document's bytes ahead of the parser, in pieces split
/// anywhere, and finds the first byte that takes the document past one of
/// the bounds above. It tells only markup from text (comments, CDATA,
/// processing instructions, quoted values); well-formedness is the
/// parser's, and what it reads of ill-formed markup is only consistent.
class XmlMarkupBounds {
 public:
  XmlMarkupBounds();

  /// The offset in `bytes` of the byte that takes the document past a
  /// bound, after which nothing more is read; none while within them.
  std::optional<size_t> scan(std::string_view bytes);

  /// Which bound the document went past, naming it; empty before.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  enum class Lex : uint8_t {
    Text,         // content, or the prolog: until '<'
    Open,         // after '<'
    Bang,         // after "<!", until it tells a comment or CDATA from a declaration
    Comment,      // until "-->"
    CData,        // until "]]>"
    Declaration,  // until '>'
    PiTarget,     // the name after "<?"
    PiBody,       // until "?>"
    EndTag,       // until '>'
    ElementName,  // the name of a start tag
    InTag,        // between a start tag's attributes
    Slash,        // after '/' in a start tag
    AttributeName,
    AfterName,    // before the attribute's '='
    BeforeValue,  // after it, before the quote
    Value,        // until the closing quote
  };

  // Hashed with a key of this run, so that no document can choose names
  // that collide.
  struct NameHash {
    static constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
    uint64_t base;  // below kPrime
    size_t operator()(const std::string& name) const noexcept;
  };
  static constexpr size_t kNoPlace = SIZE_MAX;

  // What `scan` does with one byte: false once a bound is passed.
  bool step(char c);
  // The bytes at the start of `bytes` that only continue what is being read.
  [[nodiscard]] size_t run_length(std::string_view bytes) const;
  // How many bytes of such a run were taken before one went past a bound.
  size_t take_run(std::string_view run);
  size_t take_name(std::string_view run);
  // The bytes of a whole attribute at the start of `bytes` taken at once; 0
  // when the steps must take it.
  size_t take_attribute(std::string_view bytes);
  // The byte that, repeated before '>', closes what is being read; or 0.
  [[nodiscard]] char closing_byte() const;
  bool add_name_byte(char c);
  bool end_attribute_name();
  // Counts `name_` among the document's names; `place` is 0 for an
  // element's name, n for its n-th attribute's, else `kNoPlace`.
  bool remember(size_t place);
  void open_element();
  void close_element();
  bool refuse(std::string message);
  static std::string name_too_long();

  Lex lex_ = Lex::Text;
  std::string name_;     // the name (or namespace value) being read
  std::string element_;  // the name of the start tag being read
  std::string bang_;     // what follows "<!" until it tells a comment or CDATA
  size_t closing_ = 0;   // the "-", "]" or "?" just read, which a ">" would follow to close
  char quote_ = 0;
  bool namespace_value_ = false;
  size_t attributes_ = 0;  // of the start tag being read
  size_t declared_ = 0;    // namespaces declared by the start tag being read
  size_t depth_ = 0;
  // The open elements that declare namespaces: (depth, declarations).
  std::vector<std::pair<size_t, size_t>> scopes_;
  size_t in_scope_ = 0;
  std::unordered_set<std::string, NameHash> names_;
  std::vector<std::string> recent_;  // by place
  std::string error_;
};

}  // namespace velk
