/*
 * Bridges the library's progress tracker to a ProgressFeed; an empty feed installs a subscriber
 * that ignores every update.
 */
#include "app/progress_feed.h"

#include "client/new_submission.h"
#include "util/progress_tracker.h"

namespace velk {

void subscribe_client_progress(ProgressFeed feed) {
  if (!feed) {
    subscribe_progress<ClientProgressData>([](const ProgressUpdate<ClientProgressData>&) {});
    return;
  }
  subscribe_progress<ClientProgressData>([feed = std::move(feed)](
                                             ProgressUpdate<ClientProgressData> update) {
    // Carries over message, progress, time and finished; the update's message is moved rather than
    // copied.
    feed(ProgressReport{std::move(update.message), update.progress, update.time, update.finished});
  });
}

}  // namespace velk
