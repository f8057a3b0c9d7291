#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velk {

/// What the progress bar needs of one update of the library's progress
/// tracker (an update for client progress data, without the data).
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

/// Subscribes the feed to the progress tracker's updates that carry
/// `ClientProgressData` (the course client's and the download's), replacing
/// the feed registered before; an empty feed only drops that one.
void subscribe_client_progress(ProgressFeed feed);

}  // namespace velk
