#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/java/java_bridge.h"
#include "plugins/java/java_run_error.h"
#include "util/temp_file.h"

namespace velk {

/// The started Java virtual machine with the two files that its
/// `System.out` and `System.err` write to. Releasing it releases the handle
/// first, then deletes the standard output file, then the standard error one.
class JvmContext {
 public:
  JvmContext(std::shared_ptr<java::Jvm> jvm, TempFile stdout_file, TempFile stderr_file)
      : stderr_file_(std::move(stderr_file)),
        stdout_file_(std::move(stdout_file)),
        jvm_(std::move(jvm)) {}

  [[nodiscard]] java::Jvm& jvm() const { return *jvm_; }
  [[nodiscard]] const std::filesystem::path& stdout_file() const { return stdout_file_.path(); }
  [[nodiscard]] const std::filesystem::path& stderr_file() const { return stderr_file_.path(); }

 private:
  // Members go in the reverse order of their declaration.
  TempFile stderr_file_;
  TempFile stdout_file_;
  std::shared_ptr<java::Jvm> jvm_;
};

/// One archive that the program carries and keeps in the cache directory.
struct CarriedArchive {
  std::string_view bytes;
  /// Below the cache directory.
  std::filesystem::path relative_path;
  /// Names it in the log lines ("velk junit runner jar", ...).
  std::string_view log_name;
};

/// Makes the file below the cache directory byte-equal to the archive,
/// writing it only when it cannot be read or differs. Returns its path.
std::expected<std::filesystem::path, JavaRunError> place_carried_archive(
    const CarriedArchive& archive);

/// Places the carried archives in the cache, starts the Java virtual machine
/// with the runner archive on its class path and sends Java's standard output
/// and error into two new temporary files.
std::expected<JvmContext, JavaRunError> instantiate_jvm();

/// `instantiate_jvm`: the start-up that the Ant and Maven plugins share.
std::expected<JvmContext, JavaRunError> start_java_plugin();

/// A `java.io.PrintStream` writing to the file at `path`.
std::expected<java::Instance, JavaRunError> open_print_stream(java::Jvm& jvm,
                                                              const std::string& path);

}  // namespace velk
