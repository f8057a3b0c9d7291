#pragma once

#include <string_view>

namespace velk {

/// The course service used when `VELKIT_VELK_ROOT_URL` does not name another.
inline constexpr std::string_view kDefaultRootUrl = "https://courses.velk.dev/";

/// The client name under which the program keeps its settings and login.
inline constexpr std::string_view kClientName = "velkterm";
/// The version the program announces to the course service.
inline constexpr std::string_view kClientVersion = "1.1.2";

}  // namespace velk
