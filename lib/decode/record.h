#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "decode/read.h"

// Describing a record once and reading it from any source:
//
//   struct Exercise {
//     std::uint32_t id = 0;
//     std::string name;
//     std::optional<std::string> deadline;     // absent or null: none
//     std::vector<std::string> points;          // or_default(): absent is empty
//     static const velk::RecordDesc& describe() {
//       static const velk::RecordDesc desc("Exercise", {
//           velk::field<&Exercise::id>("id"),
//           velk::field<&Exercise::name>("name"),
//           velk::field<&Exercise::deadline>("deadline"),
//           velk::field<&Exercise::points>("points").or_default(),
//       });
//       return desc;
//     }
//   };
//   auto r = velk::decode_json<std::vector<Exercise>>(body);  // json.h
//   // r.error().message(): "[3].name: invalid type: null, expected a string at line 1 column 80"

namespace velk {

/// Reads the entries of an object as the fields of a record (for visitors
/// that meet a record's entries themselves).
bool read_record_entries(MapAccess& map, const RecordDesc& desc, void* object);

/// Whether a field may be left out of a document, and what it then holds.
enum class Presence : unsigned char {
  Required,  ///< absent: "missing field"
  Optional,  ///< a std::optional member: absent or null gives none
  Default,   ///< absent: the member keeps the value the record was built with
  Flatten,   ///< a record or map whose entries stand in the enclosing object itself
};

/// One field of a record: its key and how its member is read. Made with
/// `field<&T::member>("key")` or `flatten<&T::member>()`; see the end of this
/// header.
struct FieldDesc {
  std::string_view key;
  /// A second accepted key; giving both is a duplicate of `key`.
  std::string_view other_key;
  Presence presence = Presence::Required;
  /// Reads the member of the record at `record`.
  ReadFn read = nullptr;
  /// Flatten only: reads the member from the entries its record did not
  /// claim, and tells which of them it takes (all, when null).
  bool (*read_flattened)(MapAccess& rest, void* record) = nullptr;
  bool (*takes)(std::string_view key) = nullptr;

  /// Absent, the field keeps the value the record was built with; in the
  /// array form, the elements may end before it.
  [[nodiscard]] constexpr FieldDesc or_default() const {
    FieldDesc f = *this;
    f.presence = Presence::Default;
    return f;
  }
  /// Also accept `key2` for this field.
  [[nodiscard]] constexpr FieldDesc or_key(std::string_view key2) const {
    FieldDesc f = *this;
    f.other_key = key2;
    return f;
  }
};

/// A record's fields in declaration order, with the expectation texts of its
/// messages ("struct {Name}", "struct {Name} with {n} elements").
///
/// Read from an object: keys are matched exactly; a key of no field is
/// skipped (or refused, with `deny_unknown_fields`); a field's key given twice
/// fails as a duplicate; after the object, the first required field not seen
/// fails as missing. Read from an array: the elements are the fields' values
/// in order, and the array must not end before a field without a default.
/// With flattened fields the record is read from an object only: the entries
/// with keys of no own field are buffered, and once the object has been read
/// (and its own fields checked) each flattened member takes its entries from
/// them in document order: a record those with its keys, a map all that are
/// left. Failures there carry the record's own path.
class RecordDesc {
 public:
  RecordDesc(std::string_view name, std::initializer_list<FieldDesc> fields);

  /// Refuse keys of no field ("unknown field `k`, expected ...").
  RecordDesc& deny_unknown_fields() {
    deny_unknown_ = true;
    return *this;
  }
  /// Replaces "struct {Name}" in messages (e.g. "struct variant E::V").
  RecordDesc& expecting(std::string_view text);

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] const std::string& expecting() const { return expecting_; }
  [[nodiscard]] const std::string& expecting_array() const { return expecting_array_; }
  [[nodiscard]] const std::vector<FieldDesc>& fields() const { return fields_; }
  [[nodiscard]] bool denies_unknown_fields() const { return deny_unknown_; }
  [[nodiscard]] bool has_flatten() const { return has_flatten_; }
  /// The index of the field with `key` or its other key (flattened ones never match), or -1.
  /// The search starts at `hint`: keys mostly come in declaration order.
  [[nodiscard]] int find(std::string_view key, std::size_t hint = 0) const;
  /// The keys of the own fields, in declaration order.
  [[nodiscard]] const std::vector<std::string_view>& keys() const { return keys_; }

