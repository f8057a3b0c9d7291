#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk {

/// How a test run ended. The plugins produce the first three; the others
/// exist for the readers of a result.
enum class RunOutcome {
  /// The run completed and no test failed.
  Passed,
  /// At least one test failed; also a run that timed out or found no tests.
  TestsFailed,
  /// The exercise did not build or load, so its tests did not run as a whole.
  CompilationFailed,
  Interrupted,
  UnexpectedError,
};

/// "Passed", "TestsFailed", ...: the value's name, for debug forms.
[[nodiscard]] std::string_view run_outcome_name(RunOutcome outcome);

/// One test of a run.
struct TestResult {
  std::string name;
  bool successful = false;
  /// The point names the test is worth.
  std::vector<std::string> points;
  /// Empty when the runner gave none.
  std::string message;
  /// Stack-trace lines, or lines a plugin adds; empty when none.
  std::vector<std::string> exception;

  bool operator==(const TestResult&) const = default;
};

/// The outcome of one test run.
struct RunResult {
  RunOutcome status = RunOutcome::Passed;
  /// In the order the plugin's runner reported them.
  std::vector<TestResult> test_results;
  /// Log name ("stdout", "stderr", "compiler_output") to its text; no order.
  std::unordered_map<std::string, std::string> logs;

  bool operator==(const RunResult&) const = default;
};

}  // namespace velk
