#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/log.h"

namespace velk {

/// A log level directive that the filter cannot read.
class EnvFilterError final : public Error {
 public:
  enum class Kind { InvalidLevel, MissingTarget };

  static EnvFilterError invalid_level(std::string directive, std::string level);
  static EnvFilterError missing_target(std::string directive);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  EnvFilterError(Kind kind, std::string directive, std::string level)
      : kind_(kind), directive_(std::move(directive)), level_(std::move(level)) {}

  Kind kind_;
  std::string directive_;
  std::string level_;
};

/// Which log records pass, by target and level, read from directives such
/// as "warn,velkit=debug,velkit::config=trace": a bare level applies to
/// every target, "target=level" to that module and the modules below it
/// (the longest matching target wins). Level names are trace, debug, info,
/// warn, error and off, in any case. Without directives everything is off.
class EnvFilter {
 public:
  /// Everything off.
  EnvFilter() = default;

  /// Reads comma-separated directives; blanks around them are ignored.
  static std::expected<EnvFilter, EnvFilterError> parse(std::string_view directives);

  /// From the value of the logging variable: absent, empty or not UTF-8
  /// means everything off.
  static std::expected<EnvFilter, EnvFilterError> from_env_value(const char* value);

  [[nodiscard]] bool enabled(std::string_view target, LogLevel level) const;

  /// The most verbose level that passes for any target; none when
  /// everything is off.
  [[nodiscard]] std::optional<LogLevel> max_level() const;

 private:
  struct Directive {
    std::string target;             // empty: every target
    std::optional<LogLevel> level;  // none: off
  };
  // The directive that decides for a target.
  [[nodiscard]] const Directive* decide(std::string_view target) const;

  std::vector<Directive> directives_;
};

}  // namespace velk
