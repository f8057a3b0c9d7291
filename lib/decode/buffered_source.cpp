/*
 * Reads records from an in-memory BufferedValue tree instead of from text. One cursor, value_,
 * points at the value being read. The scalar readers check its kind and copy it out. Nested reads
 * go through read_at, which points the cursor at a child, runs the child's reader and then
 * restores the old cursor. Arrays, objects and enumeration contents reach visitors through small
 * access classes that walk the stored entries by index. Untagged reads try each alternative on a
 * fresh source over the same value.
 */
#include "decode/buffered_source.h"

#include "decode/messages.h"
#include "decode/record.h"

namespace velk {

// Arrays and objects are described only as a sequence or a map, never by their contents.
Unexpected describe_buffered(const BufferedValue& value) {
  using K = BufferedValue::Kind;
  switch (value.kind()) {
    case K::Null:
      return Unexpected::null();
    case K::Bool:
      return Unexpected::of_bool(value.as_bool());
    case K::Unsigned:
      return Unexpected::of_unsigned(value.as_unsigned());
    case K::Negative:
      return Unexpected::of_signed(value.as_negative());
    case K::Float:
      return Unexpected::of_float(value.as_float());
    case K::String:
      return Unexpected::of_string(value.as_string());
    case K::Array:
      return Unexpected::sequence();
    case K::Object:
      return Unexpected::map();
  }
  // Reached only for a Kind value outside the enumerators handled above.
  return {};
}

bool BufferedSource::fail_invalid_type(std::string_view expecting) {
  return fail(messages::invalid_type(describe_buffered(*value_), expecting));
}

bool BufferedSource::read_bool(bool& out) {
  if (value_->kind() != BufferedValue::Kind::Bool) return fail_invalid_type("a boolean");
  out = value_->as_bool();
  return true;
}

// Keeps the stored classification: a buffered 5 becomes an unsigned Number, -5 a negative one and
// 5.0 a float.
bool BufferedSource::read_number(Number& out, std::string_view expecting) {
  switch (value_->kind()) {
    case BufferedValue::Kind::Unsigned:
      out = Number::of_unsigned(value_->as_unsigned());
      return true;
    case BufferedValue::Kind::Negative:
      out = Number::of_negative(value_->as_negative());
      return true;
    case BufferedValue::Kind::Float:
      out = Number::of_float(value_->as_float());
      return true;
    default:
      return fail_invalid_type(expecting);
  }
}

bool BufferedSource::read_string(std::string& out, std::string_view expecting) {
  if (value_->kind() != BufferedValue::Kind::String) return fail_invalid_type(expecting);
  out = value_->as_string();
  return true;
}

// Never fails: a value of any kind is accepted, only reported as null or not, and the cursor stays
// on it.
bool BufferedSource::read_null(bool& is_null) {
  is_null = value_->is_null();
  return true;
}

// Copies the whole subtree, so the copy does not depend on this source's tree.
bool BufferedSource::buffer(BufferedValue& out) {
  out = *value_;
  return true;
}

// The parent's cursor is restored after the nested read, whether it succeeded or failed, so the
// parent's next element is read from the right place; each nesting level keeps its own saved
// pointer.
bool BufferedSource::read_at(const BufferedValue& value, ReadFn read, void* target) {
  const BufferedValue* saved = value_;
  value_ = &value;
  const bool ok = read(*this, target);
  value_ = saved;
  return ok;
}

namespace {

// Hands out array elements in order. next only reports whether one remains, and element reads it
// and advances. It holds references, so the source and the array must outlive it.
class ArrayAccess final : public SeqAccess {
 public:
  ArrayAccess(BufferedSource& source, const BufferedValue::Array& array)
      : source_(source), array_(array) {}
  bool next(bool& has_element) override {
    has_element = next_ < array_.size();
    return true;
  }
  bool element(ReadFn read, void* target) override {
    return source_.read_at(array_[next_++], read, target);
  }
  Source& source() override { return source_; }
  // The number of elements read so far; visit_array compares it with the array size to find
  // leftovers.
  [[nodiscard]] std::size_t consumed() const { return next_; }

 private:
  BufferedSource& source_;
  const BufferedValue::Array& array_;
  std::size_t next_ = 0;
};

class ObjectAccess final : public MapAccess {
 public:
  ObjectAccess(BufferedSource& source, const BufferedValue::Object& object)
      : source_(source), object_(object) {}
  bool next_key(KeyRef& key, bool& has_key) override {
    has_key = next_ < object_.size();
    // The key text refers into the stored object, so it stays valid for as long as the tree does.
    if (has_key) key = KeyRef{object_[next_].first, std::nullopt};
    return true;
  }
  bool value(ReadFn read, void* target) override {
    // Entries are visited in stored order, so a repeated key is delivered once for each
    // occurrence.
    return source_.read_at(object_[next_++].second, read, target);
  }
  Source& source() override { return source_; }

