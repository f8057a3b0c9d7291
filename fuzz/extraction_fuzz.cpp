// Project and student-file extraction of hostile archives into a target that
// already holds links leading out of it. The first byte picks the format
// (bit 0: zip or tar), the plugin kind (bits 1-3), the extraction (bit 4:
// student files) and the clean pass (bit 5); the rest is the archive. After
// every run nothing outside the target may have changed. Zstd is left out:
// a tiny input can expand to far more than a fuzzer should write to disk.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "plugins/extraction.h"

namespace {

namespace fs = std::filesystem;

const fs::path& box() {
  static const fs::path dir = [] {
    char name[] = "/tmp/velk-extraction-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return fs::path(name);
  }();
  return dir;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The target holds a directory link and a file link that lead out, a
// dangling link and a link that stays inside.
void prepare() {
  fs::remove_all(box());
  fs::create_directories(box() / "outside");
  fs::create_directories(box() / "target/real");
  write(box() / "outside_file", "x");
  fs::create_directory_symlink("../outside", box() / "target/src");
  fs::create_symlink("../outside_file", box() / "target/a");
  fs::create_symlink("../made", box() / "target/d");
  fs::create_directory_symlink("real", box() / "target/inside");
}

[[noreturn]] void escaped(const std::string& what) {
  std::fprintf(stderr, "extraction wrote outside its target: %s\n", what.c_str());
  std::abort();
}

void check_outside() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(box())) names.insert(e.path().filename());
  if (names != std::set<std::string>{"outside", "outside_file", "target"}) escaped("a new entry");
  if (!fs::is_empty(box() / "outside")) escaped("outside/");
  std::ifstream in(box() / "outside_file");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (text != "x") escaped("outside_file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const auto format = (control & 1) != 0 ? velk::ArchiveFormat::Tar : velk::ArchiveFormat::Zip;
  const auto kind = static_cast<velk::PluginKind>(((control >> 1) & 7) % 7);
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  prepare();
  const fs::path target = box() / "target";
  if ((control & 16) != 0) {
    (void)velk::extract_student_files_with_plugin(kind, std::move(bytes), format, target);
  } else {
    // A sparse tar entry can be one huge hole: a small budget keeps the run quick.
    auto reader =
        velk::ArchiveReader::create(std::move(bytes), format, velk::UnpackBudget(1 << 20, size));
    if (reader) (void)velk::extract_project_with_plugin(kind, *reader, target, (control & 32) != 0);
  }
  check_outside();
  // Nothing is left behind when the fuzzer stops.
  fs::remove_all(box());
  return 0;
}
