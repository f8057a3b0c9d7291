#pragma once

#include <string_view>

// The Java archives that the program carries, built with it from our own
// Java sources.
namespace velk {

/// The JUnit test runner and test scanner, with JUnit 4 and Hamcrest inside.
[[nodiscard]] std::string_view carried_junit_runner_jar();

/// The bridge's Java side (JSON output of Java values).
[[nodiscard]] std::string_view carried_java_bridge_jar();

}  // namespace velk
