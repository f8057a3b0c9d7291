#pragma once

#include <string_view>

// The keys the command-line client keeps among the free keys of the
// library's settings file; each value is a TOML string.

namespace velk {

/// Slug of the chosen organisation.
inline constexpr std::string_view kOrganizationKey = "organization";
/// Holds `kTestLoginMarker` while a test-mode login is active.
inline constexpr std::string_view kTestLoginKey = "test_login";
/// Milliseconds since the Unix epoch of the last update check, in decimal.
inline constexpr std::string_view kUpdateLastCheckedKey = "update-last-checked";

/// The value of `kTestLoginKey` that counts as logged in; written and
/// checked with this one constant.
inline constexpr std::string_view kTestLoginMarker = "velk-test-user";

}  // namespace velk
