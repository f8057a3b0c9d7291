#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin/exercise_desc.h"

// The pieces of the Ant test runner's command line that depend on nothing
// but text: the user's extra Java options and one argument per test.
namespace velk {

/// The arguments that a `JVM_OPTIONS` value gives: the value cut at every
/// " +", each piece trimmed of Unicode white space, empty pieces left out.
/// No value, or one that is not valid UTF-8, gives none.
[[nodiscard]] std::vector<std::string> jvm_options_arguments(std::optional<std::string_view> value);

/// `jvm_options_arguments` of the process's `JVM_OPTIONS`.
[[nodiscard]] std::vector<std::string> jvm_options_from_environment();

/// The runner's argument for one test: its name with every " " made ".",
/// then its point names between braces, joined with ",".
[[nodiscard]] std::string junit_test_argument(const TestDesc& test);

}  // namespace velk
