#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velk {

/// A shared library opened at run time, so that a program pays for loading
/// it only when it is used. The library stays loaded for the rest of the
/// process (its functions may be held anywhere), so there is no close.
class SharedLibrary {
 public:
  /// Opens `name` by the loader's search rules, binding every symbol at
  /// once. Fails with "failed to load {name}: {loader's reason}".
  static std::expected<SharedLibrary, std::string> open(std::string name);

  [[nodiscard]] const std::string& name() const { return name_; }

  /// The address of `symbol`; fails with the loader's reason.
  [[nodiscard]] std::expected<void*, std::string> symbol(const char* symbol) const;

  /// Sets the function pointer `out` to `symbol`, unless `error` already
  /// holds a failure. Fails by setting `error` to "failed to load {symbol}
  /// from {library}: {loader's reason}", so a table of look-ups stops at
  /// its first missing function.
  template <typename F>
  void resolve(const char* symbol, F& out, std::string& error) const {
    if (!error.empty()) return;
    auto address = this->symbol(symbol);
    if (address && *address != nullptr) {
      out = reinterpret_cast<F>(*address);
      return;
    }
    error = "failed to load " + std::string(symbol) + " from " + name_ + ": " +
            (address ? std::string("the symbol is null") : address.error());
  }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_;
  std::string name_;
};

}  // namespace velk
