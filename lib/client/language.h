#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

/// A language of the ISO 639-3 table, as the system's iso-codes data holds
/// it: the locale in which the service writes its error messages.
class Language {
 public:
  /// The language of a three-letter code such as "fin" (exact, lower case);
  /// none when the table lacks it or the table cannot be read.
  static std::optional<Language> from_639_3(std::string_view code);

  /// The three-letter lower-case code, such as "eng".
  [[nodiscard]] std::string_view to_639_3() const { return code_; }
  /// The table's English name, such as "English".
  [[nodiscard]] const std::string& name() const { return name_; }

  friend bool operator==(const Language& a, const Language& b) { return a.code_ == b.code_; }

 private:
  Language(std::string code, std::string name) : code_(std::move(code)), name_(std::move(name)) {}

  std::string code_;
  std::string name_;
};

}  // namespace velk
