#include "plugins/python3/python3_run_error.h"

namespace velk {

std::string Python3RunError::message() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "Test runs of the python3 plugin are not available yet";
  }
  return {};
}

std::string Python3RunError::debug() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "TestRunNotAvailable";
  }
  return {};
}

}  // namespace velk
