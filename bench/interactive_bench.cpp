// How long the selection list takes to react to a key and the bar to draw:
// both run on every key press or poll, so they must stay far below what a
// user notices (~16 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/interactive/filtered_list.h"
#include "app/progress_render.h"
#include "app/progress_reporting.h"
#include "app/terminal/frame.h"

namespace {

std::vector<std::string> make_items(std::size_t n) {
  std::vector<std::string> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back("Osa " + std::to_string(i % 14) + ": Tehtävä " + std::to_string(i) +
                    " – Merkkijonot ja listat");
  }
  return items;
}

// One typed character and one Backspace: two refilters of the whole list.
void BM_RefilterPerKey(benchmark::State& state) {
  auto items = make_items(static_cast<std::size_t>(state.range(0)));
  velk::FilteredList list(items);
  velk::push_filter_char(list, U'T');
  for (auto _ : state) {
    velk::push_filter_char(list, U'ä');
    velk::pop_filter_char(list);
    benchmark::DoNotOptimize(list.visible().data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_RefilterPerKey)->Arg(100)->Arg(10'000);

// One arrow key on a full 80x24 screen: draw the frame and diff it.
void BM_DrawAndDiff(benchmark::State& state) {
  auto items = make_items(1000);
  velk::FilteredList list(items);
  velk::Frame shown(velk::ScreenSize{80, 24});
  velk::draw_filtered_list(shown, list, "Select exercise: ");
  for (auto _ : state) {
    velk::select_next(list);
    velk::Frame frame(velk::ScreenSize{80, 24});
    velk::draw_filtered_list(frame, list, "Select exercise: ");
    auto bytes = velk::render_frame_diff(&shown, frame);
    benchmark::DoNotOptimize(bytes.data());
    shown = std::move(frame);
  }
}
BENCHMARK(BM_DrawAndDiff);

void BM_RenderProgress(benchmark::State& state) {
  auto style = velk::default_progress_style();
  std::string message =
      "Downloading exercise 1234 to '/home/user/.local/share/velk/course/Tehtävä 1'";
  uint64_t position = 0;
  for (auto _ : state) {
    velk::ProgressSnapshot snapshot{position++ % 101, 100, message,
                                    std::chrono::milliseconds(61'000), false};
    auto lines = velk::render_progress(style, snapshot, 80, true);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_RenderProgress);

}  // namespace

BENCHMARK_MAIN();
