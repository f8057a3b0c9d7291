#pragma once

#include <expected>
#include <string>

namespace velk {

/// A shared library opened at run time, so that a program pays for loading
/// it only when it is used. The library stays loaded for the rest of the
/// process (its functions may be held anywhere), so there is no close.
class SharedLibrary {
 public:
  /// Opens `name` by the loader's search rules, binding every symbol at
  /// once. Fails with the loader's description of why.
  static std::expected<SharedLibrary, std::string> open(const std::string& name);

  /// The address of `symbol`; fails with the loader's description.
  [[nodiscard]] std::expected<void*, std::string> symbol(const char* symbol) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}

  void* handle_;
};

}  // namespace velk
