#pragma once

#include <filesystem>
#include <variant>

#include "framework/framework_error.h"
#include "util/error.h"
#include "util/walk_error.h"

namespace velk {

/// The error of the plugin dispatch. `Velk` and `Walkdir` are transparent:
/// they show the wrapped error's message and hand on its cause.
class PluginDispatchError final : public Error {
 public:
  enum class Kind {
    PluginNotFound,
    PluginNotFoundInArchive,
    Velk,
    Walkdir,
  };

  /// `dir` is the directory that was asked about.
  static PluginDispatchError plugin_not_found(std::filesystem::path dir) {
    return PluginDispatchError(Kind::PluginNotFound, std::move(dir));
  }
  /// As above, with the directory's settings error as the cause: a
  /// plugin may have said no only because it could not read them.
  static PluginDispatchError plugin_not_found(std::filesystem::path dir,
                                              FrameworkError settings_error) {
    return PluginDispatchError(Kind::PluginNotFound,
                               NotFound{std::move(dir), std::move(settings_error)});
  }
  static PluginDispatchError plugin_not_found_in_archive() {
    return PluginDispatchError(Kind::PluginNotFoundInArchive, std::monostate{});
  }
  static PluginDispatchError velk(FrameworkError error) {
    return PluginDispatchError(Kind::Velk, std::move(error));
  }
  static PluginDispatchError walkdir(WalkError error) {
    return PluginDispatchError(Kind::Walkdir, std::move(error));
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The directory of `PluginNotFound`, else nullptr.
  [[nodiscard]] const std::filesystem::path* path() const {
    if (const auto* found = std::get_if<NotFound>(&payload_)) return &found->dir;
    return std::get_if<std::filesystem::path>(&payload_);
  }
  [[nodiscard]] const FrameworkError* framework_error() const {
    return std::get_if<FrameworkError>(&payload_);
  }
  [[nodiscard]] const WalkError* walk_error() const { return std::get_if<WalkError>(&payload_); }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  struct NotFound {
    std::filesystem::path dir;
    FrameworkError settings_error;
  };
  using Payload =
      std::variant<std::monostate, std::filesystem::path, FrameworkError, WalkError, NotFound>;

  PluginDispatchError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace velk
