/*
 * Reads typed values out of a parsed YamlDocument by moving a cursor (`cur_`) over node indices
 * and answering each Source read call for the node under it. Scalars get their meaning from
 * resolve_plain_scalar. Collections go to visitors through YamlSeqAccess and YamlMapAccess, or are
 * copied whole into a BufferedValue for untagged reads. Aliases pass through resolve and follow,
 * which charge each outermost alias its full expansion against one shared budget. Every successful
 * enter must be paired with leave to keep the nesting count, and the accessors add path segments
 * as a failure unwinds.
 */
#include "decode/yaml_source.h"

#include <fmt/format.h>

#include "decode/buffered_source.h"
#include "decode/messages.h"
#include "decode/record.h"
#include "decode/yaml_scalar.h"

namespace velk {

namespace {

using Node = detail::YamlNode;
using detail::YamlScalar;

// Alias expansion beyond the document's own size that any sane settings
// file stays far below.
constexpr std::uint64_t kAliasAllowance = 100'000;

// Only plain scalars get a meaning; a non-plain scalar or a collection comes back as a default
// YamlScalar, whose kind is String.
YamlScalar resolve_scalar(const Node& n) {
  if (n.kind != Node::Kind::Scalar || !n.plain) return YamlScalar{};
  return detail::resolve_plain_scalar(n.text);
}

// compound_of accepts this as an empty mapping or sequence, which is how a key with nothing after
// its colon reads.
bool is_empty_plain(const Node& n) {
  return n.kind == Node::Kind::Scalar && n.plain && n.text.empty();
}

// How a node shows in type and value messages. `scratch` holds the text an
// integer beyond 64 bits is shown with.
Unexpected describe(const Node& n, std::string& scratch) {
  switch (n.kind) {
    case Node::Kind::Sequence:
      return Unexpected::sequence();
    case Node::Kind::Mapping:
      return Unexpected::map();
    default:
      break;
  }
  const YamlScalar r = resolve_scalar(n);
  switch (r.kind) {
    case YamlScalar::Kind::Null:
      return Unexpected::null();
    case YamlScalar::Kind::Bool:
      return Unexpected::of_bool(r.boolean);
    case YamlScalar::Kind::Unsigned:
      return Unexpected::of_unsigned(r.unsigned_value);
    case YamlScalar::Kind::Negative:
      return Unexpected::of_signed(r.negative_value);
    case YamlScalar::Kind::Float:
      return Unexpected::of_float(r.float_value);
    case YamlScalar::Kind::BigInteger:
      // A value past 64 bits has no numeric Unexpected form, so its text is formatted into
      // `scratch`; the callers below keep `scratch` alive until the message is built.
      scratch = fmt::format("integer `{}`", n.text);
      return Unexpected::other(scratch);
    case YamlScalar::Kind::String:
      break;
  }
  // Strings and non-plain scalars show as their text as written, so a quoted "5" shows as the
  // string "5".
  return Unexpected::of_string(n.text);
}

std::string invalid_type(const Node& n, std::string_view expecting) {
  std::string scratch;
  return messages::invalid_type(describe(n, scratch), expecting);
}

// An integer beyond 64 bits is of the right type but out of range, so it is reported as an invalid
// value rather than an invalid type.
std::string big_integer(const Node& n, std::string_view expecting) {
  std::string scratch;
  return messages::invalid_value(describe(n, scratch), expecting);
}

}  // namespace

// For a 40-node document the budget starts at 100 040 nodes of alias expansion; the depth counts
// down from kYamlMaxDepth.
YamlSource::YamlSource(const YamlDocument& document)
    : doc_(&document),
      cur_(document.root_),
      depth_left_(detail::kYamlMaxDepth),
      alias_budget_(document.nodes_.size() + kAliasAllowance) {}

std::optional<TextPosition> YamlSource::position_here() const { return here().position; }

bool YamlSource::resolve(std::size_t index, std::size_t& out) {
  const Node& n = node(index);
  if (n.kind != Node::Kind::Alias) {
    out = index;
    return true;
  }
  // Inside an expansion already paid for, nested aliases are part of it.
  if (expanding_ == 0) {
    if (n.expanded > alias_budget_) {
      return fail_at(fmt::format("aliases expand to more than {} nodes",
                                 doc_->nodes_.size() + kAliasAllowance),
                     n.position);
    }
    alias_budget_ -= n.expanded;
  }
  // For an alias node, `first` holds the index of the node it names.
  out = n.first;
  return true;
}

template <typename F>
bool YamlSource::follow(std::size_t index, F&& use) {
  std::size_t target = 0;
  if (!resolve(index, target)) return false;
  // `target` differs from `index` only when an alias was followed. Raising expanding_ around `use`
  // makes aliases met inside the expansion free, and the counter drops again whether `use`
  // succeeds or not.
  const bool alias = target != index;
  if (alias) ++expanding_;
  const bool ok = use(target);
  if (alias) --expanding_;
  return ok;
}

template <typename F>
bool YamlSource::at(std::size_t index, F&& read) {
  return follow(index, [&](std::size_t target) {
    // The cursor is restored afterwards so the caller stays on its collection once a child has
    // been read.
    const std::size_t saved = cur_;
    cur_ = target;
    const bool ok = read();
    cur_ = saved;
    return ok;
  });
}

bool YamlSource::read_at(std::size_t index, ReadFn read, void* target) {
  return at(index, [&] { return read(*this, target); });
}

// This fails with the recursion-limit message at the collection once kYamlMaxDepth levels are
// open. Each success must be matched by leave, on failure paths too.
bool YamlSource::enter(const Node& collection) {
  if (depth_left_ == 0)
    return fail_at(std::string(detail::kYamlRecursionLimit), collection.position);
  --depth_left_;
  return true;
}

bool YamlSource::fail_invalid_type(std::string_view expecting) {
  return fail(invalid_type(here(), expecting));
}

bool YamlSource::read_bool(bool& out) {
  const YamlScalar r = resolve_scalar(here());
  // Only the plain true/false forms count, so a quoted "true" is a string and fails as an invalid
  // type.
  if (r.kind != YamlScalar::Kind::Bool) return fail_invalid_type("a boolean");
  out = r.boolean;
  return true;
}

bool YamlSource::read_number(Number& out, std::string_view expecting) {
  const YamlScalar r = resolve_scalar(here());
  switch (r.kind) {
    case YamlScalar::Kind::Unsigned:
      out = Number::of_unsigned(r.unsigned_value);
      return true;
    case YamlScalar::Kind::Negative:
      out = Number::of_negative(r.negative_value);
      return true;
    case YamlScalar::Kind::Float:
      out = Number::of_float(r.float_value);
      return true;
    case YamlScalar::Kind::BigInteger:
      return fail(big_integer(here(), expecting));
    default:
      return fail_invalid_type(expecting);
  }
}

// Any scalar, plain or quoted, yields its text unchanged, so "3.10" stays "3.10". Only sequences
// and mappings fail.
bool YamlSource::read_string(std::string& out, std::string_view expecting) {
  if (here().kind != Node::Kind::Scalar) return fail_invalid_type(expecting);
  out = here().text;
  return true;
}

bool YamlSource::read_null(bool& is_null) {
  // This never fails; only the plain null forms set `is_null`.
  is_null = resolve_scalar(here()).kind == YamlScalar::Kind::Null;
  return true;
}

bool YamlSource::buffer(BufferedValue& out) { return buffer_node(here(), out); }

bool YamlSource::buffer_node(const Node& n, BufferedValue& out) {
  if (n.kind == Node::Kind::Scalar) {
    const YamlScalar r = resolve_scalar(n);
    switch (r.kind) {
      case YamlScalar::Kind::Null:
        out = BufferedValue::null();
        break;
      case YamlScalar::Kind::Bool:
        out = BufferedValue::of_bool(r.boolean);
        break;
      case YamlScalar::Kind::Unsigned:
        out = BufferedValue::of_unsigned(r.unsigned_value);
        break;
      case YamlScalar::Kind::Negative:
        out = BufferedValue::of_negative(r.negative_value);
        break;
      case YamlScalar::Kind::Float:
        out = BufferedValue::of_float(r.float_value);
        break;
      case YamlScalar::Kind::BigInteger:
        // A value past 64 bits cannot be buffered, so buffering fails at the scalar itself.
        return fail_at(big_integer(n, "a 64-bit integer"), n.position);
      case YamlScalar::Kind::String:
        out = BufferedValue::of_string(n.text);
        break;
    }
    return true;
  }
  // Both loops below break rather than return, so the leave at the end runs on success and on
  // failure alike.
  if (!enter(n)) return false;
  // Child indices sit contiguously from `n.first`: `n.count` of them for a sequence, and
  // 2·`n.count` alternating key and value for a mapping.
  const std::size_t* children = doc_->children_.data() + n.first;
  bool ok = true;
  if (n.kind == Node::Kind::Sequence) {
    BufferedValue::Array array;
    array.reserve(n.count);
    for (std::size_t i = 0; ok && i < n.count; ++i) {
      ok = follow(children[i], [&](std::size_t element) {
        return buffer_node(node(element), array.emplace_back());
      });
      // The segment is added after the child has failed, so each level appends its own segment as
      // the recursion unwinds.
      if (!ok) add_index_segment(i);
    }
    if (ok) out = BufferedValue::of_array(std::move(array));
  } else {
    BufferedValue::Object object;
    object.reserve(n.count);
    for (std::size_t i = 0; ok && i < n.count; ++i) {
      std::size_t key = 0;
      if (!resolve(children[2 * i], key)) {
        // A key that fails to resolve has no text to name, so the path gets an anonymous segment.
        add_anonymous_segment();
        ok = false;
        break;
      }
      const Node& k = node(key);
      // Only scalar keys are allowed; a mapping or sequence used as a key fails at the key's own
      // position.
      if (k.kind != Node::Kind::Scalar) {
        fail_at(invalid_type(k, "a string"), k.position);
        add_anonymous_segment();
        ok = false;
        break;
      }
      // The entry is added before its value is read, so the value buffers straight into it. A
      // duplicate key adds a second entry, in document order.
      auto& entry = object.emplace_back(k.text, BufferedValue());
      ok = follow(children[2 * i + 1],
                  [&](std::size_t value) { return buffer_node(node(value), entry.second); });
      if (!ok) add_key_segment(k.text);
    }
    // `out` is assigned only when every child succeeded, so a failure leaves it unchanged.
    if (ok) out = BufferedValue::of_object(std::move(object));
  }
  leave();
  return ok;
}

// ---------------------------------------------------------------------------
// Accesses handed to visitors

class YamlSeqAccess final : public SeqAccess {
 public:
  YamlSeqAccess(YamlSource& source, const std::size_t* items, std::size_t count)
      : source_(source), items_(items), count_(count) {}

