#include "plugins/make/make_run_error.h"

namespace velk {

std::string MakeRunError::message() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "Test runs of the make plugin are not available yet";
  }
  return {};
}

std::string MakeRunError::debug() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "TestRunNotAvailable";
  }
  return {};
}

}  // namespace velk
