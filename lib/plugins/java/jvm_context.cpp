/*
 * Starts the in-process Java virtual machine that the Java plugins use. instantiate_jvm first
 * writes the carried runner and bridge archives into the cache directory, then builds the machine
 * with the runner on its class path. It then points System.out and System.err at two fresh
 * temporary files through open_print_stream. Each step stops at its first failure. Bridge errors
 * are wrapped without captured output, and a start that throws or reports a fatal error becomes a
 * JavaBridgePanic carrying its message.
 */
#include "plugins/java/jvm_context.h"

#include <exception>
#include <vector>

#include "plugins/java/carried_java.h"
#include "plugins/java/java_cache_dir.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_java";

// Attaches no captured Java output; the bridge error is the only cause.
JavaRunError bridge_error(java::BridgeError error) {
  return JavaRunError::java_bridge(std::nullopt, std::nullopt, box_error(std::move(error)));
}

// The bridge takes paths as text, so a path whose native form is not valid UTF-8 is refused as
// InvalidUtf8Path rather than converted lossily.
std::expected<std::string, JavaRunError> utf8_text(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return std::unexpected(JavaRunError::invalid_utf8_path(path));
  return path.native();
}

// The start of the machine, where a bridge failure that leaves no machine
// at all is a panic.
struct BuildFailure {
  // Set for an ordinary failure; when it is empty, panic holds the message instead.
  std::optional<JavaRunError> error;
  std::string panic;
};

std::expected<std::shared_ptr<java::Jvm>, BuildFailure> build_jvm(
    const std::filesystem::path& base_dir, const std::string& junit_runner) {
  auto base = utf8_text(base_dir);
  if (!base) return std::unexpected(BuildFailure{std::move(base.error()), {}});
  java::JvmSettings settings{
      .base_dir = *base,
      // The style-check runner is not carried: nothing calls into it.
      .class_path = {junit_runner},
      .options = {"-Dfile.encoding=UTF-8"},
  };
  auto jvm = java::Jvm::create(settings);
  if (jvm) return *jvm;
  // A fatal bridge error is reported as a panic with the error's message, not as a JavaBridge
  // error.
  if (jvm.error().is_fatal()) return std::unexpected(BuildFailure{{}, jvm.error().message()});
  return std::unexpected(BuildFailure{bridge_error(std::move(jvm.error())), {}});
}

std::expected<TempFile, JavaRunError> redirect(java::Jvm& jvm, std::string_view setter) {
  auto file = create_temp_file();
  if (!file) return std::unexpected(JavaRunError::file_error(std::move(file.error())));
  // This handle is closed so that only the Java stream writes to the file, while the TempFile
  // keeps owning the path.
  file->close_file();
  // Temporary paths are made of the temporary directory and ASCII letters.
  auto stream = open_print_stream(jvm, utf8_lossy(file->path().native()));
  if (!stream) return std::unexpected(std::move(stream.error()));
  std::vector<java::Arg> args;
  args.push_back(java::Arg::instance(std::move(*stream)));
  // setter is "setOut" or "setErr", which replaces System.out or System.err for the whole machine.
  auto set = jvm.invoke_static("java.lang.System", setter, std::move(args));
  if (!set) return std::unexpected(bridge_error(std::move(set.error())));
  return std::move(*file);
}

}  // namespace

std::expected<std::filesystem::path, JavaRunError> place_carried_archive(
    const CarriedArchive& archive) {
  auto cache_dir = java_cache_dir();
  if (!cache_dir) return std::unexpected(std::move(cache_dir.error()));
  const auto target = *cache_dir / archive.relative_path;
  auto current = read_file(target);
  // The file is rewritten only when it cannot be read or its bytes differ, so an unchanged archive
  // is not written again at every start.
  bool write = false;
  if (!current) {
    log(LogLevel::Debug, kLogTarget, "failed to read {}, writing", archive.log_name);
    write = true;
  } else if (*current != archive.bytes) {
    log(LogLevel::Debug, kLogTarget, "updating {}", archive.log_name);
    write = true;
  }
  if (write) {
    auto written = write_to_file(archive.bytes, target);
    if (!written) return std::unexpected(JavaRunError::file_error(std::move(written.error())));
  }
  return target;
}

