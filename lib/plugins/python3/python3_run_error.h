#pragma once

#include <string>

#include "util/error.h"

namespace velk {

/// The Python 3 plugin's error; it leaves the plugin boxed in `FrameworkError::Plugin`.
class Python3RunError final : public Error {
 public:
  enum class Kind {
    /// The plugin's test run is not built yet.
    TestRunNotAvailable,
  };

  static Python3RunError test_run_not_available() {
    return Python3RunError(Kind::TestRunNotAvailable);
  }

  [[nodiscard]] Kind kind() const { return kind_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  explicit Python3RunError(Kind kind) : kind_(kind) {}

  Kind kind_;
};

}  // namespace velk
