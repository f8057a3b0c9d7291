// One pass over a tar.zst of sparse files whose maps (the form that sits at
// the start of the data) are as large as the reader takes: 65,536 segments,
// the offsets written with leading zeros to 11 digits, about 920 KB of map
// text each. The archive compresses to a few dozen KB, so the pass is all
// header and map work: every entry is opened and its data read to the end.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <string>

#include "framework/archive_reader.h"
#include "framework/raw_tar.h"
#include "framework/zstd_stream.h"

namespace {

using namespace velk;

constexpr size_t kSegments = 65536;

std::string sparse_entry(size_t index) {
  std::string map = fmt::format("{}\n", kSegments);
  for (size_t i = 0; i < kSegments; ++i) map += fmt::format("{:011}\n1\n", 2 * i + 1);
  const std::string stored = testing::tar_padded(std::move(map)) + std::string(kSegments, 'x');
  const std::string name = fmt::format("s{}.bin", index);
  return testing::pax_entry(
             testing::pax_record("GNU.sparse.major", "1") +
             testing::pax_record("GNU.sparse.minor", "0") +
             testing::pax_record("GNU.sparse.name", name) +
             testing::pax_record("GNU.sparse.realsize", std::to_string(2 * kSegments))) +
         testing::raw_tar_entry({"GNUSparseFile.1/" + name, '0', stored.size()}, stored);
}

void BM_SparseMapsPass(benchmark::State& state) {
  const auto maps = static_cast<size_t>(state.range(0));
  std::string tar;
  for (size_t i = 0; i < maps; ++i) tar += sparse_entry(i);
  tar += testing::kTarEnd;
  auto compressed = zstd_compress(tar);
  if (!compressed) {
    state.SkipWithError("compression failed");
    return;
  }
  state.counters["archive_bytes"] = static_cast<double>(compressed->size());
  auto reader = ArchiveReader::create(std::move(*compressed), ArchiveFormat::TarZstd);
  if (!reader) {
    state.SkipWithError("archive not opened");
    return;
  }
  std::array<char, 64 * 1024> buffer{};
  for (auto _ : state) {
    auto pass = reader->iter();
    if (!pass) {
      state.SkipWithError("pass not started");
      break;
    }
    size_t entries = 0;
    uint64_t bytes = 0;
    for (;;) {
      auto entry = pass->next_entry();
      if (!entry || !*entry) break;
      ++entries;
      for (;;) {
        auto n = (*entry)->read(buffer);
        if (!n || *n == 0) break;
        bytes += *n;
      }
    }
    if (entries != maps || bytes != maps * 2 * kSegments) state.SkipWithError("pass fell short");
  }
}
BENCHMARK(BM_SparseMapsPass)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
