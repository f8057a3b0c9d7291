#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "decode/record.h"

namespace velk {

/// The service's reply to a posted submission or paste: the page to show
/// the user, the paste's page, and the status URL to poll.
struct NewSubmission {
  std::string show_submission_url;
  std::string paste_url;
  std::string submission_url;

  static const RecordDesc& describe();
  friend bool operator==(const NewSubmission&, const NewSubmission&) = default;
};

/// The data attached to progress updates of downloads and submissions; the
/// command-line client subscribes to updates of this type.
struct ClientProgressData {
  /// An exercise was written to `path`.
  struct ExerciseDownloaded {
    std::uint32_t id = 0;
    std::filesystem::path path;
    friend bool operator==(const ExerciseDownloaded&, const ExerciseDownloaded&) = default;
  };
  /// A submission or paste was posted.
  struct SubmissionPosted {
    NewSubmission submission;
    friend bool operator==(const SubmissionPosted&, const SubmissionPosted&) = default;
  };

  std::variant<ExerciseDownloaded, SubmissionPosted> value;

  friend bool operator==(const ClientProgressData&, const ClientProgressData&) = default;
};

}  // namespace velk