std::expected<java::Instance, JavaRunError> open_print_stream(java::Jvm& jvm,
                                                              const std::string& path) {
  // Collects the bridge errors of all three constructions in one place, so each becomes a single
  // JavaBridge error below.
  auto make = [&]() -> std::expected<java::Instance, java::BridgeError> {
    std::vector<java::Arg> path_arg;
    path_arg.push_back(java::Arg::text(path));
    auto file = jvm.new_instance("java.io.File", std::move(path_arg));
    if (!file) return std::unexpected(std::move(file.error()));
    // File.createNewFile creates the file only if it is absent; its boolean result is not looked
    // at, and only a bridge error stops the chain.
    if (auto created = jvm.invoke(*file, "createNewFile", {}); !created)
      return std::unexpected(std::move(created.error()));
    std::vector<java::Arg> file_arg;
    file_arg.push_back(java::Arg::instance(std::move(*file)));
    auto out = jvm.new_instance("java.io.FileOutputStream", std::move(file_arg));
    if (!out) return std::unexpected(std::move(out.error()));
    std::vector<java::Arg> out_arg;
    out_arg.push_back(java::Arg::instance(std::move(*out)));
    return jvm.new_instance("java.io.PrintStream", std::move(out_arg));
  };
  auto stream = make();
  if (!stream) return std::unexpected(bridge_error(std::move(stream.error())));
  return std::move(*stream);
}

std::expected<JvmContext, JavaRunError> instantiate_jvm() {
  const CarriedArchive junit{carried_junit_runner_jar(), "velk-junit-runner.jar",
                             "velk junit runner jar"};
  const CarriedArchive bridge{carried_java_bridge_jar(), "bridge-assets/java-bridge.jar",
                              "java bridge jar"};
  auto junit_path = place_carried_archive(junit);
  if (!junit_path) return std::unexpected(std::move(junit_path.error()));
  log(LogLevel::Debug, kLogTarget, "junit runner at {}", display_path(*junit_path));
  // The runner's path must be valid UTF-8 text to become the class path entry.
  auto junit_text = utf8_text(*junit_path);
  if (!junit_text) return std::unexpected(std::move(junit_text.error()));
  auto bridge_path = place_carried_archive(bridge);
  if (!bridge_path) return std::unexpected(std::move(bridge_path.error()));
  log(LogLevel::Debug, kLogTarget, "java bridge assets at {}", display_path(*bridge_path));

  auto cache_dir = java_cache_dir();
  if (!cache_dir) return std::unexpected(std::move(cache_dir.error()));
  // This preset failure is what remains when build_jvm throws something that is not a
  // std::exception, since the catch-all leaves it untouched.
  std::expected<std::shared_ptr<java::Jvm>, BuildFailure> jvm =
      std::unexpected(BuildFailure{{}, "Java bridge panicked without an error message"});
  // Exceptions thrown while starting the machine are reported as panics instead of unwinding out
  // of the plugin start.
  try {
    jvm = build_jvm(*cache_dir, *junit_text);
  } catch (const std::exception& e) {
    jvm = std::unexpected(BuildFailure{{}, e.what()});
  } catch (...) {
  }
  if (!jvm) {
    if (jvm.error().error) return std::unexpected(std::move(*jvm.error().error));
    return std::unexpected(JavaRunError::java_bridge_panic(std::move(jvm.error().panic)));
  }

  // Both redirects need the started machine, and a failure of either one fails the whole start.
  auto stdout_file = redirect(**jvm, "setOut");
  if (!stdout_file) return std::unexpected(std::move(stdout_file.error()));
  auto stderr_file = redirect(**jvm, "setErr");
  if (!stderr_file) return std::unexpected(std::move(stderr_file.error()));
  return JvmContext(std::move(*jvm), std::move(*stdout_file), std::move(*stderr_file));
}

std::expected<JvmContext, JavaRunError> start_java_plugin() { return instantiate_jvm(); }

}  // namespace velk
