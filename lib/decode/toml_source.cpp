// toml++ is used header-only and only in this file: its parser is large to
// compile, and the packaged shared library cannot link with the libc++ of
// the fuzz build.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include "decode/toml_source.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <vector>

#include "decode/buffered_source.h"
#include "decode/messages.h"
#include "decode/record.h"

namespace velk {

namespace {

// Fills only the parts the node's kind has. A local date-time leaves `offset_minutes` empty, and a
// node that is none of the three kinds returns `out` as default-constructed.
TomlDateTime to_datetime(const toml::node& node) {
  TomlDateTime out;
  const auto date = [](const toml::date& d) { return TomlDate{d.year, d.month, d.day}; };
  const auto time = [](const toml::time& t) {
    return TomlTime{t.hour, t.minute, t.second, t.nanosecond};
  };
  if (const auto* d = node.as_date()) {
    out.date = date(d->get());
  } else if (const auto* t = node.as_time()) {
    out.time = time(t->get());
  } else if (const auto* dt = node.as_date_time()) {
    out.date = date(dt->get().date);
    out.time = time(dt->get().time);
    if (dt->get().offset) out.offset_minutes = dt->get().offset->minutes;
  }
  return out;
}

bool is_datetime(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

// Names the node's kind for invalid-type messages. Anything that is not a string, integer, float,
// boolean or array is reported as a map, which matches how a date-time is offered as a one-entry
// map.
Unexpected describe(const toml::node& node) {
  if (const auto* s = node.as_string()) return Unexpected::of_string(s->get());
  if (const auto* i = node.as_integer()) return Unexpected::of_signed(i->get());
  if (const auto* f = node.as_floating_point()) return Unexpected::of_float(f->get());
  if (const auto* b = node.as_boolean()) return Unexpected::of_bool(b->get());
  if (node.is_array()) return Unexpected::sequence();
  return Unexpected::map();  // a table, or a date-time in its one-entry map
}

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// A table's entries in the order of the document (toml++ keeps them sorted).
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_order(
    const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
  // Sorting by where each value begins puts the keys back in the order they were written. The
  // stable sort keeps table order among equal positions.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return before(a.second->source().begin, b.second->source().begin);
  });
  return entries;
}

// Integers split by sign as in `read_number`: 5 becomes `of_unsigned(5)` and -5 becomes
// `of_negative(-5)`. The final fallthrough handles date-time kinds, wrapping their text as an
// object with a single `kTomlDateTimeKey` entry, which `TomlValue::decode` recognises and parses
// back.
BufferedValue to_buffered(const toml::node& node) {
  if (const auto* s = node.as_string()) return BufferedValue::of_string(std::string(s->get()));
  if (const auto* i = node.as_integer()) {
    const std::int64_t v = i->get();
    return v >= 0 ? BufferedValue::of_unsigned(static_cast<std::uint64_t>(v))
                  : BufferedValue::of_negative(v);
  }
  if (const auto* f = node.as_floating_point()) return BufferedValue::of_float(f->get());
  if (const auto* b = node.as_boolean()) return BufferedValue::of_bool(b->get());
  if (const auto* a = node.as_array()) {
    BufferedValue::Array array;
    array.reserve(a->size());
    for (const auto& element : *a) array.push_back(to_buffered(element));
    return BufferedValue::of_array(std::move(array));
  }
  if (const auto* t = node.as_table()) {
    BufferedValue::Object object;
    for (const auto& [key, value] : entries_in_order(*t)) {
      object.emplace_back(std::string(key->str()), to_buffered(*value));
    }
    return BufferedValue::of_object(std::move(object));
  }
  BufferedValue::Object object;
  object.emplace_back(std::string(kTomlDateTimeKey),
                      BufferedValue::of_string(to_datetime(node).to_string()));
  return BufferedValue::of_object(std::move(object));
}

// A place in the text: toml++ counts lines and columns from 1, columns in
// characters; the end is just past the value.
struct Region {
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t end_line = 0;
  std::size_t end_column = 0;
};

Region region_of(const toml::source_region& r) {
  return Region{r.begin.line, r.begin.column, r.end.line, r.end.column};
}

// A source over one node of a parsed document. `read_at` swaps the current node to read children,
// so one object serves the whole walk and keeps the failure region that `frame` uses. `root_`
// marks the document table, whose failures get no place.
class TomlSource final : public Source {
 public:
  TomlSource(const toml::node& node, const toml::node* root) : node_(&node), root_(root) {}

