#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "client/skelvo_client.h"
#include "client/submission.h"
#include "velkit/facade_error.h"

namespace velk {

/// One exercise of a download's outcome; `path` is
/// "<projects dir>/<course_name>/<exercise_name>", and empty for an exercise
/// skipped for its identical checksum. `exercise_name` is the folder's name:
/// the server's name of the exercise, or the name its record gives it where
/// the server's name belongs to another exercise.
struct DownloadedExercise {
  std::string course_name;
  std::string exercise_name;
  std::filesystem::path path;
  std::uint32_t id = 0;
  friend bool operator==(const DownloadedExercise&, const DownloadedExercise&) = default;
};

/// One queued download.
struct DownloadTask {
  DownloadedExercise exercise;
  std::string checksum;
  std::optional<std::uint32_t> old_submission_id;
};

/// A failed task with its error's messages, outermost first.
struct FailedDownload {
  DownloadedExercise exercise;
  std::vector<std::string> messages;
};

struct AllDownloaded {
  std::vector<DownloadedExercise> downloaded;
  std::vector<DownloadedExercise> skipped;
};

struct SomeFailed {
  std::vector<DownloadedExercise> downloaded;
  std::vector<DownloadedExercise> skipped;
  std::vector<FailedDownload> failed;
};

using DownloadOutcome = std::variant<AllDownloaded, SomeFailed>;

/// The progress data of a download's stage start: a type of its own that no
/// one subscribes to, so that the start counts but reaches no subscriber.
struct DownloadStageStart {};

/// Brings the exercises into "<projects dir>/<course>/<exercise>": those whose
/// server checksum equals the recorded one are skipped, the others are
/// downloaded on up to four threads and recorded one by one. A folder the
/// course record gives to another exercise of the reply is never used: the
/// exercise goes into a folder recorded for it, or fails with
/// `FolderOfAnotherExercise` when it has none. One recorded for an exercise
/// not in the reply is taken by name only by an exercise with no recorded
/// folder whose checksum is the one recorded there; one that has a folder
/// goes into that, and any other fails with `FolderOfUnlistedExercise`. Without
/// `template_only`, an exercise never downloaded gets the student files of
/// the user's latest submission. Login, details, records and submission
/// lookups end the call; other failures end only their exercise.
std::expected<DownloadOutcome, FacadeError> download_or_update_course_exercises(
    const SkelvoClient& client, const std::filesystem::path& projects_dir,
    std::span<const std::uint32_t> exercise_ids, bool template_only);

/// The submission with the greatest `created_at`; ties go to the later one.
[[nodiscard]] std::optional<Submission> latest_submission(std::span<const Submission> submissions);

}  // namespace velk
