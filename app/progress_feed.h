#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velk {

/// What the progress bar needs of one report of the library's progress
/// tracker (its update for client progress data, without the data).
struct ProgressReport {
  std::string message;
  double progress = 0.0;  // fraction done, 0 to 1
  uint32_t time = 0;      // milliseconds since the tracker started
  bool finished = false;  // the report that closes a stage
};

/// Receives reports; called on the reporting thread, possibly while the
/// reporter holds its own lock, so it must be short and never report itself.
using ProgressFeed = std::function<void(ProgressReport)>;

/// Registers a feed for the reports of the course client and the download,
/// replacing the one registered before. Never unregistered.
using ProgressSubscribe = std::function<void(ProgressFeed)>;

/// The process-wide registration: the one place where the bar meets the
/// library's progress reports.
void subscribe_client_progress(ProgressFeed feed);

/// Hands a report to the feed registered last; nothing when there is none.
void publish_client_progress(ProgressReport report);

}  // namespace velk
