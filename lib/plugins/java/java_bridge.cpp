/*
 * Starts one Java virtual machine for the whole process through a libjvm loaded at run time, and
 * calls Java constructors and methods by reflection. Jvm::create searches the candidate library
 * paths and resolves JNI_CreateJavaVM. It records either the machine or the failure in globals
 * guarded by g_start_mutex, so later calls get the same outcome. Each call attaches the thread if
 * needed, opens a local frame, packs the arguments into an Object array, picks the first public
 * member that accepts them and invokes it. The result comes back as a global reference owned by an
 * Instance, and Java exceptions become BridgeError values.
 */
#include "plugins/java/java_bridge.h"

#include <fmt/format.h>
#include <jni.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "util/icu_api.h"
#include "util/shared_library.h"
#include "util/text.h"

namespace velk::java {

namespace {

using CreateJavaVm = jint (*)(JavaVM**, void**, void*);

// Used both when the machine is created and when each thread's env is fetched.
constexpr jint kJniVersion = JNI_VERSION_1_8;
// The STATIC bit of java.lang.reflect.Modifier, tested against the value from
// Executable.getModifiers().
constexpr jint kStaticModifier = 0x0008;

// Guards g_jvm and g_start_failure in create and is_started; g_vm is also set under it once a
// start succeeds.
std::mutex g_start_mutex;
// The raw machine pointer, kept apart from g_jvm so that Instance destructors can release
// references without a Jvm handle. It stays null until a start succeeds, and env_of then returns
// null.
JavaVM* g_vm = nullptr;
std::shared_ptr<Jvm> g_jvm;
// Set by the first failed start and returned by every later create, so the library search and the
// start are not retried.
std::optional<BridgeError> g_start_failure;

// Returns the calling thread's JNIEnv and attaches the thread when GetEnv reports it detached. The
// result is null for a null machine, an unsupported version or a failed attach.
JNIEnv* env_of(JavaVM* vm) {
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (rc == JNI_OK) return env;
  // A daemon thread: an attached thread must never keep the machine alive.
  if (rc == JNI_EDETACHED &&
      vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) == JNI_OK)
    return env;
  return nullptr;
}

// Local references made by one call go away with it.
class LocalFrame {
 public:
  // PushLocalFrame reserves room for 32 local references. If it fails, an exception is left
  // pending, and callers report it through take_exception.
  explicit LocalFrame(JNIEnv* env) : env_(env), pushed_(env->PushLocalFrame(32) == 0) {}
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;
  // Popping frees every local reference made since the push, including those returned by the
  // helpers. A result that must outlive the call therefore has to become a global reference first.
  ~LocalFrame() {
    if (pushed_) env_->PopLocalFrame(nullptr);
  }
  [[nodiscard]] bool ok() const { return pushed_; }

