// The C# runner cache and results. Locating with a current cache is the
// cost every C# test run pays first; installing unpacks an archive shaped
// like a real runner (15 files, about 370 KiB unpacked, half of it
// incompressible); the results are a list of N records in the runner's
// format, read and converted.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "framework/zip_writer.h"
#include "plugins/csharp/csharp_runner.h"
#include "plugins/csharp/csharp_test_result.h"
#include "util/byte_reader.h"

namespace {

using namespace velk;
namespace fs = std::filesystem;

// Builds the same zip on every call, since the generator is seeded with 7. Each of the 15 entries
// is 25,000 bytes: the first 12,500 are random and the rest are 'a'. Entry 0 takes the bootstrap
// DLL name; the others are Library1.dll to Library14.dll.
std::string runner_archive() {
  std::mt19937 random(7);
  auto writer = ZipWriter::create();
  for (int i = 0; i < 15; ++i) {
    std::string content(25'000, 'a');
    for (size_t j = 0; j < content.size() / 2; ++j) content[j] = static_cast<char>(random());
    const std::string name =
        i == 0 ? std::string(kCSharpBootstrapDllName) : "Library" + std::to_string(i) + ".dll";
    (void)writer->add_file(name, std::move(content), ZipEntryOptions{});
  }
  return std::move(*writer).finish().value();
}

class Cache {
 public:
  // The cache root carries the process id, so separate runs get separate folders. The bootstrap
  // path variable is unset here, before any locate call.
  Cache() : root_(fs::temp_directory_path() / ("velk-csharp-bench-" + std::to_string(::getpid()))) {
    ::unsetenv(std::string(kCSharpBootstrapPathVariable).c_str());
  }
  // Removes the whole cache tree when the benchmark that owns it returns.
  ~Cache() { fs::remove_all(root_); }
  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The first locate call runs untimed and installs into the empty cache. Every timed call then
// finds a current cache.
void BM_LocateCurrentCache(benchmark::State& state) {
  const Cache cache;
  const std::string archive = runner_archive();
  const CarriedRunner runner{.archive = archive, .version = "2.0"};
  if (!detail::locate_runner_dll_with(runner, cache.root())) state.SkipWithError("install failed");
  for (auto _ : state) {
    auto dll = detail::locate_runner_dll_with(runner, cache.root());
    if (!dll) state.SkipWithError("locate failed");
    benchmark::DoNotOptimize(dll);
  }
}
BENCHMARK(BM_LocateCurrentCache)->Unit(benchmark::kMicrosecond);

void BM_InstallRunner(benchmark::State& state) {
  const Cache cache;
  const std::string archive = runner_archive();
  const CarriedRunner runner{.archive = archive, .version = "2.0"};
  // Version marker inside the installed runner folder. Deleting it makes the next locate call
  // install again.
  const fs::path version = cache.root() / "velk" / "velk-csharp-runner" / "VERSION";
  for (auto _ : state) {
    // No version file: the whole directory goes and comes back.
    state.PauseTiming();
    if (fs::exists(version)) fs::remove(version);
    state.ResumeTiming();
    if (!detail::locate_runner_dll_with(runner, cache.root())) state.SkipWithError("failed");
  }
  // Counts the unpacked size of each install: 15 × 25,000 = 375,000 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * 15 * 25'000);
}
BENCHMARK(BM_InstallRunner)->Unit(benchmark::kMillisecond);

// Builds a JSON array of n records. Every tenth case fails (Case0, Case10, ...) and points cycle
// through p0..p49. For example, n = 2 gives Case0 failing and Case1 passing.
std::string results_text(int n) {
  std::string text = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ",";
    text += R"({"Name": "Tests.Case)" + std::to_string(i) + R"(", "Passed": )" +
            (i % 10 == 0 ? "false" : "true") + R"(, "Message": "Assert.Equal() Failure",)" +
            R"( "Points": ["p)" + std::to_string(i % 50) + R"("], "ErrorStackTrace": )" +
            R"(["   at Tests.Case() in /ex/test/Tests.cs:line 12"]})";
  }
  return text + "]";
}

// Each iteration decodes the text into records, then converts them. The counters report records
// per iteration and text bytes per iteration.
void BM_ReadAndConvertResults(benchmark::State& state) {
  const std::string text = results_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryReader reader(text);
    auto records = read_cs_test_results(reader);
    if (!records) state.SkipWithError("did not decode");
    // The decoded records are moved into the conversion, so it consumes them.
    benchmark::DoNotOptimize(convert_cs_test_results(std::move(*records)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndConvertResults)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
