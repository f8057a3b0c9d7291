#include "app/progress_feed.h"

#include <mutex>

namespace velk {

namespace {

struct FeedSlot {
  std::mutex mutex;
  ProgressFeed feed;
};

FeedSlot& slot() {
  static FeedSlot instance;
  return instance;
}

}  // namespace

void subscribe_client_progress(ProgressFeed feed) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.feed = std::move(feed);
}

void publish_client_progress(ProgressReport report) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.feed) s.feed(std::move(report));
}

}  // namespace velk
