// Plugin detection in an archive and the packaging walk of a directory.
// Detection: a zip of N directories and N files where only the last plugin
// asked (Ant) finds its project, through its last two entries, so all seven
// walks read every entry; every directory holds a "src" folder, which makes
// the make and Ant scans remember N candidates. Packaging: a tree of 5,000
// files in 100 folders sorted by the Python 3 rules.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/zip_writer.h"
#include "plugins/plugin_dispatch.h"

namespace {

using namespace velk;
namespace fs = std::filesystem;

std::string candidate_archive(int n) {
  auto writer = ZipWriter::create();
  ZipEntryOptions directory;
  directory.unix_mode = 040755;
  for (int i = 0; i < n; ++i) {
    const std::string dir = "ex/m" + std::to_string(i) + "/src/";
    (void)writer->add_directory(dir, directory);
    (void)writer->add_file(dir + "File.java", "class File {}", ZipEntryOptions{});
  }
  (void)writer->add_directory("ex/src/", directory);
  (void)writer->add_directory("ex/test/", directory);
  return std::move(*writer).finish().value();
}

void BM_DetectInArchive(benchmark::State& state) {
  auto reader = ArchiveReader::create(candidate_archive(static_cast<int>(state.range(0))),
                                      ArchiveFormat::Zip);
  for (auto _ : state) {
    auto kind = detect_language_plugin_in_archive(*reader);
    if (!kind || *kind != PluginKind::Ant) state.SkipWithError("not detected as Ant");
  }
  state.SetItemsProcessed(state.iterations() * (2 * state.range(0) + 2));
}
BENCHMARK(BM_DetectInArchive)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

class PythonTree {
 public:
  PythonTree()
      : root_(fs::temp_directory_path() / ("velk-plugin-bench-" + std::to_string(::getpid()))) {
    for (int d = 0; d < 100; ++d) {
      const fs::path dir = root_ / (d % 2 ? "src" : "test") / ("pkg" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 50; ++f)
        std::ofstream(dir / ("mod" + std::to_string(f) + ".py")).put('x');
    }
    std::ofstream(root_ / "setup.py").put('x');
  }
  ~PythonTree() { fs::remove_all(root_); }
  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_PackagingWalk(benchmark::State& state) {
  const PythonTree tree;
  for (auto _ : state) {
    auto paths = collect_packaging_paths_with_plugin(PluginKind::Python3, tree.root());
    if (!paths || paths->student_file_paths.size() != 2501) state.SkipWithError("unexpected sort");
  }
  state.SetItemsProcessed(state.iterations() * 5001);
}
BENCHMARK(BM_PackagingWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