 private:
  JNIEnv* env_;
  bool pushed_;
};

// Converts with ICU in two passes. The first pass, given a null buffer, only reports the needed
// length and sets an overflow status, which is why the status is reset. The second pass fills the
// string, and unpaired surrogates become U+FFFD. A null jstring yields the literal text "null".
std::string to_utf8(JNIEnv* env, jstring text) {
  if (text == nullptr) return "null";
  const jsize length = env->GetStringLength(text);
  const jchar* chars = env->GetStringChars(text, nullptr);
  // If the characters cannot be obtained, the result is an empty string.
  if (chars == nullptr) return {};
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  const auto* source = reinterpret_cast<const UChar*>(chars);
  const IcuApi& api = icu();
  api.str_to_utf8_with_sub(nullptr, 0, &needed, source, length, 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  // For example, "héé" has 3 UTF-16 units, but é takes 2 UTF-8 bytes, so needed is 5.
  out.resize(static_cast<size_t>(needed));
  api.str_to_utf8_with_sub(out.data(), needed, &needed, source, length, 0xFFFD, nullptr, &status);
  env->ReleaseStringChars(text, chars);
  // On a failed conversion the partly filled buffer is dropped and the result is empty.
  return U_SUCCESS(status) ? out : std::string();
}

// Java strings are made from UTF-16: JNI's own UTF-8 form is a modified one.
jstring new_string(JNIEnv* env, std::string_view text) {
  // Uses the same two-pass ICU scheme in the other direction. Here needed counts UTF-16 units, so
  // a four-byte UTF-8 character counts as 2. Invalid UTF-8 bytes are replaced by U+FFFD.
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  const IcuApi& api = icu();
  api.str_from_utf8_with_sub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()),
                             0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  api.str_from_utf8_with_sub(wide.data(), needed, &needed, text.data(),
                             static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // A null result is passed up to argument_array, which then aborts the call.
  if (U_FAILURE(status)) return nullptr;
  // NewString takes its length in UTF-16 units, which is what needed holds after the second pass.
  return env->NewString(reinterpret_cast<const jchar*>(wide.data()), needed);
}

// The pending Java exception as an error; an exception thrown by a method
// called through reflection is reported in place of its wrapper.
BridgeError take_exception(JNIEnv* env, std::string_view what) {
  // The exception must be cleared first, because FindClass and the calls below are not allowed
  // while one is pending.
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  // With nothing pending, the failed step only returned null, so the message can only be generic.
  if (thrown == nullptr) return BridgeError::failure(fmt::format("{} failed", what));
  jclass wrapper = env->FindClass("java/lang/reflect/InvocationTargetException");
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (wrapper == nullptr || throwable == nullptr) {
    env->ExceptionClear();
    return BridgeError::failure(fmt::format("{} threw an exception", what));
  }
  // Method.invoke and Constructor.newInstance wrap the callee's exception in
  // InvocationTargetException. Unwrapping it shows the callee's own text. A null cause keeps the
  // wrapper.
  if (env->IsInstanceOf(thrown, wrapper)) {
    jmethodID get_cause = env->GetMethodID(throwable, "getCause", "()Ljava/lang/Throwable;");
    auto cause = static_cast<jthrowable>(env->CallObjectMethod(thrown, get_cause));
    env->ExceptionClear();
    if (cause != nullptr) thrown = cause;
  }
  jmethodID to_string = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(thrown, to_string));
  if (env->ExceptionCheck() || text == nullptr) {
    env->ExceptionClear();
    return BridgeError::failure(fmt::format("{} threw an exception", what));
  }
  // Example: when what is "calling parse" and the callee throws IllegalArgumentException("bad"),
  // the message is "calling parse: java.lang.IllegalArgumentException: bad".
  return BridgeError::failure(fmt::format("{}: {}", what, to_utf8(env, text)));
}

// FindClass wants slashes, so "java.util.ArrayList" becomes "java/util/ArrayList". Only dots are
// replaced, so a nested class must already be written with '$'.
jclass find_class(JNIEnv* env, std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '.') c = '/';
  return env->FindClass(slashed.c_str());
}

// The reflection classes and method IDs one call needs. They are looked up again on every call,
// and the jclass fields are local references freed with the call's frame.
struct Reflection {
  jclass class_class;
  jmethodID get_methods;
  jmethodID get_constructors;
  jmethodID is_instance;
  jclass executable;
  jmethodID get_name;
  jmethodID get_parameter_types;
  jmethodID get_modifiers;
  jmethodID method_invoke;
  jmethodID constructor_new_instance;
  jclass object_class;
};

