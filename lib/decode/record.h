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

namespace velk {

/// Whether a field may be left out of a document, and what it then holds.
enum class Presence : unsigned char {
  Required,  ///< absent: "missing field"
  Optional,  ///< a std::optional member: absent or null gives none
  Default,   ///< absent: the member keeps the value the record was built with
  Flatten,   ///< a record whose keys stand in the enclosing object itself
};

/// One field of a record: its key and how its member is read. Made with
/// `field<&T::member>("key")`; see the end of this header.
struct FieldDesc {
  std::string_view key;
  Presence presence = Presence::Required;
  /// Reads the member of the record at `record`.
  ReadFn read = nullptr;
  /// Flatten only: the member and its record's description.
  void* (*member)(void* record) = nullptr;
  const RecordDesc& (*flattened)() = nullptr;

  /// Absent, the field keeps the value the record was built with; in the
  /// array form, the elements may end before it.
  [[nodiscard]] constexpr FieldDesc or_default() const {
    FieldDesc f = *this;
    f.presence = Presence::Default;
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
/// With a flattened field the record is read from an object only, and keys
/// that are not its own are buffered and offered to the flattened record
/// after the object has been read.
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
  /// The index of the field with `key` (flattened ones never match), or -1.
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
void* member_address(void* record) {
  using Traits = MemberTraits<decltype(Member)>;
  return &(static_cast<typename Traits::Class*>(record)->*Member);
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
  return FieldDesc{key, detail::natural_presence<Member>(), &detail::read_member<Member>};
}

/// A field read with `Reader`, a `bool(Source&, M&)` for the member type M or,
/// for an optional member, for its inner type (null then gives none).
template <auto Member, auto Reader>
constexpr FieldDesc field(std::string_view key) {
  return FieldDesc{key, detail::natural_presence<Member>(),
                   &detail::read_member_with<Member, Reader>};
}

/// A member record whose fields are written into the enclosing object.
template <auto Member>
constexpr FieldDesc flatten() {
  using M = typename detail::MemberTraits<decltype(Member)>::Type;
  return FieldDesc{{}, Presence::Flatten, nullptr, &detail::member_address<Member>, &M::describe};
}

}  // namespace velk