 private:
  BufferedSource& source_;
  const BufferedValue::Object& object_;
  std::size_t next_ = 0;
};

}  // namespace

bool BufferedSource::visit_array(const BufferedValue::Array& array,
                                 const CompoundVisitor& visitor) {
  ArrayAccess access(*this, array);
  if (!visitor.visit_seq(access, visitor.ctx)) return false;
  // A visitor that stops early is a length mismatch: a 3-element array read by a visitor that
  // takes 2 fails with an invalid-length message built from 3 and 2.
  if (access.consumed() < array.size()) {
    return fail(
        messages::invalid_length(array.size(), messages::elements_in_sequence(access.consumed())));
  }
  return true;
}

bool BufferedSource::visit_object(const BufferedValue::Object& object,
                                  const CompoundVisitor& visitor) {
  ObjectAccess access(*this, object);
  // Unlike arrays, entries the visitor leaves unread are not reported.
  return visitor.visit_map(access, visitor.ctx);
}

// Any kind the visitor has no callback for (an array without visit_seq, an object without
// visit_map, or any scalar) ends in an invalid-type failure naming visitor.expecting.
bool BufferedSource::read_compound(const CompoundVisitor& visitor) {
  switch (value_->kind()) {
    case BufferedValue::Kind::Array:
      if (visitor.visit_seq != nullptr) return visit_array(value_->as_array(), visitor);
      break;
    case BufferedValue::Kind::Object:
      if (visitor.visit_map != nullptr) return visit_object(value_->as_object(), visitor);
      break;
    default:
      break;
  }
  return fail_invalid_type(visitor.expecting);
}

namespace {

// content_ is null when the variant was named by a bare string, and points at the single entry's
// value when it was named by a one-key object.
class ContentAccess final : public VariantAccess {
 public:
  ContentAccess(BufferedSource& source, const BufferedValue* content)
      : source_(source), content_(content) {}

  bool unit() override {
    // Both a bare name and a null content count as a unit variant.
    if (content_ == nullptr || content_->is_null()) return true;
    return source_.fail(messages::invalid_type(describe_buffered(*content_), "unit"));
  }

  bool compound(const CompoundVisitor& visitor) override {
    // A bare string has no content to read, so it is reported as a unit variant where a struct
    // variant was expected.
    if (content_ == nullptr)
      return source_.fail(messages::invalid_type(Unexpected::unit_variant(), "struct variant"));
    if (content_->kind() == BufferedValue::Kind::Array && visitor.visit_seq != nullptr) {
      return source_.visit_array(content_->as_array(), visitor);
    }
    if (content_->kind() == BufferedValue::Kind::Object && visitor.visit_map != nullptr) {
      return source_.visit_object(content_->as_object(), visitor);
    }
    return source_.fail(messages::invalid_type(describe_buffered(*content_), "struct variant"));
  }

 private:
  BufferedSource& source_;
  const BufferedValue* content_;
};

}  // namespace

// Accepts "Name" or {"Name": content}; name and content point into the buffered tree, which
// outlives the visit.
bool BufferedSource::read_enum(const EnumVisitor& visitor) {
  const std::string* name = nullptr;
  const BufferedValue* content = nullptr;
  switch (value_->kind()) {
    case BufferedValue::Kind::String:
      name = &value_->as_string();
      break;
    case BufferedValue::Kind::Object: {
      const auto& object = value_->as_object();
      // Zero keys or several keys are refused before any lookup, so {} and {"A":1,"B":2} both fail
      // here.
      if (object.size() != 1)
        return fail(messages::invalid_value(Unexpected::map(), "map with a single key"));
      name = &object.front().first;
      content = &object.front().second;
      break;
    }
    default:
      return fail_invalid_type("string or map");
  }
  const auto index = visitor.desc->find(*name);
  // An unknown name is reported together with the descriptor's variant list.
  if (!index) return fail(messages::unknown_variant(*name, visitor.desc->variants));
  ContentAccess access(*this, content);
  return visitor.visit(*index, access, visitor.ctx);
}

bool BufferedSource::read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                                   void* target) {
  // The alternatives' own failures are dropped; only a mismatch naming `name` is recorded on this
  // source.
  if (read_first_alternative(*value_, alternatives, target)) return true;
  return fail(messages::untagged_mismatch(name));
}

bool read_first_alternative(const BufferedValue& value, std::span<const ReadFn> alternatives,
                            void* target) {
  for (ReadFn alternative : alternatives) {
    // Each attempt gets a new source without a shared failure record, so a failed alternative
    // leaves no failure behind for the next one.
    BufferedSource attempt(value);
    if (alternative(attempt, target)) return true;
  }
  return false;
}

}  // namespace velk