  bool read_bool(bool& out) override {
    const auto* b = node_->as_boolean();
    if (b == nullptr) return fail_invalid_type("a boolean");
    out = b->get();
    return true;
  }

  bool read_number(Number& out, std::string_view expecting) override {
    if (const auto* i = node_->as_integer()) {
      const std::int64_t v = i->get();
      out = v >= 0 ? Number::of_unsigned(static_cast<std::uint64_t>(v)) : Number::of_negative(v);
      return true;
    }
    if (const auto* f = node_->as_floating_point()) {
      out = Number::of_float(f->get());
      return true;
    }
    return fail_invalid_type(expecting);
  }

  bool read_string(std::string& out, std::string_view expecting) override {
    const auto* s = node_->as_string();
    if (s == nullptr) return fail_invalid_type(expecting);
    out = s->get();
    return true;
  }
  using Source::read_string;

  // Always reports non-null and consumes nothing, so an optional field goes on to read its value
  // normally.
  bool read_null(bool& is_null) override {
    is_null = false;  // TOML has no null
    return true;
  }

  // Nodes are already parsed, so there is nothing to advance past.
  bool skip() override { return true; }

  bool buffer(BufferedValue& out) override {
    out = to_buffered(*node_);
    return true;
  }

  bool read_compound(const CompoundVisitor& visitor) override;
  bool read_enum(const EnumVisitor& visitor) override;

  // Each alternative gets a fresh `TomlSource` on the same node with its own `DecodeFailure`,
  // because no shared one is passed. Failures of losing alternatives therefore never reach this
  // source; only the final mismatch is recorded.
  bool read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                     void* target) override {
    for (ReadFn alternative : alternatives) {
      TomlSource attempt(*node_, root_);
      if (alternative(attempt, target)) return true;
    }
    return fail(messages::untagged_mismatch(name));
  }

  bool fail_invalid_type(std::string_view expecting) override {
    return fail(messages::invalid_type(describe(*node_), expecting));
  }

  /// Reads `node` in place of the current value.
  bool read_at(const toml::node& node, ReadFn read, void* target) {
    const toml::node* saved = node_;
    node_ = &node;
    const bool ok = read(*this, target);
    node_ = saved;
    return ok;
  }

  /// Gives a failure found by a visitor of `node` (a missing field, a short
  /// array) the node's place, unless it has one or is the document itself.
  void place_failure(const toml::node& node) {
    // Does nothing when there is no failure, or when the failure already has a position (a deeper
    // place wins). It also does nothing for the root, whose region would be the whole document.
    if (!failed() || failure().position || &node == root_) return;
    const Region r = region_of(node.source());
    fix_position(TextPosition{r.line, r.column});
    // The full region is kept so `frame` can underline the value's extent, not only its start.
    region_ = r;
  }

  [[nodiscard]] const std::optional<Region>& region() const { return region_; }

 private:
  // Also stores the region for `frame`, which is why `region_` is mutable. At the root it returns
  // none, so failures of the document table are framed without a place.
  [[nodiscard]] std::optional<TextPosition> position_here() const override {
    // Called once, as the first failure is recorded at the current value.
    if (node_ == root_) return std::nullopt;
    region_ = region_of(node_->source());
    return TextPosition{region_->line, region_->column};
  }

  const toml::node* node_;
  const toml::node* root_;
  mutable std::optional<Region> region_;
};

class TomlArrayAccess final : public SeqAccess {
 public:
  TomlArrayAccess(TomlSource& source, const toml::array& array) : source_(source), array_(array) {}
  // Does not advance; `element` does. The caller must read one element per `next` that reports
  // true.
  bool next(bool& has_element) override {
    has_element = next_ < array_.size();
    return true;
  }
  bool element(ReadFn read, void* target) override {
    const std::size_t index = next_++;
    if (source_.read_at(array_[index], read, target)) return true;
    // The path is built innermost first as the failure unwinds. A failure in element 2 of `ports`
    // adds 2 here, and the enclosing table access then adds "ports".
    source_.add_index_segment(index);
    return false;
  }
  Source& source() override { return source_; }

