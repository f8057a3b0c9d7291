// What logging costs the thread that logs: nothing enabled, a record the
// filter turns away, and a record that goes to the log file through the
// writer thread. Also one parse of a command line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/parser.h"
#include "app/logging/log_layout.h"
#include "app/logging/logging_setup.h"
#include "util/log.h"

namespace {

// One log file per process in the temp directory, named with the process id.
std::filesystem::path bench_log_file() {
  return std::filesystem::temp_directory_path() /
         ("velk-logging-bench-" + std::to_string(::getpid()) + ".log");
}

// No logging is started here, so this times a debug call with nothing enabled.
void BM_LogOff(benchmark::State& state) {
  for (auto _ : state) velk::log(velk::LogLevel::Debug, "velkit", "exercise {}", 42);
}
BENCHMARK(BM_LogOff);

void BM_LogFilteredOut(benchmark::State& state) {
  auto file = bench_log_file();
  {
    // Under this filter the "velkit" target passes info and above, so the debug record is turned
    // away.
    auto logging = velk::start_logging("velk=trace,velkit=info", file);
    for (auto _ : state) velk::log(velk::LogLevel::Debug, "velkit", "exercise {}", 42);
  }
  // The inner block ends logging before the file is removed.
  std::filesystem::remove(file);
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogToFile(benchmark::State& state) {
  auto file = bench_log_file();
  {
    // The "trace" filter lets every record through to the file.
    auto logging = velk::start_logging("trace", file);
    for (auto _ : state) {
      velk::log(velk::LogLevel::Debug, "velkit::config::velk_config", "reading {} for {}",
                "/home/user/.config/velk-velkterm/config.toml", "velkterm");
    }
  }
  // The logging block has already closed, so the file size is read after logging ends. It is
  // reported as a counter.
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
// Real time is used because writing to the file happens on the writer thread.
BENCHMARK(BM_LogToFile)->UseRealTime();

void BM_FormatRecord(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration builds a new event, including a call to system_clock::now(), then formats it.
    benchmark::DoNotOptimize(velk::format_log_event(
        velk::LogEvent{.time = std::chrono::system_clock::now(),
                       .level = velk::LogLevel::Debug,
                       .target = "velkit::config::velk_config",
                       .message = "reading /home/user/.config/velk-velkterm/config.toml",
                       .file = "lib/velkit/config/velk_config.cpp",
                       .line = 120,
                       .spans = {}}));
  }
}
BENCHMARK(BM_FormatRecord);

void BM_ParseCommandLine(benchmark::State& state) {
  // Five arguments: an option, a subcommand, and its options with a value that contains a space.
  std::vector<std::string> args{"--no-update", "download", "--course", "Ohjelmointi 1", "-d"};
  for (auto _ : state) benchmark::DoNotOptimize(velk::parse_command_line(args));
}
BENCHMARK(BM_ParseCommandLine);

}  // namespace

BENCHMARK_MAIN();
