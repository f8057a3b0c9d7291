/*
 * Makes a uniquely named directory under the system temp directory with mkdtemp, writes files into
 * it, and removes it with everything inside on destruction. read_all returns a file's bytes.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace velk::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing six X characters in place, so the string's own buffer is passed
  // and then kept as the path.
  std::string templ = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; give rights back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, so the permission change stays on directories inside this tree and never
    // reaches a link's target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // Giving the owner full rights on each directory lets remove_all list and delete its
      // contents. Every error goes to ec, so the destructor never throws.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The iterator does not visit the root itself, so the root gets its rights separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& rel, std::string_view content) const {
  auto full = path_ / rel;
  std::filesystem::create_directories(full.parent_path());
  // trunc replaces any earlier content; a failed open or write is not reported to the caller.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velk::testing