  // next reports whether elements remain without moving; only element advances `next_`.
  bool next(bool& has_element) override {
    has_element = next_ < count_;
    return true;
  }

  bool element(ReadFn read, void* target) override {
    // `next_` advances even on failure, and the segment is the zero-based index, so a failing
    // third element is marked 2.
    const bool ok = source_.read_at(items_[next_], read, target);
    if (!ok) source_.add_index_segment(next_);
    ++next_;
    return ok;
  }

  Source& source() override { return source_; }
  // compound_of compares this with the item count to detect a visitor that stopped early.
  [[nodiscard]] std::size_t consumed() const { return next_; }

 private:
  YamlSource& source_;
  const std::size_t* items_;
  std::size_t count_;
  std::size_t next_ = 0;
};

class YamlMapAccess final : public MapAccess {
 public:
  YamlMapAccess(YamlSource& source, const std::size_t* pairs, std::size_t count,
                TextPosition position, std::string_view key_expecting)
      : source_(source),
        pairs_(pairs),
        count_(count),
        position_(position),
        key_expecting_(key_expecting) {}

  // This takes the key at pairs_[2·next_] without advancing; value moves on to the next pair.
  bool next_key(KeyRef& key, bool& has_key) override {
    has_key = next_ < count_;
    if (!has_key) return true;
    std::size_t index = 0;
    if (!source_.resolve(pairs_[2 * next_], index)) {
      source_.add_anonymous_segment();
      return false;
    }
    const detail::YamlNode& k = source_.node(index);
    if (k.kind != detail::YamlNode::Kind::Scalar) {
      source_.fail_at(invalid_type(k, key_expecting_), k.position);
      source_.add_anonymous_segment();
      return false;
    }
    key_ = k.text;
    key_position_ = k.position;
    // A key has been taken but its value is not yet read, which makes check_position point at the
    // key.
    key_pending_ = true;
    key = KeyRef{key_, std::nullopt};
    return true;
  }

