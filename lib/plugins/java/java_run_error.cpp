/*
 * Builds and describes the errors of Java plugin runs. Each named constructor sets a Kind and
 * fills only the fields that kind uses: a path, the captured stdout and stderr, a panic text, or a
 * payload variant holding the wrapped error. message() gives the text users see for each kind.
 * source() exposes the wrapped error for chaining, and debug() prints a structured form naming the
 * kind and its fields.
 */
#include "plugins/java/java_run_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

namespace {

// The bridge is ours; these name it in the texts users see.
constexpr std::string_view kBridgeName = "Java bridge";

// Prints Some(x), with x passed through debug_quote, or None when the text is absent.
std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", debug_quote(*text)) : std::string("None");
}

}  // namespace

// path_ is filled only by the four constructors whose kinds print a path in their messages.
JavaRunError JavaRunError::invalid_utf8_path(Path path) {
  JavaRunError e(Kind::InvalidUtf8Path, std::monostate{});
  e.path_ = std::move(path);
  return e;
}

JavaRunError JavaRunError::no_java_home() { return {Kind::NoJavaHome, std::monostate{}}; }

JavaRunError JavaRunError::invalid_exercise(Path path) {
  JavaRunError e(Kind::InvalidExercise, std::monostate{});
  e.path_ = std::move(path);
  return e;
}

// The IoError stays in the payload for source() and debug(); message() names only the path.
JavaRunError JavaRunError::jar_write(Path path, IoError error) {
  JavaRunError e(Kind::JarWrite, std::move(error));
  e.path_ = std::move(path);
  return e;
}

JavaRunError JavaRunError::cache_dir() { return {Kind::CacheDir, std::monostate{}}; }

// Either stream may be absent; message() then prints "none" for it and debug() prints None.
JavaRunError JavaRunError::java_bridge(std::optional<std::string> stdout_text,
                                       std::optional<std::string> stderr_text, BoxedError source) {
  JavaRunError e(Kind::JavaBridge, std::move(source));
  e.stdout_ = std::move(stdout_text);
  e.stderr_ = std::move(stderr_text);
  return e;
}

// The panic text goes in text_ rather than the payload, so source() returns null for this kind.
JavaRunError JavaRunError::java_bridge_panic(std::string message) {
  JavaRunError e(Kind::JavaBridgePanic, std::monostate{});
  e.text_ = std::move(message);
  return e;
}

JavaRunError JavaRunError::walk_dir(WalkError error) { return {Kind::WalkDir, std::move(error)}; }

JavaRunError JavaRunError::json(Path path, DecodeError error) {
  JavaRunError e(Kind::Json, std::move(error));
  e.path_ = std::move(path);
  return e;
}

JavaRunError JavaRunError::file_error(velk::FileError error) {
  return {Kind::FileError, std::move(error)};
}

JavaRunError JavaRunError::velk(FrameworkError error) { return {Kind::Velk, std::move(error)}; }

JavaRunError JavaRunError::no_maven() { return {Kind::NoMaven, std::monostate{}}; }

// Non-null only when the error was built by file_error.
const FileError* JavaRunError::file_error_value() const {
  return std::get_if<velk::FileError>(&payload_);
}

const FrameworkError* JavaRunError::framework_error() const {
  return std::get_if<FrameworkError>(&payload_);
}

// Every case returns; the empty string at the end is reached only for a kind value outside the
// enumerators.
std::string JavaRunError::message() const {
  switch (kind_) {
    case Kind::InvalidUtf8Path:
      return fmt::format("Path {} was not valid UTF-8", display_path(path_));
    case Kind::NoJavaHome:
      return "No java.home found in Java properties";
    case Kind::InvalidExercise:
      return fmt::format("{} did not contain a valid exercise", display_path(path_));
    case Kind::JarWrite:
      return fmt::format("Failed to write temporary .jar file {}", display_path(path_));
    case Kind::CacheDir:
      return "Failed to find cache directory";
    case Kind::JavaBridge:
      // Example: stdout "ok" with no stderr gives "Java bridge error\nstdout: ok\nstderr: none\n".
      return fmt::format("{} error\nstdout: {}\nstderr: {}\n", kBridgeName,
                         stdout_ ? *stdout_ : "none", stderr_ ? *stderr_ : "none");
    case Kind::JavaBridgePanic:
      return fmt::format("{} panicked: {}", kBridgeName, text_);
    case Kind::WalkDir:
      // The walker's message is used unchanged, which matches source() skipping past the walk
      // error.
      return std::get<WalkError>(payload_).message();
    case Kind::Json:
      return fmt::format("JSON error in {}", display_path(path_));
    case Kind::FileError:
      return "File IO error";
    case Kind::Velk:
      return "Error";
    case Kind::NoMaven:
      return "Maven not found: mvn could not be run and this build carries no Maven distribution";
  }
  return {};
}

// Maps the payload to the wrapped error. Monostate gives null, a boxed error gives its pointer,
// and a walk error gives its own source instead of itself. Any other payload gives its address,
// which stays valid only while this error lives.
const Error* JavaRunError::source() const {
  return std::visit(
      [](const auto& held) -> const Error* {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<Held, BoxedError>) {
          return held.get();
        } else if constexpr (std::is_same_v<Held, WalkError>) {
          // Transparent: the walker's message is this error's own.
          return held.source();
        } else {
          return &held;
        }
      },
      payload_);
}

// std::get relies on each constructor pairing its kind with the matching payload type; a mismatch
// would throw std::bad_variant_access.
std::string JavaRunError::debug() const {
  switch (kind_) {
    case Kind::InvalidUtf8Path:
      return fmt::format("InvalidUtf8Path({})", quoted_path(path_));
    case Kind::NoJavaHome:
      return "NoJavaHome";
    case Kind::InvalidExercise:
      return fmt::format("InvalidExercise({})", quoted_path(path_));
    case Kind::JarWrite:
      return fmt::format("JarWrite({}, {})", quoted_path(path_),
                         std::get<IoError>(payload_).debug());
    case Kind::CacheDir:
      return "CacheDir";
    case Kind::JavaBridge: {
      const auto& source = std::get<BoxedError>(payload_);
      return fmt::format("JavaBridge {{ stdout: {}, stderr: {}, source: {} }}",
                         debug_optional(stdout_), debug_optional(stderr_),
                         source ? source->debug() : std::string("None"));
    }
    case Kind::JavaBridgePanic:
      return fmt::format("JavaBridgePanic({})", debug_quote(text_));
    case Kind::WalkDir:
      return fmt::format("WalkDir({})", std::get<WalkError>(payload_).debug());
    case Kind::Json:
      return fmt::format("Json({}, {})", quoted_path(path_),
                         std::get<DecodeError>(payload_).debug());
    case Kind::FileError:
      return fmt::format("FileError({})", std::get<velk::FileError>(payload_).debug());
    case Kind::Velk:
      return fmt::format("Velk({})", std::get<FrameworkError>(payload_).debug());
    case Kind::NoMaven:
      return "NoMaven";
  }
  return {};
}

// Takes the error by value and moves it into FrameworkError::plugin.
FrameworkError wrap_java_error(JavaRunError error) {
  return FrameworkError::plugin(std::move(error));
}

}  // namespace velk