// Empty when any class or method is missing; the lookup failure is then left pending for
// take_exception.
std::optional<Reflection> reflection(JNIEnv* env) {
  Reflection r{};
  r.class_class = env->FindClass("java/lang/Class");
  r.executable = env->FindClass("java/lang/reflect/Executable");
  r.object_class = env->FindClass("java/lang/Object");
  jclass method = env->FindClass("java/lang/reflect/Method");
  jclass constructor = env->FindClass("java/lang/reflect/Constructor");
  if (!r.class_class || !r.executable || !r.object_class || !method || !constructor) return {};
  r.get_methods = env->GetMethodID(r.class_class, "getMethods", "()[Ljava/lang/reflect/Method;");
  r.get_constructors =
      env->GetMethodID(r.class_class, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
  r.is_instance = env->GetMethodID(r.class_class, "isInstance", "(Ljava/lang/Object;)Z");
  r.get_name = env->GetMethodID(r.executable, "getName", "()Ljava/lang/String;");
  r.get_parameter_types =
      env->GetMethodID(r.executable, "getParameterTypes", "()[Ljava/lang/Class;");
  r.get_modifiers = env->GetMethodID(r.executable, "getModifiers", "()I");
  r.method_invoke = env->GetMethodID(method, "invoke",
                                     "(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;");
  r.constructor_new_instance =
      env->GetMethodID(constructor, "newInstance", "([Ljava/lang/Object;)Ljava/lang/Object;");
  if (!r.get_methods || !r.get_constructors || !r.is_instance || !r.get_name ||
      !r.get_parameter_types || !r.get_modifiers || !r.method_invoke || !r.constructor_new_instance)
    return {};
  return r;
}

enum class MemberKind { Constructor, Method, StaticMethod };

// The first public member with the name whose parameters take the
// arguments; null when there is none (no exception pending then).
jobject find_member(JNIEnv* env, const Reflection& r, jclass cls, MemberKind kind,
                    std::string_view name, jobjectArray args) {
  const bool ctor = kind == MemberKind::Constructor;
  auto members = static_cast<jobjectArray>(
      env->CallObjectMethod(cls, ctor ? r.get_constructors : r.get_methods));
  if (members == nullptr) return nullptr;
  // args must be a non-null array; call checks argument_array's result before calling here.
  const jsize arg_count = env->GetArrayLength(args);
  const jsize count = env->GetArrayLength(members);
  for (jsize i = 0; i < count; ++i) {
    jobject member = env->GetObjectArrayElement(members, i);
    bool fits = true;
    // Constructors are matched by their arguments alone. Methods must also have the requested
    // staticness and the requested name.
    if (!ctor) {
      const jint modifiers = env->CallIntMethod(member, r.get_modifiers);
      const bool is_static = (modifiers & kStaticModifier) != 0;
      // Static methods are skipped for an instance call, and instance methods for a static call.
      if (is_static == (kind == MemberKind::StaticMethod)) {
        auto member_name = static_cast<jstring>(env->CallObjectMethod(member, r.get_name));
        fits = member_name != nullptr && to_utf8(env, member_name) == name;
        if (member_name != nullptr) env->DeleteLocalRef(member_name);
      } else {
        fits = false;
      }
    }
    if (fits) {
      auto params = static_cast<jobjectArray>(env->CallObjectMethod(member, r.get_parameter_types));
      fits = params != nullptr && env->GetArrayLength(params) == arg_count;
      // Class.isInstance is false for a null argument and for any primitive parameter type, so
      // such a parameter never fits. A text argument fits a String, CharSequence or Object
      // parameter.
      for (jsize p = 0; fits && p < arg_count; ++p) {
        jobject param = env->GetObjectArrayElement(params, p);
        jobject arg = env->GetObjectArrayElement(args, p);
        fits = env->CallBooleanMethod(param, r.is_instance, arg) == JNI_TRUE;
        env->DeleteLocalRef(param);
        env->DeleteLocalRef(arg);
      }
      if (params != nullptr) env->DeleteLocalRef(params);
    }
    // A Java exception from any reflective call ends the search, and call reports it.
    if (env->ExceptionCheck()) return nullptr;
    // The first fitting member wins. getMethods returns members in no particular order, so when
    // two overloads both accept the arguments, either one may be chosen.
    if (fits) return member;
    // Deleting each rejected member keeps local references from piling up while a long member list
    // is scanned.
    env->DeleteLocalRef(member);
  }
  return nullptr;
}

// Builds the Object[] for reflection: instance arguments reuse their global references, and texts
// become new Java strings. Returns null when the array or a string cannot be made.
jobjectArray argument_array(JNIEnv* env, const Reflection& r, const std::vector<Arg>& args) {
  jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(args.size()), r.object_class, nullptr);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    jobject value = args[i].is_instance() ? static_cast<jobject>(args[i].instance_value().ref())
                                          : new_string(env, args[i].text_value());
    // A null Instance gives a null element, which is allowed here but matches no parameter; only a
    // failed text conversion aborts.
    if (!args[i].is_instance() && value == nullptr) return nullptr;
    env->SetObjectArrayElement(array, static_cast<jsize>(i), value);
  }
  return array;
}