  // Reading the value clears the pending key, reads the pair's second index with the cursor moved
  // there, then advances even on failure.
  bool value(ReadFn read, void* target) override {
    key_pending_ = false;
    const bool ok = source_.read_at(pairs_[2 * next_ + 1], read, target);
    ++next_;
    if (!ok) source_.add_key_segment(key_);
    return ok;
  }

  Source& source() override { return source_; }

  /// Where a failure of the visitor's own checks lies: at the key it just
  /// took (a duplicate), or at the mapping (a missing field).
  [[nodiscard]] TextPosition check_position() const {
    return key_pending_ ? key_position_ : position_;
  }

 private:
  YamlSource& source_;
  const std::size_t* pairs_;
  std::size_t count_;
  TextPosition position_;
  std::string_view key_expecting_;
  std::size_t next_ = 0;
  std::string_view key_;
  TextPosition key_position_;
  bool key_pending_ = false;
};

bool YamlSource::read_compound(const CompoundVisitor& visitor) {
  return compound_of(here(), visitor);
}

bool YamlSource::compound_of(const Node& n, const CompoundVisitor& visitor) {
  const std::size_t* children = doc_->children_.data() + n.first;
  // A map visitor takes precedence, so a visitor offering both callbacks never reads a sequence.
  if (visitor.visit_map != nullptr && (n.kind == Node::Kind::Mapping || is_empty_plain(n))) {
    const bool mapping = n.kind == Node::Kind::Mapping;
    // An empty plain scalar opens no nesting level and gets a count of 0, so its first next_key
    // reports no key.
    if (mapping && !enter(n)) return false;
    YamlMapAccess access(*this, children, mapping ? n.count : 0, n.position, visitor.key_expecting);
    const bool ok = visitor.visit_map(access, visitor.ctx);
    if (mapping) leave();
    // leave has already run here, so the depth is restored before the failure's position is
    // settled.
    if (!ok) fix_position(access.check_position());
    return ok;
  }
  // Sequences are read only when there is no map visitor, so a record is never read from a
  // sequence.
  if (visitor.visit_map == nullptr && visitor.visit_seq != nullptr &&
      (n.kind == Node::Kind::Sequence || is_empty_plain(n))) {
    const bool sequence = n.kind == Node::Kind::Sequence;
    if (sequence && !enter(n)) return false;
    const std::size_t count = sequence ? n.count : 0;
    YamlSeqAccess access(*this, children, count);
    bool ok = visitor.visit_seq(access, visitor.ctx);
    // A visitor that stops before the end fails as an invalid length; for example, a sequence of 3
    // whose visitor takes 2 reports 3 against 2 consumed.
    if (ok && access.consumed() < count) {
      ok = fail_at(
          messages::invalid_length(count, messages::elements_in_sequence(access.consumed())),
          n.position);
    }
    if (sequence) leave();
    if (!ok) fix_position(n.position);
    return ok;
  }
  // Any other kind, or a visitor lacking the callback this node needs, fails as an invalid type
  // naming `visitor.expecting`.
  return fail_at(invalid_type(n, visitor.expecting), n.position);
}

class YamlVariantAccess final : public VariantAccess {
 public:
  // `content`: the value under the variant's key, when the variant was named
  // by the single key of a mapping.
  YamlVariantAccess(YamlSource& source, std::string_view variant,
                    std::optional<std::size_t> content)
      : source_(source), variant_(variant), content_(content) {}

