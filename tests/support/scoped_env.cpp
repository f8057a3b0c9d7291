/*
 * Sets or unsets an environment variable, or changes the working directory, for the lifetime of an
 * object, and restores the earlier state in the destructor.
 */
#include "support/scoped_env.h"

#include <stdlib.h>

namespace velk::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // previous_ stays empty when the variable was unset, so the destructor unsets it instead of
  // setting an empty value.
  if (const char* old = ::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedCwd::ScopedCwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  // The error_code form keeps a failed change back from throwing out of the destructor.
  std::filesystem::current_path(previous_, ec);
}

}  // namespace velk::testing