// The shared path of new_instance, invoke and invoke_static. Every early return pops the frame
// through LocalFrame's destructor.
std::expected<Instance, BridgeError> call(JavaVM* vm, MemberKind kind, std::string_view class_name,
                                          const Instance* target, std::string_view name,
                                          const std::vector<Arg>& args) {
  JNIEnv* env = env_of(vm);
  if (env == nullptr)
    return std::unexpected(BridgeError::failure("cannot attach the thread to the Java machine"));
  LocalFrame frame(env);
  if (!frame.ok()) return std::unexpected(take_exception(env, "allocating references"));
  // This label starts every error message, for example "creating java.util.ArrayList", "calling
  // size" or "calling java.lang.String.valueOf".
  const std::string what = kind == MemberKind::Constructor ? fmt::format("creating {}", class_name)
                           : kind == MemberKind::Method
                               ? fmt::format("calling {}", name)
                               : fmt::format("calling {}.{}", class_name, name);
  auto r = reflection(env);
  if (!r) return std::unexpected(take_exception(env, "looking up Java reflection"));
  jclass cls = nullptr;
  // An instance call takes its class from the target object at run time, so the public methods of
  // its actual class are searched.
  if (kind == MemberKind::Method) {
    if (target == nullptr || target->is_null())
      return std::unexpected(BridgeError::failure(fmt::format("{}: the target is null", what)));
    cls = env->GetObjectClass(static_cast<jobject>(target->ref()));
  } else {
    cls = find_class(env, class_name);
  }
  if (cls == nullptr) return std::unexpected(take_exception(env, what));
  jobjectArray array = argument_array(env, *r, args);
  if (array == nullptr) return std::unexpected(take_exception(env, what));
  jobject member = find_member(env, *r, cls, kind, name, array);
  if (env->ExceptionCheck()) return std::unexpected(take_exception(env, what));
  // No exception was raised and no member fitted, for example two text arguments given to a method
  // that takes one parameter.
  if (member == nullptr) {
    return std::unexpected(BridgeError::failure(
        fmt::format("{}: no public {} that takes {} argument(s) of these types", what,
                    kind == MemberKind::Constructor ? "constructor" : "method", args.size())));
  }
  // Static methods get a null receiver, which Method.invoke ignores for static members.
  jobject result =
      kind == MemberKind::Constructor
          ? env->CallObjectMethod(member, r->constructor_new_instance, array)
          : env->CallObjectMethod(
                member, r->method_invoke,
                kind == MemberKind::Method ? static_cast<jobject>(target->ref()) : nullptr, array);
  if (env->ExceptionCheck()) return std::unexpected(take_exception(env, what));
  // A void method, or one that returns null, gives the null Instance.
  if (result == nullptr) return Instance();
  // The result is made a global reference before the frame pops; the Instance owns it.
  return Instance::adopt(env->NewGlobalRef(result));
}

// Returns the canonical path of the first executable "java" in PATH's colon-separated entries.
// Symlinks are resolved, so the folder two levels up is the real runtime's home. Empty entries are
// skipped: PATH=":/usr/bin" checks only /usr/bin/java.
std::optional<std::filesystem::path> java_on_search_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / "java";
      if (::access(candidate.c_str(), X_OK) == 0) {
        std::error_code ec;
        auto real = std::filesystem::canonical(candidate, ec);
        // If a candidate's canonical path cannot be found, it is passed over and the search goes
        // on.
        if (!ec) return real;
      }
    }
    // When no colon is left, the last entry has been checked.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The folder of this machine's architecture in a Java 8 runtime's "lib";
