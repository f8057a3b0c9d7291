#include "plugins/csharp/csharp_run_error.h"

namespace velk {

std::string CSharpRunError::message() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "Test runs of the csharp plugin are not available yet";
  }
  return {};
}

std::string CSharpRunError::debug() const {
  switch (kind_) {
    case Kind::TestRunNotAvailable:
      return "TestRunNotAvailable";
  }
  return {};
}

}  // namespace velk
