#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "framework/child_command.h"
#include "framework/framework_error.h"
#include "framework/plugin/run_result.h"
#include "framework/plugin/test_timeout.h"
#include "plugins/java/java_run_error.h"

namespace velk {

/// The two steps that make a Java build system's test run; everything else
/// of the run is shared (`run_java_tests`).
class JavaFlavour {
 public:
  virtual ~JavaFlavour() = default;

  /// Builds the project. Any exit status is a result: only Exited(0) counts
  /// as a successful build.
  virtual std::expected<ChildOutput, JavaRunError> build(const std::filesystem::path& project) = 0;
  /// Runs the tests after a successful build: the results file that the
  /// runner was told to write, and the test command's output.
  virtual std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError>
  run_test_runner(const std::filesystem::path& project, std::optional<TestTimeout> timeout) = 0;

 protected:
  JavaFlavour() = default;
  JavaFlavour(const JavaFlavour&) = default;
  JavaFlavour(JavaFlavour&&) = default;
  JavaFlavour& operator=(const JavaFlavour&) = default;
  JavaFlavour& operator=(JavaFlavour&&) = default;
};

/// Builds, runs the flavour's test runner and converts its results file,
/// which is removed once it was looked for. A failed build is
/// `CompilationFailed` with the build's output as logs. Errors are the
/// flavour's `JavaRunError`s, a missing results file (`FileError`) and one
/// that does not decode (`Json`), all boxed as `wrap_java_error` does.
std::expected<RunResult, FrameworkError> run_java_tests(JavaFlavour& flavour,
                                                        const std::filesystem::path& project,
                                                        std::optional<TestTimeout> timeout);

}  // namespace velk