  bool unit() override {
    // A variant named by a bare scalar has no content, so unit succeeds at once.
    if (!content_) return true;
    const bool ok = source_.at(*content_, [this] {
      // With content, the value must be a plain null, such as `~` or nothing after the colon.
      if (resolve_scalar(source_.here()).kind == YamlScalar::Kind::Null) return true;
      return source_.fail(invalid_type(source_.here(), "unit"));
    });
    if (!ok) source_.add_key_segment(variant_);
    return ok;
  }

  bool compound(const CompoundVisitor& visitor) override {
    if (!content_) {
      // A variant named by a bare scalar carries no fields, so it is reported as a unit variant
      // where a struct variant was expected.
      return source_.fail(messages::invalid_type(Unexpected::unit_variant(), "struct variant"));
    }
    const bool ok = source_.at(*content_, [&] { return source_.read_compound(visitor); });
    if (!ok) source_.add_key_segment(variant_);
    return ok;
  }

 private:
  YamlSource& source_;
  std::string_view variant_;
  std::optional<std::size_t> content_;
};

// An enum is read in one of two forms: a scalar naming the variant, or a single-key mapping whose
// key names the variant and whose value is its content.
bool YamlSource::read_enum(const EnumVisitor& visitor) {
  const Node& n = here();
  if (n.kind == Node::Kind::Scalar) {
    const auto index = visitor.desc->find(n.text);
    // An unknown name fails with the full list of variants.
    if (!index) return fail(messages::unknown_variant(n.text, visitor.desc->variants));
    YamlVariantAccess access(*this, n.text, std::nullopt);
    return visitor.visit(*index, access, visitor.ctx);
  }
  if (n.kind != Node::Kind::Mapping) return fail_invalid_type("string or map");
  // Empty or multi-key mappings fail as an invalid value rather than an invalid type.
  if (n.count != 1) {
    return fail(messages::invalid_value(Unexpected::map(), "map with a single key"));
  }
  const std::size_t* pair = doc_->children_.data() + n.first;
  std::size_t key = 0;
  if (!resolve(pair[0], key)) return false;
  const Node& k = node(key);
  if (k.kind != Node::Kind::Scalar)
    return fail_at(invalid_type(k, "variant identifier"), k.position);
  const auto index = visitor.desc->find(k.text);
  if (!index) return fail_at(messages::unknown_variant(k.text, visitor.desc->variants), k.position);
  // The depth is taken only after the key checks pass, so the mapping counts one level while the
  // variant's content is read.
  if (!enter(n)) return false;
  YamlVariantAccess access(*this, k.text, pair[1]);
  const bool ok = visitor.visit(*index, access, visitor.ctx);
  leave();
  return ok;
}

bool YamlSource::read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                               void* target) {
  BufferedValue value;
  // The whole value is buffered once so every alternative tries the same copy. A buffering
  // failure, such as a too-large integer, fails before any alternative runs.
  if (!buffer(value)) return false;
  if (read_first_alternative(value, alternatives, target)) return true;
  return fail(messages::untagged_mismatch(name));
}

std::expected<void, DecodeError> decode_yaml_with(std::string_view text, ReadFn read,
                                                  void* target) {
  auto document = YamlDocument::parse(text);
  // Parse errors are returned as they are; read failures come from the source's recorded failure.
  if (!document) return std::unexpected(std::move(document.error()));
  YamlSource source(*document);
  if (read(source, target)) return {};
  return std::unexpected(source.failure().to_error());
}

}  // namespace velk
