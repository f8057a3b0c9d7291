// Unpacks arbitrary bytes as a tar stream into a fresh directory and checks
// that nothing appears beside it: whatever the entries, every write stays
// below the target.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "framework/tar_unpack.h"

namespace {

std::filesystem::path parent_dir;

void remove_parent() {
  std::error_code ignored;
  std::filesystem::remove_all(parent_dir, ignored);
}

std::filesystem::path make_parent() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velk-unpack-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  parent_dir = pattern;
  std::atexit(remove_parent);
  return parent_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path parent = make_parent();
  const std::filesystem::path root = parent / "root";
  std::filesystem::remove_all(root);
  std::filesystem::create_directory(root);
  velk::MemoryReader tar(std::string_view(reinterpret_cast<const char*>(data), size));
  // A sparse entry can be one huge hole: a small budget keeps every run quick.
  (void)velk::unpack_tar(tar, root, velk::UnpackBudget(1 << 20, size));
  for (const auto& entry : std::filesystem::directory_iterator(parent)) {
    if (entry.path() != root) std::abort();
  }
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) std::abort();
  return 0;
}