// a library of another architecture could not be loaded anyway.
constexpr std::string_view kJava8ArchFolder =
#if defined(__x86_64__)
    "amd64";
#elif defined(__i386__)
    "i386";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__arm__)
    "arm";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    "ppc64le";
#elif defined(__powerpc64__)
    "ppc64";
#elif defined(__s390x__)
    "s390x";
#else
    "";
#endif

// Example on x86-64 with home /opt/jdk: /opt/jdk/lib/server/libjvm.so, then
// /opt/jdk/lib/amd64/server/libjvm.so, then /opt/jdk/jre/lib/amd64/server/libjvm.so. On an unknown
// architecture only the first is added.
void add_java_home(std::vector<std::string>& out, const std::filesystem::path& home) {
  out.push_back((home / "lib/server/libjvm.so").string());
  if (kJava8ArchFolder.empty()) return;
  // Java 8 and older: a home that is the runtime itself ("…/jre"), then the
  // development kit's home around it.
  const std::filesystem::path java8 = std::filesystem::path("lib") / kJava8ArchFolder / "server";
  out.push_back((home / java8 / "libjvm.so").string());
  out.push_back((home / "jre" / java8 / "libjvm.so").string());
}

}  // namespace

std::string BridgeError::debug() const {
  // The doubled braces print literal braces around the fields.
  return fmt::format("BridgeError {{ message: {}, fatal: {} }}", debug_quote(message_), fatal_);
}

