#pragma once

#include <string>

#include "util/error.h"

namespace velk {

/// A parameter key or value that cannot be sent: empty, or holding a
/// character that is not allowed. Carried by `FacadeError::InvalidParam`.
class ParameterError final : public Error {
 public:
  enum class Kind { Empty, InvalidChar };

  static ParameterError empty() { return ParameterError(Kind::Empty, U'\0'); }
  static ParameterError invalid_char(char32_t c) { return ParameterError(Kind::InvalidChar, c); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] char32_t character() const { return character_; }

  [[nodiscard]] std::string message() const override;
  /// "Empty", or "InvalidChar('x')" with the character escaped.
  [[nodiscard]] std::string debug() const override;

 private:
  ParameterError(Kind kind, char32_t c) : kind_(kind), character_(c) {}

  Kind kind_;
  char32_t character_;
};

}  // namespace velk
