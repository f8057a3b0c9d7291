#pragma once

// Records the progress updates of client data while alive, on a tracker of
// its own: the tracker is reset when the recorder starts and when it goes.

#include <ostream>
#include <string>
#include <vector>

#include "client/new_submission.h"
#include "util/progress_tracker.h"

namespace velk::client_test {

/// One update as the subscriber saw it (without its time).
struct Update {
  std::string message;
  std::optional<ClientProgressData> data;
  double progress = 0;
  bool finished = false;
  friend bool operator==(const Update&, const Update&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Update& u) {
    return os << '"' << u.message << "\" " << u.progress << (u.finished ? " finished" : "")
              << (u.data ? " with data" : "");
  }
};

class ProgressRecorder {
 public:
  ProgressRecorder() {
    detail::reset_progress_tracker();
    subscribe_progress<ClientProgressData>([this](ProgressUpdate<ClientProgressData> u) {
      updates_.push_back({std::move(u.message), std::move(u.data), u.progress, u.finished});
    });
  }
  ~ProgressRecorder() { detail::reset_progress_tracker(); }
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  [[nodiscard]] const std::vector<Update>& updates() const { return updates_; }
  [[nodiscard]] std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& u : updates_) out.push_back(u.message);
    return out;
  }

 private:
  std::vector<Update> updates_;
};

}  // namespace velk::client_test
