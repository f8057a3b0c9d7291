// Cost of one child-process run: start, three workers, wait; and how fast
// the readers drain a large output.
#include <benchmark/benchmark.h>

#include "framework/child_command.h"
#include "util/bounded_text.h"

namespace velk {
namespace {

// Both output streams are piped, so each run also starts the workers that drain them.
ChildCommand command(std::string program, std::initializer_list<std::string_view> args) {
  ProcessSpec spec(std::move(program));
  spec.args(args);
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Piped;
  return ChildCommand(std::move(spec));
}

void BM_RunTrue(benchmark::State& state) {
  // Arg 0 runs plainly and arg 1 goes through run_with_timeout with a ten-second limit, so the two
  // runs show the cost of the timeout path.
  const bool timed = state.range(0) != 0;
  for (auto _ : state) {
    auto c = command("true", {});
    auto result =
        timed ? std::move(c).run_with_timeout(std::chrono::seconds(10)) : std::move(c).run();
    if (!result) state.SkipWithError("run failed");
  }
}
BENCHMARK(BM_RunTrue)->Arg(0)->Arg(1)->ArgName("timed")->Unit(benchmark::kMicrosecond);

void BM_CaptureStdout(benchmark::State& state) {
  const std::string bytes = std::to_string(state.range(0));
  // The run reads every byte and keeps only the bounded part.
  const size_t kept = bounded(std::string(static_cast<size_t>(state.range(0)), '\0')).size();
  for (auto _ : state) {
    auto result = command("head", {"-c", bytes, "/dev/zero"}).run();
    if (!result || result->stdout.size() != kept) state.SkipWithError("short output");
  }
  // Throughput counts every byte the child produced, not just the kept part.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CaptureStdout)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void BM_StdinRoundTrip(benchmark::State& state) {
  const std::string input(static_cast<size_t>(state.range(0)), 'x');
  const size_t kept = bounded(input).size();
  for (auto _ : state) {
    // cat echoes the 16 MiB input, so writing stdin and reading stdout run at the same time
    // against one child.
    auto result = command("cat", {}).with_stdin_data(input).run();
    if (!result || result->stdout.size() != kept) state.SkipWithError("short output");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdinRoundTrip)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk

BENCHMARK_MAIN();
