#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace velk {

/// Base of every error type of the library: a fixed message, an optional
/// cause and a debug form. Errors are values; a cause is only borrowed.
class Error {
 public:
  virtual ~Error() = default;

  /// The error's own message, never including its cause's message.
  [[nodiscard]] virtual std::string message() const = 0;
  /// The error that caused this one, or nullptr.
  [[nodiscard]] virtual const Error* source() const { return nullptr; }
  /// Variant name and fields, for logs and the debug form of enclosing errors.
  [[nodiscard]] virtual std::string debug() const = 0;

 protected:
  Error() = default;
  Error(const Error&) = default;
  Error(Error&&) = default;
  Error& operator=(const Error&) = default;
  Error& operator=(Error&&) = default;
};

/// An error of any kind, owned: how one error keeps another it wraps.
using BoxedError = std::unique_ptr<Error>;

/// Moves an error value into a new heap object.
template <typename E>
BoxedError box_error(E&& e) {
  return std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(e));
}

/// The message followed, for each cause in turn, by ": " and its message.
[[nodiscard]] std::string error_chain(const Error& error);

/// A transparent wrapper shows the wrapped error's message as its own and
/// hands on that error's cause; this gives both for a boxed error.
[[nodiscard]] std::string transparent_message(const BoxedError& inner);
[[nodiscard]] const Error* transparent_source(const BoxedError& inner);

/// The cause held in an error's payload: nothing for `std::monostate`, else
/// the held error itself.
template <typename... Errors>
[[nodiscard]] const Error* payload_source(const std::variant<std::monostate, Errors...>& payload) {
  return std::visit(
      [](const auto& held) -> const Error* {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) {
          return nullptr;
        } else {
          return &held;
        }
      },
      payload);
}

/// Debug form of a text: double-quoted with backslash escapes.
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace velk
