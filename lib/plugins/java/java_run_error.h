#pragma once

#include <string>
#include <string_view>

#include "framework/framework_error.h"
#include "util/error.h"

namespace velk {

/// The error of the Java plugins (Ant and Maven).
class JavaRunError final : public Error {
 public:
  enum class Kind {
    /// The plugin cannot start or run tests yet; holds the plugin's name.
    TestRunNotAvailable,
  };

  /// `plugin_name` is the printed name, "apache-ant" or "apache-maven".
  static JavaRunError test_run_not_available(std::string_view plugin_name) {
    return JavaRunError(Kind::TestRunNotAvailable, std::string(plugin_name));
  }

  [[nodiscard]] Kind kind() const { return kind_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  JavaRunError(Kind kind, std::string plugin_name)
      : kind_(kind), plugin_name_(std::move(plugin_name)) {}

  Kind kind_;
  std::string plugin_name_;
};

/// The framework error `Plugin` owning the Java error, which becomes its cause.
[[nodiscard]] FrameworkError wrap_java_error(JavaRunError error);

}  // namespace velk
