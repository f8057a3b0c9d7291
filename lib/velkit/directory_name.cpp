#include "velkit/directory_name.h"

namespace velk {

bool is_plain_directory_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<void, FacadeError> check_directory_name(std::string_view what,
                                                      std::string_view name) {
  if (is_plain_directory_name(name)) return {};
  return std::unexpected(FacadeError::invalid_name(std::string(what), std::string(name)));
}

}  // namespace velk
