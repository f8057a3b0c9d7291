#include "plugins/java/java_run_error.h"

#include <fmt/format.h>

namespace velk {

std::string JavaRunError::message() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return fmt::format("Test runs of the {} plugin are not available yet", plugin_name_);
  }
  return {};
}

std::string JavaRunError::debug() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return fmt::format("TestRunNotAvailable({})", debug_quote(plugin_name_));
  }
  return {};
}

FrameworkError wrap_java_error(JavaRunError error) {
  return FrameworkError::plugin(std::move(error));
}

}  // namespace velk
