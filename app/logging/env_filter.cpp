/*
 * Parses comma-separated log directives into a list of target and level pairs, and reports
 * unreadable ones as `EnvFilterError`. For a record's target, `decide` picks the covering
 * directive with the longest target. `enabled` and `max_level` answer from that list.
 */
#include "app/logging/env_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "util/text.h"

namespace velk {

EnvFilterError EnvFilterError::invalid_level(std::string directive, std::string level) {
  return EnvFilterError(Kind::InvalidLevel, std::move(directive), std::move(level));
}

EnvFilterError EnvFilterError::missing_target(std::string directive) {
  return EnvFilterError(Kind::MissingTarget, std::move(directive), {});
}

std::string EnvFilterError::message() const {
  switch (kind_) {
    case Kind::InvalidLevel:
      return fmt::format(
          "invalid level '{}' in directive '{}' (expected trace, debug, info, warn, error or off)",
          level_, directive_);
    case Kind::MissingTarget:
      return fmt::format("missing target before '=' in directive '{}'", directive_);
  }
  // Reached only for a `kind_` outside the enum.
  return {};
}

std::string EnvFilterError::debug() const {
  switch (kind_) {
    case Kind::InvalidLevel:
      return fmt::format("InvalidLevel {{ directive: {}, level: {} }}", debug_quote(directive_),
                         debug_quote(level_));
    case Kind::MissingTarget:
      return fmt::format("MissingTarget {{ directive: {} }}", debug_quote(directive_));
  }
  return {};
}

namespace {

std::string_view trimmed(std::string_view text) {
  // The cast to unsigned char keeps `std::isspace` defined for bytes above 127.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A level name; the outer none means the name is not one, the inner none "off".
std::optional<std::optional<LogLevel>> level_named(std::string_view name) {
  std::string lower;
  for (char c : name)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // An engaged outer optional holding an empty inner one, so "off" is told apart from an unknown
  // name.
  if (lower == "off") return std::optional<LogLevel>{};
  if (lower == "error") return LogLevel::Error;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "trace") return LogLevel::Trace;
  return std::nullopt;
}

// A target lies below a directive's target when it is that module or one of
// its submodules ("velkit" covers "velkit::config", not "velkit_framework").
bool covers(std::string_view directive_target, std::string_view target) {
  // An empty target comes from a bare level and covers every target.
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  // The "::" check makes "velkit" cover "velkit::config" but not "velkit_framework".
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size()).starts_with("::");
}

}  // namespace

std::expected<EnvFilter, EnvFilterError> EnvFilter::parse(std::string_view directives) {
  EnvFilter filter;
  while (!directives.empty()) {
    auto comma = directives.find(',');
    std::string_view directive = trimmed(directives.substr(0, comma));
    // With no comma left, this directive was the last one and the loop ends.
    directives =
        comma == std::string_view::npos ? std::string_view() : directives.substr(comma + 1);
    // Empty pieces, such as in "warn,,debug" or after a trailing comma, are skipped.
    if (directive.empty()) continue;
    // Without '=', the whole directive is the level and the target stays empty.
    std::string_view target, level = directive;
    if (auto equals = directive.find('='); equals != std::string_view::npos) {
      target = trimmed(directive.substr(0, equals));
      level = trimmed(directive.substr(equals + 1));
      // "=debug" and " = debug" both fail here, because the target is checked after trimming.
      if (target.empty())
        return std::unexpected(EnvFilterError::missing_target(std::string(directive)));
    }
    auto parsed = level_named(level);
    if (!parsed) {
      return std::unexpected(
          EnvFilterError::invalid_level(std::string(directive), std::string(level)));
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == target; });
    filter.directives_.push_back(Directive{std::string(target), *parsed});
  }
  return filter;
}

std::expected<EnvFilter, EnvFilterError> EnvFilter::from_env_value(const char* value) {
  // A value that is not UTF-8 turns logging off instead of failing.
  if (value == nullptr || !is_valid_utf8(value)) return EnvFilter();
  return parse(value);
}

const EnvFilter::Directive* EnvFilter::decide(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Example: with "velkit=debug,velkit::config=trace", the target "velkit::config::load" is
    // decided by the second directive.
    if (covers(d.target, target) && (best == nullptr || d.target.size() > best->target.size())) {
      best = &d;
    }
  }
  return best;
}

bool EnvFilter::enabled(std::string_view target, LogLevel level) const {
  const Directive* d = decide(target);
  // Only the deciding directive counts, so a longer target set to off silences its modules even
  // where a shorter one would let them pass.
  return d != nullptr && d->level && level <= *d->level;
}

std::optional<LogLevel> EnvFilter::max_level() const {
  std::optional<LogLevel> most;
  for (const auto& d : directives_) {
    // Off directives are skipped, so an empty result means no directive can pass any record.
    if (d.level && (!most || *d.level > *most)) most = d.level;
  }
  return most;
}

}  // namespace velk
