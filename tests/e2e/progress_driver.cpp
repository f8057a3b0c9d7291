// Runs one progress bar on standard error, fed the way the library feeds it,
// with a line printed above it, for the end-to-end test to look at.
#include <fmt/format.h>

#include <thread>

#include "app/progress_reporting.h"
#include "client/new_submission.h"
#include "util/progress_tracker.h"

int main() {
  using namespace std::chrono_literals;
  velk::ProgressBarState state(velk::default_progress_style(), 1, false);
  velk::start_progress_bar(state);
  // Four steps: the bar stands at 25% after the first and 50% after the second.
  velk::start_stage<velk::ClientProgressData>(4, "Downloading 4 exercises", std::nullopt);
  velk::progress_stage<velk::ClientProgressData>("Downloading exercise 1", std::nullopt);
  std::this_thread::sleep_for(300ms);
  velk::print_above_progress_bar(state, "line above the bar");
  velk::progress_stage<velk::ClientProgressData>("Downloading exercise 2", std::nullopt);
  std::this_thread::sleep_for(300ms);
  velk::finish_stage<velk::ClientProgressData>("Downloaded all", std::nullopt);
  velk::join_progress_bar(state);
  fmt::print("bar done\n");
  return 0;
}
