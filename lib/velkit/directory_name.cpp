#include "velkit/directory_name.h"

#include "util/text.h"

namespace velk {

bool is_plain_directory_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // NUL is a control character too. Any of them in a directory name would
  // reach the terminal of whoever lists the directory.
  return name.find_first_of("/\\") == std::string_view::npos && !has_control_character(name);
}

std::expected<void, FacadeError> check_directory_name(std::string_view what,
                                                      std::string_view name) {
  if (is_plain_directory_name(name)) return {};
  return std::unexpected(FacadeError::invalid_name(std::string(what), std::string(name)));
}

}  // namespace velk
