#include <dlfcn.h>

#include <mutex>

#include "util/shared_library.h"

namespace velk {

namespace {

// dlerror's text lives in a buffer that the next failing call of any thread
// may reuse, so the call and the read of its text go together under a lock.
std::mutex& loader_mutex() {
  static std::mutex m;
  return m;
}

std::string last_error() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

std::expected<SharedLibrary, std::string> SharedLibrary::open(std::string name) {
  std::lock_guard lock(loader_mutex());
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected("failed to load " + name + ": " + last_error());
  return SharedLibrary(handle, std::move(name));
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* symbol) const {
  std::lock_guard lock(loader_mutex());
  dlerror();  // a null symbol is only an error when dlerror says so
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    if (text != nullptr) return std::unexpected(std::string(text));
  }
  return address;
}

}  // namespace velk
