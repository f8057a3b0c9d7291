#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "decode/buffered_value.h"
#include "decode/source.h"

namespace velk {

class RecordDesc;
struct EnumDesc;

/// How a type is read (chosen at compile time by `read_value`):
/// - bool, std::uint32_t, std::int32_t, std::uint64_t, std::int64_t, double,
///   std::string, BufferedValue (the raw value);
/// - std::optional<T>: null gives none, anything else is read as T;
/// - std::vector<T>: an array ("a sequence");
/// - std::map / std::unordered_map from std::string to T: an object ("a map"),
///   a repeated key keeping its last value;
/// - a type with `static bool decode(Source&, T&)`: that function;
/// - a record with `static const RecordDesc& describe()`: see record.h;
/// - an enum with `const EnumDesc& describe_enum(E)` found by lookup: its
///   variants by name, each without content (enumerators 0..n-1 in order).
template <typename T>
bool read_value(Source& source, T& out);

/// `read_value` for the object at `target`, as a `ReadFn`.
template <typename T>
bool read_thunk(Source& source, void* target) {
  return read_value(source, *static_cast<T*>(target));
}

/// Reads and drops one value.
bool skip_thunk(Source& source, void* target);

bool read_integer(Source& source, std::uint32_t& out);
bool read_integer(Source& source, std::int32_t& out);
bool read_integer(Source& source, std::uint64_t& out);
bool read_integer(Source& source, std::int64_t& out);
/// Any number; expectation "f64".
bool read_float(Source& source, double& out);

/// A record by its description, into the default-constructed object at `object`.
bool read_record(Source& source, const RecordDesc& desc, void* object);
/// An enumeration value whose variants carry nothing; gives the variant's index.
bool read_unit_enum(Source& source, const EnumDesc& desc, std::size_t& index);

/// An enumeration value with content: `visit(index, access)` reads the
/// variant's content through `access` (`unit()` or a record).
template <typename F>
bool read_enum(Source& source, const EnumDesc& desc, F&& visit) {
  using Fn = std::remove_reference_t<F>;
  EnumVisitor visitor{&desc,
                      [](std::size_t index, VariantAccess& access, void* ctx) -> bool {
                        return (*static_cast<Fn*>(ctx))(index, access);
                      },
                      const_cast<void*>(static_cast<const void*>(&visit))};
  return source.read_enum(visitor);
}

/// Reads a record given as the content of a struct variant.
bool read_variant_record(VariantAccess& access, const RecordDesc& desc, void* object);
template <typename T>
bool read_variant_record(VariantAccess& access, T& out) {
  return read_variant_record(access, T::describe(), &out);
}

/// Untagged alternatives: the value is read as each type in turn, into a
/// fresh object, and the first that succeeds is assigned to `out` (a
/// std::variant of them, or anything they convert to).
namespace detail {
template <typename Alternative, typename Out>
bool read_alternative(Source& source, void* target) {
  Alternative value{};
  if (!read_value(source, value)) return false;
  *static_cast<Out*>(target) = std::move(value);
  return true;
}
}  // namespace detail

template <typename... Alternatives, typename Out>
bool read_untagged(Source& source, std::string_view name, Out& out) {
  static constexpr ReadFn fns[] = {&detail::read_alternative<Alternatives, Out>...};
  return source.read_untagged(name, fns, &out);
}

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename V, typename H, typename E, typename A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <typename T>
concept HasDecode = requires(Source& s, T& t) {
  { T::decode(s, t) } -> std::same_as<bool>;
};
template <typename T>
concept DescribedRecord = requires {
  { T::describe() } -> std::same_as<const RecordDesc&>;
};
template <typename T>
concept DescribedEnum = std::is_enum_v<T> && requires(T t) {
  { describe_enum(t) } -> std::same_as<const EnumDesc&>;
};

template <typename T>
inline constexpr bool kAlwaysFalse = false;

bool read_list(Source& source, bool (*visit)(SeqAccess&, void*), void* list);
bool read_map(Source& source, bool (*visit)(MapAccess&, void*), void* map);

template <typename V>
bool visit_vector(SeqAccess& seq, void* ctx) {
  auto& list = *static_cast<V*>(ctx);
  for (;;) {
    bool has = false;
    if (!seq.next(has)) return false;
    if (!has) return true;
    list.emplace_back();
    if (!seq.element(&read_thunk<typename V::value_type>, &list.back())) return false;
  }
}

template <typename M>
bool visit_string_map(MapAccess& map, void* ctx) {
  auto& out = *static_cast<M*>(ctx);
  for (;;) {
    KeyRef key;
    bool has = false;
    if (!map.next_key(key, has)) return false;
    if (!has) return true;
    auto& slot =
        out.insert_or_assign(std::string(key.text), typename M::mapped_type{}).first->second;
    if (!map.value(&read_thunk<typename M::mapped_type>, &slot)) return false;
  }
}

}  // namespace detail

template <typename T>
bool read_value(Source& source, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return source.read_bool(out);
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t> ||
                       std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
    return read_integer(source, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_float(source, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return source.read_string(out);
  } else if constexpr (std::is_same_v<T, BufferedValue>) {
    return source.buffer(out);
  } else if constexpr (detail::IsOptional<T>::value) {
    bool is_null = false;
    if (!source.read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    return read_value(source, out.emplace());
  } else if constexpr (detail::IsVector<T>::value) {
    return detail::read_list(source, &detail::visit_vector<T>, &out);
  } else if constexpr (detail::IsStringMap<T>::value) {
    return detail::read_map(source, &detail::visit_string_map<T>, &out);
  } else if constexpr (detail::HasDecode<T>) {
    return T::decode(source, out);
  } else if constexpr (detail::DescribedRecord<T>) {
    return read_record(source, T::describe(), &out);
  } else if constexpr (detail::DescribedEnum<T>) {
    std::size_t index = 0;
    if (!read_unit_enum(source, describe_enum(out), index)) return false;
    out = static_cast<T>(index);
    return true;
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no reader for this type");
    return false;
  }
}

/// An array whose elements are read as T one at a time, each handed to
/// `sink(T&&)` as soon as it is read: a long array is never held as a list
/// of its elements. Failures are those of reading a std::vector<T>.
template <typename T, typename Sink>
bool read_each(Source& source, Sink& sink) {
  return detail::read_list(
      source,
      [](SeqAccess& seq, void* ctx) {
        auto& to = *static_cast<Sink*>(ctx);
        for (;;) {
          bool has = false;
          if (!seq.next(has)) return false;
          if (!has) return true;
          T element{};
          if (!seq.element(&read_thunk<T>, &element)) return false;
          to(std::move(element));
        }
      },
      &sink);
}

}  // namespace velk
