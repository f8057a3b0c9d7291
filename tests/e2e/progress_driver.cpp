// Runs one progress bar on standard error, fed the way the library feeds it,
// with a line printed above it, for the end-to-end test to look at.
#include <fmt/format.h>

#include <thread>

#include "app/progress_feed.h"
#include "app/progress_reporting.h"

int main() {
  using namespace std::chrono_literals;
  velk::ProgressBarState state(velk::default_progress_style(), 1, false);
  velk::start_progress_bar(state);
  velk::publish_client_progress({"Downloading exercise 1", 0.25, 0, false});
  std::this_thread::sleep_for(300ms);
  velk::print_above_progress_bar(state, "line above the bar");
  velk::publish_client_progress({"Downloading exercise 2", 0.5, 0, false});
  std::this_thread::sleep_for(300ms);
  velk::publish_client_progress({"Downloaded all", 1.0, 0, true});
  velk::join_progress_bar(state);
  fmt::print("bar done\n");
  return 0;
}
