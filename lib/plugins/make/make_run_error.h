#pragma once

#include <string>

#include "util/error.h"

namespace velk {

/// The make plugin's error; it leaves the plugin boxed in `FrameworkError::Plugin`.
class MakeRunError final : public Error {
 public:
  enum class Kind {
    /// The plugin's test run is not built yet.
    TestRunNotAvailable,
  };

  static MakeRunError test_run_not_available() { return MakeRunError(Kind::TestRunNotAvailable); }

  [[nodiscard]] Kind kind() const { return kind_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  explicit MakeRunError(Kind kind) : kind_(kind) {}

  Kind kind_;
};

}  // namespace velk
