/*
 * Checks the text forms of every JavaRunError variant. Each case pairs an error with its
 * error_chain output, which is the message followed by each cause after ": ", and with its debug
 * form. Nested errors' debug strings are built by calling debug() on them rather than spelled out.
 * A second test checks that wrap_java_error stores the error inside a Plugin FrameworkError, where
 * it can still be reached and cast back.
 */
#include "plugins/java/java_run_error.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// Stands in for the Java bridge's own error.
class BridgeError final : public Error {
 public:
  // Fixed strings, so the java_bridge rows can spell their expected chain and debug text exactly.
  [[nodiscard]] std::string message() const override { return "Java exception was thrown"; }
  [[nodiscard]] std::string debug() const override { return "JavaError"; }
};

TEST(JavaRunErrorTest, MessagesCausesAndDebugForms) {
  // errno-based IO errors. Their messages appear in the chains as "...(os error N)", and their
  // debug forms are embedded by calling debug().
  const IoError enoent = IoError::from_errno(ENOENT);
  const IoError eio = IoError::from_errno(EIO);
  const DecodeError decode(FieldPath({FieldPath::Segment::of_index(0)}),
                           ReaderError{"missing field `status`", TextPosition{1, 9}});
  const struct {
    JavaRunError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {JavaRunError::invalid_utf8_path("/c/\xFFx.jar"),
       "Path /c/\xEF\xBF\xBDx.jar was not valid UTF-8",
       "InvalidUtf8Path(\"/c/\xEF\xBF\xBDx.jar\")"},
      {JavaRunError::no_java_home(), "No java.home found in Java properties", "NoJavaHome"},
      {JavaRunError::invalid_exercise("/ex"), "/ex did not contain a valid exercise",
       "InvalidExercise(\"/ex\")"},
      {JavaRunError::jar_write("/cache/velk", eio),
       "Failed to write temporary .jar file /cache/velk: Input/output error (os error 5)",
       "JarWrite(\"/cache/velk\", " + eio.debug() + ")"},
      {JavaRunError::cache_dir(), "Failed to find cache directory", "CacheDir"},
      {JavaRunError::java_bridge(std::nullopt, std::nullopt, box_error(BridgeError())),
       "Java bridge error\nstdout: none\nstderr: none\n: Java exception was thrown",
       "JavaBridge { stdout: None, stderr: None, source: JavaError }"},
      // An empty capture is shown empty, not as "none".
      {JavaRunError::java_bridge("", "at Scanner.find\n", box_error(BridgeError())),
       "Java bridge error\nstdout: \nstderr: at Scanner.find\n\n: Java exception was thrown",
       "JavaBridge { stdout: Some(\"\"), stderr: Some(\"at Scanner.find\\n\"), source: JavaError "
       "}"},
      {JavaRunError::java_bridge_panic("no libjvm found"), "Java bridge panicked: no libjvm found",
       "JavaBridgePanic(\"no libjvm found\")"},
      // The walker's error shows through: its message, then its cause.
      {JavaRunError::walk_dir(WalkError::io(std::filesystem::path("/ex/lib"), enoent)),
       "IO error for operation on /ex/lib: No such file or directory (os error 2): No such file "
       "or directory (os error 2)",
       "WalkDir(" + WalkError::io(std::filesystem::path("/ex/lib"), enoent).debug() + ")"},
      {JavaRunError::json("/ex/results.json", decode),
       "JSON error in /ex/results.json: [0]: missing field `status` at line 1 column 9",
       "Json(\"/ex/results.json\", " + decode.debug() + ")"},
      {JavaRunError::file_error(FileError::file_write("/c/velk/velk-junit-runner.jar", eio)),
       "File IO error: Failed to write file at /c/velk/velk-junit-runner.jar: Input/output error "
       "(os error 5)",
       "FileError(" + FileError::file_write("/c/velk/velk-junit-runner.jar", eio).debug() + ")"},
      {JavaRunError::velk(
           FrameworkError::command(ChildCommandError::not_found("mvn --batch-mode", enoent))),
       "Error: Failed to run command: The executable for command mvn --batch-mode could not be "
       "found. Please make sure you have installed it correctly.: No such file or directory (os "
       "error 2)",
       "Velk(" +
           FrameworkError::command(ChildCommandError::not_found("mvn --batch-mode", enoent))
               .debug() +
           ")"},
      {JavaRunError::velk(FrameworkError::no_project_dir_in_archive()),
       "Error: No project directory found in archive", "Velk(NoProjectDirInArchive)"},
      {JavaRunError::no_maven(),
       "Maven not found: mvn could not be run and this build carries no Maven distribution",
       "NoMaven"},
  };
  // Every row is checked both ways, so a change to either form shows up here.
  for (const auto& c : cases) {
    EXPECT_EQ(error_chain(c.error), c.chain);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// The wrapped error keeps its kind and debug form through boxed(), and the chain gains an "Error
// in plugin: " prefix in front of the Java error's own message.
TEST(JavaRunErrorTest, LeavesThePluginsBoxedInThePluginVariant) {
  const FrameworkError wrapped = wrap_java_error(JavaRunError::cache_dir());
  EXPECT_EQ(wrapped.kind(), FrameworkError::Kind::Plugin);
  const auto* inner = dynamic_cast<const JavaRunError*>(wrapped.boxed());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind(), JavaRunError::Kind::CacheDir);
  EXPECT_EQ(wrapped.boxed()->debug(), "CacheDir");
  EXPECT_EQ(error_chain(wrapped), "Error in plugin: Failed to find cache directory");
}

}  // namespace
}  // namespace velk
