#include "plugins/r/r_run_error.h"

namespace velk {

std::string RRunError::message() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "Test runs of the r plugin are not available yet";
  }
  return {};
}

std::string RRunError::debug() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "TestRunNotAvailable";
  }
  return {};
}

}  // namespace velk
