// Preloaded into the built velk by end-to-end tests that must stop it at one
// exact point: a rename onto a path ending in $VELK_TEST_HOLD_RENAME_ONTO
// creates the file $VELK_TEST_HOLD_RENAME_MARKER and then never returns, so
// the test can kill velk while its temporary file is written but not yet
// renamed. Every other rename goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool ends_with(const char* text, const char* end) {
  const std::size_t n = std::strlen(text);
  const std::size_t m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  const char* onto = std::getenv("VELK_TEST_HOLD_RENAME_ONTO");
  const char* marker = std::getenv("VELK_TEST_HOLD_RENAME_MARKER");
  if (onto != nullptr && marker != nullptr && ends_with(to, onto)) {
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    while (true) ::pause();
  }
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