 private:
  TomlSource& source_;
  const toml::array& array_;
  std::size_t next_ = 0;
};

class TomlTableAccess final : public MapAccess {
 public:
  TomlTableAccess(TomlSource& source, const toml::table& table)
      : source_(source), entries_(entries_in_order(table)) {}
  bool next_key(KeyRef& key, bool& has_key) override {
    has_key = next_ < entries_.size();
    if (has_key) key = KeyRef{entries_[next_].first->str(), std::nullopt};
    return true;
  }
  // Must follow a `next_key` that set `has_key`; the entry index advances here.
  bool value(ReadFn read, void* target) override {
    const auto& [key, node] = entries_[next_++];
    if (source_.read_at(*node, read, target)) return true;
    source_.add_key_segment(key->str());
    return false;
  }
  Source& source() override { return source_; }

 private:
  TomlSource& source_;
  std::vector<std::pair<const toml::key*, const toml::node*>> entries_;
  std::size_t next_ = 0;
};

// A date-time offered to a map visitor: one entry under the private key.
class DateTimeAccess final : public MapAccess {
 public:
  // The text is read through a `BufferedSource` that records into this source's failure, so a
  // failure inside it is seen by the outer decode.
  DateTimeAccess(TomlSource& source, const toml::node& node)
      : source_(source), text_(BufferedValue::of_string(to_datetime(node).to_string())) {}
  bool next_key(KeyRef& key, bool& has_key) override {
    has_key = !done_;
    if (has_key) key = KeyRef{kTomlDateTimeKey, std::nullopt};
    return true;
  }
  bool value(ReadFn read, void* target) override {
    // Set before reading, so the next `next_key` ends the map even after a failed read.
    done_ = true;
    BufferedSource inner(text_, &source_.failure());
    if (read(inner, target)) return true;
    source_.add_key_segment(kTomlDateTimeKey);
    return false;
  }
  Source& source() override { return source_; }

 private:
  TomlSource& source_;
  BufferedValue text_;
  bool done_ = false;
};

// An array goes to `visit_seq`, while a table or a date-time goes to `visit_map`. A form whose
// visitor is null, or any other kind, fails as an invalid type. After a visitor fails,
// `place_failure` gives this node's region to a failure still without a position, such as one from
// `fail_deferred`.
bool TomlSource::read_compound(const CompoundVisitor& visitor) {
  const toml::node& node = *node_;
  bool ok;
  if (const auto* array = node.as_array(); array != nullptr && visitor.visit_seq != nullptr) {
    TomlArrayAccess access(*this, *array);
    ok = visitor.visit_seq(access, visitor.ctx);
  } else if (const auto* table = node.as_table();
             table != nullptr && visitor.visit_map != nullptr) {
    TomlTableAccess access(*this, *table);
    ok = visitor.visit_map(access, visitor.ctx);
  } else if (is_datetime(node) && visitor.visit_map != nullptr) {
    DateTimeAccess access(*this, node);
    ok = visitor.visit_map(access, visitor.ctx);
  } else {
    return fail_invalid_type(visitor.expecting);
  }
  if (!ok) place_failure(node);
  return ok;
}

class TomlVariantAccess final : public VariantAccess {
 public:
  TomlVariantAccess(TomlSource& source, const toml::node* content)
      : source_(source), content_(content) {}

  // A bare string carries nothing, so it is a unit. A table's content is read with `fail_unit`, so
  // the failure describes the content value and takes its place.
  bool unit() override {
    if (content_ == nullptr) return true;
    return source_.read_at(*content_, &fail_unit, nullptr);
  }

  bool compound(const CompoundVisitor& visitor) override {
    // A variant named by a bare string has no record to give.
    if (content_ == nullptr)
      return source_.fail(messages::invalid_type(Unexpected::unit_variant(), "struct variant"));
    // `ReadFn` is a plain function pointer, so the visitor is passed through `Ctx` to a
    // capture-free lambda. The lambda keeps the visitor's callbacks but expects "struct variant",
    // and leaves `key_expecting` at its default.
    struct Ctx {
      const CompoundVisitor* visitor;
    } ctx{&visitor};
    return source_.read_at(
        *content_,
        [](Source& s, void* c) {
          const CompoundVisitor& v = *static_cast<Ctx*>(c)->visitor;
          return s.read_compound(
              CompoundVisitor{"struct variant", v.visit_map, v.visit_seq, v.ctx});
        },
        &ctx);
  }

