#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velk::testing {

/// tests/fixtures of the source tree.
[[nodiscard]] std::filesystem::path fixtures_dir();

/// Copies the Python fixture exercise `name` and the fixture test runner
/// into `dest`; with `hmac` the runner also carries velk/hmac_writer.py.
void copy_python_exercise(std::string_view name, bool hmac, const std::filesystem::path& dest);


/// Writes an executable file (a script with its "#!" line).
std::filesystem::path write_executable(const std::filesystem::path& path, std::string_view content);

}  // namespace velk::testing
