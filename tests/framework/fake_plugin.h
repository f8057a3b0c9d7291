/*
 * Gives tests an ExercisePlugin whose archive test, scan fallback and test run are public fields
 * they can replace. Each call to new_project_dir_scan copies the current entry_test and
 * scan_fallback into a fresh Scan, so reassigning a field only affects scans made afterwards.
 * run_timed_tests appends the timeout it receives to timeouts and only then calls run, so a
 * failing run is still recorded.
 */
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "framework/plugin/exercise_plugin.h"
#include "support/plugin_record_printers.h"
#include "util/path_components.h"

namespace velk::testing {

/// A plugin whose operations the test chooses: by default its rule accepts
/// paths under "src", its archive test names nothing, and a run passes
/// with no tests. It records the time-outs its runs receive.
class FakePlugin final : public ExercisePlugin {
 public:
  using EntryTest =
      std::function<std::expected<std::optional<std::filesystem::path>, FrameworkError>(
          const std::filesystem::path&, ArchiveEntry&)>;
  using Run = std::function<std::expected<RunResult, FrameworkError>()>;

  // By default no entry names a project directory, so a walk ends with scan_fallback or, when that
  // is empty, with an error.
  EntryTest entry_test = [](const std::filesystem::path&, ArchiveEntry&) {
    return std::expected<std::optional<std::filesystem::path>, FrameworkError>(std::nullopt);
  };
  std::optional<std::filesystem::path> scan_fallback;
  Run run = [] { return std::expected<RunResult, FrameworkError>(RunResult{}); };
  // One element per run_timed_tests call, in call order, holding nullopt when the caller gave no
  // timeout.
  std::vector<std::optional<TestTimeout>> timeouts;

  [[nodiscard]] std::string_view plugin_name() const override { return "fake"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path&) const override { return true; }
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override {
    return std::make_unique<Scan>(entry_test, scan_fallback);
  }
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    // Relative paths under "src" are the student's; extraction keeps such existing files and
    // packaging sorts them into the student set.
    return path_lies_under(relative, "src");
  }
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path&, std::optional<TestTimeout> timeout) override {
    timeouts.push_back(timeout);
    return run();
  }

 private:
  class Scan final : public ProjectDirScan {
   public:
    Scan(EntryTest test, std::optional<std::filesystem::path> fallback)
        : test_(std::move(test)), fallback_(std::move(fallback)) {}
    std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
        const std::filesystem::path& path, ArchiveEntry& entry) override {
      return test_(path, entry);
    }
    [[nodiscard]] std::optional<std::filesystem::path> fallback() const override {
      return fallback_;
    }

   private:
    EntryTest test_;
    std::optional<std::filesystem::path> fallback_;
  };
};

}  // namespace velk::testing
