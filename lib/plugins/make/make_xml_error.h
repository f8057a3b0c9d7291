#pragma once

#include <string>

#include "util/error.h"

namespace velk {

/// Why the make test runner's XML results could not be read: ill-formed
/// XML, or a document whose elements do not fit the result records.
class MakeXmlError final : public Error {
 public:
  explicit MakeXmlError(std::string text) : text_(std::move(text)) {}

  /// "custom: missing field `name`" for a field that does not occur.
  static MakeXmlError missing_field(std::string_view field) {
    return MakeXmlError("custom: missing field `" + std::string(field) + "`");
  }
  /// "custom: duplicate field `name`" for a field that occurs twice.
  static MakeXmlError duplicate_field(std::string_view field) {
    return MakeXmlError("custom: duplicate field `" + std::string(field) + "`");
  }

  [[nodiscard]] std::string message() const override { return text_; }
  [[nodiscard]] std::string debug() const override {
    return "MakeXmlError(" + debug_quote(text_) + ")";
  }

 private:
  std::string text_;
};

}  // namespace velk