 private:
  std::string name_;
  std::string expecting_;
  std::string expecting_array_;
  std::vector<FieldDesc> fields_;
  std::vector<std::string_view> keys_;
  bool deny_unknown_ = false;
  bool has_flatten_ = false;
};

/// An enumeration's name and its variants' names, in declaration order.
struct EnumDesc {
  std::string_view name;
  std::vector<std::string_view> variants;

  /// The index of the variant called `variant`, if any.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view variant) const;
};

namespace detail {

template <typename M>
struct MemberTraits;
template <typename C, typename T>
struct MemberTraits<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto Member>
bool read_member(Source& source, void* record) {
  using Traits = MemberTraits<decltype(Member)>;
  return read_value(source, static_cast<typename Traits::Class*>(record)->*Member);
}

template <auto Member, auto Reader>
bool read_member_with(Source& source, void* record) {
  using Traits = MemberTraits<decltype(Member)>;
  auto& member = static_cast<typename Traits::Class*>(record)->*Member;
  using M = typename Traits::Type;
  if constexpr (std::is_invocable_r_v<bool, decltype(Reader), Source&, M&>) {
    return Reader(source, member);
  } else {
    // A reader of the inner type of an optional member: null gives none.
    bool is_null = false;
    if (!source.read_null(is_null)) return false;
    if (is_null) {
      member.reset();
      return true;
    }
    return Reader(source, member.emplace());
  }
}

template <auto Member>
bool read_flattened(MapAccess& rest, void* record) {
  using Traits = MemberTraits<decltype(Member)>;
  using M = typename Traits::Type;
  auto& member = static_cast<typename Traits::Class*>(record)->*Member;
  if constexpr (IsStringMap<M>::value) {
    return visit_string_map<M>(rest, &member);
  } else {
    return read_record_entries(rest, M::describe(), &member);
  }
}

template <auto Member>
constexpr auto flattened_takes() -> bool (*)(std::string_view) {
  using M = typename MemberTraits<decltype(Member)>::Type;
  if constexpr (IsStringMap<M>::value) {
    return nullptr;
  } else {
    return [](std::string_view key) { return M::describe().find(key) >= 0; };
  }
}

template <auto Member>
constexpr Presence natural_presence() {
  using M = typename MemberTraits<decltype(Member)>::Type;
  return IsOptional<M>::value ? Presence::Optional : Presence::Required;
}

}  // namespace detail

/// A field read with the reader of its member's type. A std::optional member
/// is optional, any other is required (see `FieldDesc::or_default`).
template <auto Member>
constexpr FieldDesc field(std::string_view key) {
  return FieldDesc{key, {}, detail::natural_presence<Member>(), &detail::read_member<Member>};
}

/// A field read with `Reader`, a `bool(Source&, M&)` for the member type M or,
/// for an optional member, for its inner type (null then gives none).
template <auto Member, auto Reader>
constexpr FieldDesc field(std::string_view key) {
  return FieldDesc{
      key, {}, detail::natural_presence<Member>(), &detail::read_member_with<Member, Reader>};
}

/// A member whose entries are written into the enclosing object: a record
/// (taking the entries with its keys) or a map from text (taking all others).
template <auto Member>
constexpr FieldDesc flatten() {
  return FieldDesc{{},
                   {},
                   Presence::Flatten,
                   nullptr,
                   &detail::read_flattened<Member>,
                   detail::flattened_takes<Member>()};
}

}  // namespace velk
