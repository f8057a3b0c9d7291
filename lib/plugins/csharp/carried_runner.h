#pragma once

#include <optional>
#include <string_view>

namespace velk {

/// A C# test runner as the program carries it: the zip archive of its files
/// and the version text that marks an installed copy of exactly that archive.
struct CarriedRunner {
  std::string_view archive;
  std::string_view version;
};

/// The runner built into this program (read-only data, never a file beside
/// it); none when the build was made without a runner archive.
[[nodiscard]] std::optional<CarriedRunner> carried_csharp_runner();

}  // namespace velk
