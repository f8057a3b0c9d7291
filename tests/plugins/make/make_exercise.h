#pragma once

#include <filesystem>
#include <string_view>

namespace velk::testing {

/// Copies the make fixture runner (Makefile, test/velk_check.[ch]) and then
/// the fixture exercise `name` over it into `dest`.
void copy_make_exercise(std::string_view name, const std::filesystem::path& dest);

}  // namespace velk::testing