// The old reference moves into a temporary, whose destructor releases it when the block ends,
// after other's reference has been taken over.
Instance& Instance::operator=(Instance&& other) noexcept {
  if (this != &other) {
    Instance old(std::move(*this));
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

Instance::~Instance() {
  if (ref_ == nullptr) return;
  // Deleting needs an env for the calling thread, and env_of attaches the thread if needed. If no
  // env can be had, nothing is deleted.
  if (JNIEnv* env = env_of(g_vm)) env->DeleteGlobalRef(static_cast<jobject>(ref_));
}

std::vector<std::string> libjvm_candidates() {
  std::vector<std::string> out;
  // A JAVA_HOME that is set is the user's choice: nothing else is tried.
  if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && *home != '\0') {
    add_java_home(out, home);
    return out;
  }
  add_java_home(out, "/usr/lib/jvm/default-java");
  // Example: java on PATH resolving to /usr/lib/jvm/j17/bin/java adds home /usr/lib/jvm/j17 after
  // the default-java candidates.
  if (auto java = java_on_search_path()) add_java_home(out, java->parent_path().parent_path());
  return out;
}

bool Jvm::is_started() {
  std::lock_guard lock(g_start_mutex);
  return g_jvm != nullptr;
}

std::expected<std::shared_ptr<Jvm>, BridgeError> Jvm::create(const JvmSettings& settings) {
  // The lock is held for the whole start, so concurrent first calls start only one machine, and
  // the others wait and then share it.
  std::lock_guard lock(g_start_mutex);
  if (g_jvm) return g_jvm;
  if (g_start_failure) return std::unexpected(*g_start_failure);

  const auto candidates = libjvm_candidates();
  CreateJavaVm create_vm = nullptr;
  std::string reasons;
  for (const auto& candidate : candidates) {
    // Absent or unreadable candidates are skipped without a note; only load and resolve failures
    // go into reasons.
    if (::access(candidate.c_str(), R_OK) != 0) continue;
    auto library = SharedLibrary::open(candidate);
    if (!library) {
      reasons += fmt::format("; {}", library.error());
      continue;
    }
    std::string error;
    library->resolve("JNI_CreateJavaVM", create_vm, error);
    if (create_vm != nullptr) break;
    reasons += "; " + error;
  }
  if (create_vm == nullptr) {
    std::string looked;
    for (const auto& c : candidates) looked += (looked.empty() ? "" : ", ") + c;
    // Cached as fatal, so later creates return this message without searching again. The
    // looked-for paths are joined with ", ".
    g_start_failure = BridgeError::fatal(fmt::format(
        "no Java runtime library (libjvm.so) could be loaded{}; looked for: {}. Install a Java "
        "runtime or set JAVA_HOME to one",
        reasons, looked.empty() ? std::string("nothing") : looked));
    return std::unexpected(*g_start_failure);
  }

  // The bridge jar comes first, so its classes, such as the Json class that to_json uses, are
  // found before the entries from the settings.
  std::string class_path = settings.base_dir + "/bridge-assets/java-bridge.jar";
  for (const auto& entry : settings.class_path) class_path += ":" + entry;
  std::vector<std::string> texts{"-Djava.class.path=" + class_path,
                                 // The process keeps its own signal handling: Ctrl-C
                                 // and the like are never the Java machine's.
                                 "-Xrs"};
  texts.insert(texts.end(), settings.options.begin(), settings.options.end());
  // Each optionString points into texts, which must stay alive and unchanged until create_vm
  // returns.
  std::vector<JavaVMOption> options(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    options[i].optionString = texts[i].data();
    options[i].extraInfo = nullptr;
  }
  JavaVMInitArgs init{};
  init.version = kJniVersion;
  init.nOptions = static_cast<jint>(options.size());
  init.options = options.data();
  // An option the machine does not recognize makes the start fail instead of being ignored.
  init.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  const jint rc = create_vm(&vm, reinterpret_cast<void**>(&env), &init);
  if (rc != JNI_OK) {
    // The JNI code goes into the message, and the failure is cached for later creates.
    g_start_failure = BridgeError::failure(
        fmt::format("the Java virtual machine did not start (JNI code {})", rc));
    return std::unexpected(*g_start_failure);
  }
  g_vm = vm;
  // g_vm is set together with the handle, which lets Instance destructors on any thread reach the
  // machine.
  g_jvm = std::make_shared<Jvm>(vm);
  return g_jvm;
}

std::expected<Instance, BridgeError> Jvm::new_instance(std::string_view class_name,
                                                       std::vector<Arg> args) {
  // Constructors are matched without a name, so an empty one is passed.
  return call(static_cast<JavaVM*>(vm_), MemberKind::Constructor, class_name, nullptr, {}, args);
}

std::expected<Instance, BridgeError> Jvm::invoke(const Instance& target, std::string_view method,
                                                 std::vector<Arg> args) {
  return call(static_cast<JavaVM*>(vm_), MemberKind::Method, {}, &target, method, args);
}

std::expected<Instance, BridgeError> Jvm::invoke_static(std::string_view class_name,
                                                        std::string_view method,
                                                        std::vector<Arg> args) {
  return call(static_cast<JavaVM*>(vm_), MemberKind::StaticMethod, class_name, nullptr, method,
              args);
}

// Calls the bridge's static Json.toUtf8 and copies the returned byte[] into a string as it is.
std::expected<std::string, BridgeError> Jvm::to_json(const Instance& value) {
  JNIEnv* env = env_of(static_cast<JavaVM*>(vm_));
  if (env == nullptr)
    return std::unexpected(BridgeError::failure("cannot attach the thread to the Java machine"));
  LocalFrame frame(env);
  constexpr std::string_view kWhat = "writing a Java value as JSON";
  if (!frame.ok()) return std::unexpected(take_exception(env, kWhat));
  jclass json = env->FindClass("lab/velk/bridge/Json");
  if (json == nullptr) return std::unexpected(take_exception(env, kWhat));
  jmethodID to_utf8_json = env->GetStaticMethodID(json, "toUtf8", "(Ljava/lang/Object;)[B");
  if (to_utf8_json == nullptr) return std::unexpected(take_exception(env, kWhat));
  auto bytes = static_cast<jbyteArray>(
      env->CallStaticObjectMethod(json, to_utf8_json, static_cast<jobject>(value.ref())));
  // A null array with no exception pending still goes through take_exception, which then gives its
  // generic message.
  if (env->ExceptionCheck() || bytes == nullptr) return std::unexpected(take_exception(env, kWhat));
  std::string out(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()),
                          reinterpret_cast<jbyte*>(out.data()));
  return out;
}

}  // namespace velk::java
