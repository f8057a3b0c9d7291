#pragma once

// The bridge between this process and a Java virtual machine running inside
// it, through JNI. The runtime library is loaded when the first virtual
// machine is created, never at start-up. JNI allows one virtual machine per
// process and none after it was destroyed: the first creation starts it,
// later ones share it, and it lives until the process ends.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace velk::java {

/// A failure of the bridge: its own text, or the Java exception's
/// `toString()`. A fatal one means no virtual machine can be had at all
/// (no runtime library, or its start failed).
class BridgeError final : public Error {
 public:
  static BridgeError failure(std::string message) { return BridgeError(std::move(message), false); }
  static BridgeError fatal(std::string message) { return BridgeError(std::move(message), true); }

  [[nodiscard]] bool is_fatal() const { return fatal_; }
  [[nodiscard]] std::string message() const override { return message_; }
  [[nodiscard]] std::string debug() const override;

 private:
  BridgeError(std::string message, bool fatal) : message_(std::move(message)), fatal_(fatal) {}

  std::string message_;
  bool fatal_;
};

/// A Java object held by the bridge (a global reference; null for the
/// result of a method that returns nothing). Released with the handle.
class Instance {
 public:
  Instance() = default;
  Instance(Instance&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Instance& operator=(Instance&& other) noexcept;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();

  [[nodiscard]] bool is_null() const { return ref_ == nullptr; }
  /// The bridge's reference (a jobject); for the bridge's own use.
  [[nodiscard]] void* ref() const { return ref_; }
  static Instance adopt(void* global_ref) {
    Instance i;
    i.ref_ = global_ref;
    return i;
  }

 private:
  void* ref_ = nullptr;
};

/// An argument of a Java call: a text (a java.lang.String) or an instance,
/// which the argument owns.
class Arg {
 public:
  static Arg text(std::string value) {
    Arg a;
    a.text_ = std::move(value);
    return a;
  }
  static Arg instance(Instance value) {
    Arg a;
    a.is_instance_ = true;
    a.instance_ = std::move(value);
    return a;
  }

  [[nodiscard]] bool is_instance() const { return is_instance_; }
  [[nodiscard]] const std::string& text_value() const { return text_; }
  [[nodiscard]] const Instance& instance_value() const { return instance_; }

 private:
  Arg() = default;
  bool is_instance_ = false;
  std::string text_;
  Instance instance_;
};

/// What a virtual machine starts with.
struct JvmSettings {
  /// Holds the bridge's Java side at "bridge-assets/java-bridge.jar", which
  /// goes on the class path first.
  std::string base_dir;
  std::vector<std::string> class_path;
  std::vector<std::string> options;
};

/// Where the runtime library is looked for: $JAVA_HOME alone when it is
/// set, else the system's default Java, then the `java` found on the search
/// path; each home in the layout of Java 9 and later, then in Java 8's
/// (the runtime's own home and the development kit's, in the folder of this
/// machine's architecture).
[[nodiscard]] std::vector<std::string> libjvm_candidates();

/// A handle of the process's virtual machine. Calls may come from any
/// thread; a thread is attached to the virtual machine when it first calls.
class Jvm {
 public:
  /// Starts the virtual machine, or shares the one already started (whose
  /// settings then stay those of the first start). A fatal error when no
  /// runtime library loads or the start fails; a start that failed once
  /// fails the same way for the rest of the process.
  static std::expected<std::shared_ptr<Jvm>, BridgeError> create(const JvmSettings& settings);

  /// True once a virtual machine runs in this process.
  [[nodiscard]] static bool is_started();

  /// `new Class(args...)` with the public constructor that takes the
  /// arguments (each argument an instance of the parameter's type).
  std::expected<Instance, BridgeError> new_instance(std::string_view class_name,
                                                    std::vector<Arg> args);
  /// The public method `method` of the instance that takes the arguments.
  std::expected<Instance, BridgeError> invoke(const Instance& target, std::string_view method,
                                              std::vector<Arg> args);
  /// The public static method `method` of the class.
  std::expected<Instance, BridgeError> invoke_static(std::string_view class_name,
                                                     std::string_view method,
                                                     std::vector<Arg> args);
  /// The instance written as JSON text by the bridge's Java side.
  std::expected<std::string, BridgeError> to_json(const Instance& value);

  /// For `create` only: wraps the started JavaVM*.
  explicit Jvm(void* vm) : vm_(vm) {}

 private:
  void* vm_;
};

}  // namespace velk::java