 private:
  static bool fail_unit(Source& s, void*) { return s.fail_invalid_type("unit"); }

  TomlSource& source_;
  const toml::node* content_;
};

// A string names the variant. A table must have exactly one entry, whose key names the variant and
// whose value is its content.
bool TomlSource::read_enum(const EnumVisitor& visitor) {
  std::string_view name;
  const toml::node* content = nullptr;
  if (const auto* s = node_->as_string()) {
    name = s->get();
  } else if (const auto* table = node_->as_table()) {
    if (table->size() != 1)
      return fail(messages::invalid_value(Unexpected::map(), "map with a single key"));
    name = table->begin()->first.str();
    content = &table->begin()->second;
  } else {
    return fail_invalid_type("string or map");
  }
  const auto index = visitor.desc->find(name);
  if (!index) return fail(messages::unknown_variant(name, visitor.desc->variants));
  TomlVariantAccess access(*this, content);
  if (visitor.visit(*index, access, visitor.ctx)) return true;
  // A segment is added only for the `{ Name = ... }` form, so failures inside the content carry
  // the variant's name in their path.
  if (content != nullptr) add_key_segment(name);
  return false;
}

// The characters of a line, counting each UTF-8 sequence once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Lines are counted from 1, and a line past the end gives an empty view. A trailing carriage
// return is dropped so CRLF text is framed the same way.
std::string_view line_at(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < line; ++i) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  std::string_view rest = text.substr(std::min(start, text.size()));
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

std::string frame(std::string_view text, const std::optional<Region>& region,
                  std::string_view message, const FieldPath& path) {
  if (!region || region->line == 0) {
    std::string out(message);
    out += '\n';
    if (path.has_named_segment())
      fmt::format_to(std::back_inserter(out), "in `{}`\n", path.to_string());
    return out;
  }
  const std::string line_number = std::to_string(region->line);
  const std::string gutter(line_number.size() + 1, ' ');
  const std::string_view line = line_at(text, region->line);
  const std::size_t column = std::max<std::size_t>(region->column, 1);
  // `left` is the number of characters from `column` to just past the line's end. For `id = -1` (7
  // characters) at column 6 it is 8 - 6 = 2.
  const std::size_t left = char_count(line) + 1 > column ? char_count(line) + 1 - column : 0;
  std::size_t width = 1;  // a point, such as where a syntax error was found
  // A value that runs onto later lines is underlined to the end of its first line. On one line the
  // width is end minus start: `-1` at columns 6 to 8 gives 2. The result is then kept between 1
  // and `left`.
  if (region->end_line > region->line) {
    width = left;
  } else if (region->end_line == region->line && region->end_column > region->column) {
    width = region->end_column - region->column;
  }
  width = std::max<std::size_t>(std::min(width, left), 1);
  // The gutter is the line number's width plus one space. After the gutter and '|', `column`
  // spaces put the first caret under that character, because the source line's `{n} | ` prefix is
  // one character shorter.
  return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}\n",
                     region->line, column, gutter, line_number, line, gutter,
                     std::string(column, ' '), std::string(width, '^'), message);
}

}  // namespace

std::expected<void, DecodeError> decode_toml_with(std::string_view text, ReadFn read,
                                                  void* target) {
  // The UTF-8 byte-order mark is dropped before parsing, so positions count from the first real
  // character.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const auto& error = parsed.error();
    const std::string message =
        frame(text, region_of(error.source()), error.description(), FieldPath());
    // A syntax error gets an empty path. Its place lives only in the framed message, so the
    // `ReaderError` position is left empty.
    return std::unexpected(DecodeError(FieldPath(), ReaderError{message, std::nullopt}));
  }
  const toml::table& root = parsed.table();
  // Passing the table as both the node and the root means failures of the document itself get no
  // place.
  TomlSource source(root, &root);
  if (read(source, target)) return {};
  DecodeError located = source.failure().to_error();
  // The message is reframed with the region left by `position_here` or `place_failure`. The
  // position is dropped because it now lives in the text.
  std::string message =
      frame(text, source.region(), located.reader_error().message, located.path());
  return std::unexpected(
      DecodeError(located.path(), ReaderError{std::move(message), std::nullopt}));
}

}  // namespace velk
