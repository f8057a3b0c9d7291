/*
 * Checks EnvFilter, which parses a comma-separated list of logging directives, each a bare level
 * or target=level, and then answers whether a message from a target at a level is enabled. The
 * first test pairs directive strings with the most verbose level they can let through and with
 * queries against the parsed filter. The second checks the error kind and exact message for
 * directives that cannot be read. The third builds the filter from an environment variable's
 * value.
 */
#include "app/logging/env_filter.h"

#include <gtest/gtest.h>

#include <optional>

namespace velk {
namespace {

// Short names keep each query in the tables below on one line.
constexpr auto E = LogLevel::Error;
constexpr auto W = LogLevel::Warn;
constexpr auto I = LogLevel::Info;
constexpr auto D = LogLevel::Debug;
constexpr auto T = LogLevel::Trace;

TEST(EnvFilter, DirectivesDecideByLongestMatchingTarget) {
  struct Query {
    std::string_view target;
    LogLevel level;
    bool enabled;
  };
  struct Case {
    std::string_view directives;
    // The most verbose level any directive enables, or nullopt when the directives enable nothing.
    std::optional<LogLevel> max;
    std::vector<Query> queries;
  } cases[] = {
      {"", std::nullopt, {{"velk", E, false}}},
      {"off", std::nullopt, {{"velk", E, false}}},
      {"info", I, {{"velk", I, true}, {"velk", D, false}, {"velkit::config", E, true}}},
      {"TRACE", T, {{"anything", T, true}}},
      {"velkit=debug",
       D,
       {{"velkit", D, true},
        {"velkit::config::velk_config", D, true},
        {"velkit", T, false},
        // Another module whose name merely starts the same.
        {"velkit_framework::plugin", E, false},
        {"velk", E, false}}},
      {"warn,velkit=debug,velkit::config=off",
       D,
       {{"velk", W, true},
        {"velk", I, false},
        {"velkit::plugin", D, true},
        {"velkit::config", E, false},
        {"velkit::config::credentials", E, false},
        {"velkit::configs", D, true}}},
      // Blanks and empty directives are ignored; a later directive for the
      // same target replaces the earlier one.
      {" velk = trace , , velk=error ,", E, {{"velk", E, true}, {"velk", W, false}}},
      {"velk=off,info", I, {{"velk", E, false}, {"other", I, true}}},
  };
  for (const auto& c : cases) {
    auto filter = EnvFilter::parse(c.directives);
    // The streamed message is evaluated only when the assertion fails, so filter.error() is read
    // only for a failed parse.
    ASSERT_TRUE(filter.has_value()) << c.directives << ": " << filter.error().message();
    EXPECT_EQ(filter->max_level(), c.max) << c.directives;
    for (const auto& q : c.queries) {
      // Each failure names the directives, the target and the level, so the case can be found in
      // the table.
      EXPECT_EQ(filter->enabled(q.target, q.level), q.enabled)
          << c.directives << " / " << q.target << " " << log_level_name(q.level);
    }
  }
}

TEST(EnvFilter, UnreadableDirectives) {
  struct Case {
    std::string_view directives;
    EnvFilterError::Kind kind;
    std::string message;
  } cases[] = {
      {"verbose", EnvFilterError::Kind::InvalidLevel,
       "invalid level 'verbose' in directive 'verbose' (expected trace, debug, info, warn, error "
       "or off)"},
      {"info,velkit=loud", EnvFilterError::Kind::InvalidLevel,
       "invalid level 'loud' in directive 'velkit=loud' (expected trace, debug, info, warn, error "
       "or off)"},
      {"velkit=", EnvFilterError::Kind::InvalidLevel,
       "invalid level '' in directive 'velkit=' (expected trace, debug, info, warn, error or off)"},
      {"=debug", EnvFilterError::Kind::MissingTarget,
       "missing target before '=' in directive '=debug'"},
  };
  for (const auto& c : cases) {
    auto filter = EnvFilter::parse(c.directives);
    ASSERT_FALSE(filter.has_value()) << c.directives;
    EXPECT_EQ(filter.error().kind(), c.kind) << c.directives;
    EXPECT_EQ(filter.error().message(), c.message);
  }
}

TEST(EnvFilter, VariableAbsentEmptyOrNotTextIsOff) {
  // A null pointer, an empty value and a value ending in a byte that cannot be text all give a
  // filter that enables nothing, rather than an error.
  for (const char* value : {static_cast<const char*>(nullptr), "", "debug\xff"}) {
    auto filter = EnvFilter::from_env_value(value);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->max_level(), std::nullopt);
  }
  // A readable value goes through the same parsing, so this control case enables up to debug.
  EXPECT_EQ(EnvFilter::from_env_value("debug")->max_level(), LogLevel::Debug);
}

}  // namespace
}  // namespace velk
