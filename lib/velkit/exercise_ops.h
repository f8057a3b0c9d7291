#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/language.h"
#include "client/new_submission.h"
#include "client/skelvo_client.h"
#include "framework/plugin/run_result.h"
#include "velkit/facade_error.h"

namespace velk {

/// Runs the exercise's tests with the first plugin that recognises the
/// directory. `Plugin` when none does or it cannot be built; `Velk` when the
/// run fails. Needs no login and no record.
std::expected<RunResult, FacadeError> run_tests(const std::filesystem::path& exercise_dir);

/// Submits "<projects dir>/<course>/<exercise>" as the recorded exercise.
/// The records are read first: `NoProjectExercise` before any login check.
std::expected<NewSubmission, FacadeError> submit_exercise_by_name(
    const SkelvoClient& client, const std::filesystem::path& projects_dir, std::string_view course,
    std::string_view exercise, std::optional<Language> locale);

/// As `submit_exercise_by_name`, posted as a paste with its optional message.
std::expected<NewSubmission, FacadeError> paste_exercise_by_name(
    const SkelvoClient& client, const std::filesystem::path& projects_dir, std::string_view course,
    std::string_view exercise, std::optional<std::string> paste_message,
    std::optional<Language> locale);

}  // namespace velk
