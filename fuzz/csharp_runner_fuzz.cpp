// Installs arbitrary bytes as the carried C# runner archive into a cache
// inside a sandbox folder. Whatever the entries' names and kinds, nothing may
// appear outside the runner directory but its own parents, and no link is
// ever made.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "plugins/csharp/csharp_runner.h"

namespace {

namespace fs = std::filesystem;

// Never destroyed, so that the clean-up at exit can still name it.
const fs::path& sandbox() {
  static const fs::path* const path = [] {
    ::unsetenv("VELK_CSHARP_BOOTSTRAP_PATH");
    auto* p = new fs::path(fs::temp_directory_path() /
                           ("velk-csharp-runner-fuzz-" + std::to_string(::getpid())) / "sandbox");
    fs::create_directories(*p);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(sandbox().parent_path(), ignored);
    });
    return p;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  const fs::path& box = sandbox();
  const fs::path local = box / "a" / "b" / "local";
  const fs::path runner_dir = local / "velk" / "velk-csharp-runner";
  fs::remove_all(box);
  fs::create_directories(box);

  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  auto dll =
      detail::locate_runner_dll_with(CarriedRunner{.archive = archive, .version = "2.0"}, local);
  if (dll && *dll != runner_dir / "Skelvo.CSharp.Bootstrap.dll") std::abort();
  if (!dll && dll.error().message().empty()) std::abort();

  // Everything in the sandbox lies in the runner directory or is one of its
  // parents; the sandbox's own parent holds the sandbox alone.
  for (const auto& item : fs::directory_iterator(box.parent_path())) {
    if (item.path() != box) std::abort();
  }
  for (auto it = fs::recursive_directory_iterator(box); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    if (it->is_symlink()) std::abort();
    const bool parent_of_runner =
        p == box / "a" || p == box / "a" / "b" || p == local || p == local / "velk";
    const auto relative = p.lexically_relative(runner_dir);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    if (!parent_of_runner && !inside) std::abort();
  }
  return 0;
}
