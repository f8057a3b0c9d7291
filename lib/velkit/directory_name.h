#pragma once

#include <expected>
#include <string_view>

#include "velkit/facade_error.h"

namespace velk {

/// True when `name` can be one directory entry's name on every platform: not
/// empty, not "." or "..", and without "/", "\" or any control character
/// (NUL among them). Course and exercise names come from the server and from
/// hand-editable files; only such names may become directories.
[[nodiscard]] bool is_plain_directory_name(std::string_view name);

/// `InvalidName` naming `what` ("course", "exercise") unless the name is plain.
std::expected<void, FacadeError> check_directory_name(std::string_view what, std::string_view name);

}  // namespace velk
