/*
 * Pins the two text renderings of the plugin error types: error_chain, whose expected values show
 * each error's message followed by ": " and its cause's chain, and the debug() dump of the variant
 * and its fields. Java, Python 3, R, C# and dispatch errors are each checked from a table whose
 * rows hold an error, its chain text and its debug text. The rows are looped over with EXPECT, so
 * every failing row is reported. Nested IO, decode and file errors enter the expected debug text
 * through their own debug(), which pins only the outer shape. A plugin error wrapped in
 * FrameworkError is checked to appear after an "Error in plugin: " prefix.
 */
#include <gtest/gtest.h>

#include "plugins/csharp/csharp_run_error.h"
#include "plugins/java/java_run_error.h"
#include "plugins/plugin_dispatch_error.h"
#include "plugins/python3/python3_run_error.h"
#include "plugins/r/r_run_error.h"
#include "support/plugin_record_printers.h"

namespace velk {
namespace {

// wrap_java_error gives a FrameworkError of Kind::Plugin that keeps the Java error boxed. The box
// still answers with the Java variant's debug name, while the chain shows the plugin prefix and
// then the Java message.
TEST(PluginErrorsTest, JavaErrorsLeaveBoxedInThePluginVariant) {
  const FrameworkError wrapped = wrap_java_error(JavaRunError::no_java_home());
  EXPECT_EQ(wrapped.kind(), FrameworkError::Kind::Plugin);
  // ASSERT rather than EXPECT, so a missing box ends the test before the next line dereferences
  // it.
  ASSERT_NE(wrapped.boxed(), nullptr);
  EXPECT_EQ(wrapped.boxed()->debug(), "NoJavaHome");
  EXPECT_EQ(error_chain(wrapped), "Error in plugin: No java.home found in Java properties");
}

// Python 3 and R errors share one table by being boxed into BoxedError. The IO and decode errors
// below are built once and reused as causes in several rows.
TEST(PluginErrorsTest, Python3AndRErrorsMessagesAndCauses) {
  // ENOENT shows in every chain as "No such file or directory (os error 2)".
  const IoError enoent = IoError::from_errno(ENOENT);
  const DecodeError decode(FieldPath({FieldPath::Segment::of_index(0)}),
                           ReaderError{"missing field `name`", TextPosition{1, 3}});
  // In the missing-results rows stdout is printed as captured, then a newline and four spaces come
  // before stderr. So stdout "out" plus a newline leaves a blank line, while the debug form
  // escapes that newline instead. The Python and R velk variants add "Error: " before the
  // framework message.
  const struct {
    BoxedError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {box_error(Python3RunError::canonicalize("/ex/a", enoent)),
       "Failed to canonicalize path /ex/a: No such file or directory (os error 2)",
       "Canonicalize { path: \"/ex/a\", source: " + enoent.debug() + " }"},
      {box_error(Python3RunError::deserialize("/ex/.velk_test_results.json", decode)),
       "Failed to deserialize file at /ex/.velk_test_results.json to JSON: [0]: missing field "
       "`name` at line 1 column 3",
       "Deserialize { path: \"/ex/.velk_test_results.json\", source: " + decode.debug() + " }"},
      {box_error(Python3RunError::version_print_error("3\n")),
       "Unexpected output when trying to print Python version: 3\n", "VersionPrintError(\"3\\n\")"},
      {box_error(Python3RunError::version_parse_error(
           "x\n", ParseIntError(ParseIntError::Kind::InvalidDigit))),
       "Failed to parse Python version from x\n: invalid digit found in string",
       "VersionParseError(\"x\\n\", " + ParseIntError(ParseIntError::Kind::InvalidDigit).debug() +
           ")"},
      {box_error(Python3RunError::old_python_version("3.9.18", "3.10.0")),
       "Python version found is too old: minimum major version required is 3.10.0, but found "
       "3.9.18",
       "OldPythonVersion { found: \"3.9.18\", minimum_required: \"3.10.0\" }"},
      {box_error(Python3RunError::unexpected_hmac()),
       "Failed to decode the test runner's HMAC as hex", "UnexpectedHmac"},
      {box_error(Python3RunError::invalid_hmac()), "Failed to verify the test results",
       "InvalidHmac"},
      {box_error(Python3RunError::missing_test_results("/ex/r.json", "out\n", "")),
       "Failed to locate test results at /ex/r.json\n    stdout: out\n\n    stderr: ",
       "MissingTestResults { path: \"/ex/r.json\", stdout: \"out\\n\", stderr: \"\" }"},
      {box_error(Python3RunError::file_error(FileError::file_read("/ex/r.json", enoent))),
       "File IO error: Failed to read file at /ex/r.json: No such file or directory (os error 2)",
       "FileError(" + FileError::file_read("/ex/r.json", enoent).debug() + ")"},
      {box_error(Python3RunError::velk(FrameworkError::no_project_dir_in_archive())),
       "Error: No project directory found in archive", "Velk(NoProjectDirInArchive)"},
      {box_error(RRunError::json_deserialize("/ex/.results.json", decode)),
       "Failed to deserialize file /ex/.results.json into JSON: [0]: missing field `name` at line "
       "1 "
       "column 3",
       "JsonDeserialize(\"/ex/.results.json\", " + decode.debug() + ")"},
      {box_error(RRunError::missing_test_results("/ex/.results.json", "o", "e")),
       "Failed to locate test results at /ex/.results.json\n    stdout: o\n    stderr: e",
       "MissingTestResults { path: \"/ex/.results.json\", stdout: \"o\", stderr: \"e\" }"},
      {box_error(RRunError::file_error(FileError::file_open("/ex/.results.json", enoent))),
       "File IO error: Failed to open file at /ex/.results.json: No such file or directory (os "
       "error 2)",
       "FileError(" + FileError::file_open("/ex/.results.json", enoent).debug() + ")"},
      {box_error(RRunError::velk(FrameworkError::no_project_dir_in_archive())),
       "Error: No project directory found in archive", "Velk(NoProjectDirInArchive)"},
  };
  // The chain is taken from the boxed error itself, so it starts at the plugin variant's message
  // with no wrapper prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(error_chain(*c.error), c.chain);
    EXPECT_EQ(c.error->debug(), c.debug);
  }

  // Inside the framework error they come as its cause.
  const FrameworkError boxed = FrameworkError::plugin(Python3RunError::invalid_hmac());
  // invalid_hmac has no cause of its own, so the chain stops right after the prefix and its
  // message.
  EXPECT_EQ(error_chain(boxed), "Error in plugin: Failed to verify the test results");
}

// CSharpRunError rows are held by value rather than boxed, and go through the same two checks as
// the Python and R rows.
TEST(PluginErrorsTest, CSharpErrorsMessagesAndCauses) {
  const IoError enoent = IoError::from_errno(ENOENT);
  const DecodeError decode(FieldPath({FieldPath::Segment::of_index(0)}),
                           ReaderError{"missing field `Name`", TextPosition{1, 3}});
  // One FileError feeds both the row's constructor and its expected debug text, so the nested dump
  // comes from the same object.
  const FileError dir_create = FileError::dir_create("/c/velk", enoent);
  const struct {
    CSharpRunError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {CSharpRunError::parse_test_results("/ex/.velk_test_results.json", decode),
       "Failed to parse test results at /ex/.velk_test_results.json: [0]: missing field `Name` "
       "at line 1 column 3",
       "ParseTestResults(\"/ex/.velk_test_results.json\", " + decode.debug() + ")"},
      {CSharpRunError::cache_dir(), "Could not locate cache directory", "CacheDir"},
      {CSharpRunError::missing_bootstrap_dll("/c/velk-csharp-runner/Skelvo.CSharp.Bootstrap.dll"),
       "Could not locate boostrap DLL at /c/velk-csharp-runner/Skelvo.CSharp.Bootstrap.dll",
       "MissingBootstrapDll(\"/c/velk-csharp-runner/Skelvo.CSharp.Bootstrap.dll\")"},
      {CSharpRunError::missing_test_results("/ex/r.json", "out\n", ""),
       "Failed to locate test results at /ex/r.json\n    stdout: out\n\n    stderr: ",
       "MissingTestResults { path: \"/ex/r.json\", stdout: \"out\\n\", stderr: \"\" }"},
      {CSharpRunError::file_error(dir_create),
       "File IO error: Failed to create directory at /c/velk: No such file or directory (os "
       "error 2)",
       "FileError(" + dir_create.debug() + ")"},
      {CSharpRunError::zip(ZipError::invalid_archive("Invalid checksum")),
       "Zip error: invalid Zip archive: Invalid checksum",
       "Zip(InvalidArchive(\"Invalid checksum\"))"},
      {CSharpRunError::no_carried_runner(),
       "This build of velk carries no C# test runner: set VELK_CSHARP_BOOTSTRAP_PATH to the path "
       "of the runner's Skelvo.CSharp.Bootstrap.dll",
       "NoCarriedRunner"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_chain(c.error), c.chain);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // cache_dir has no cause, so wrapping it yields exactly the prefix followed by its message.
  const FrameworkError boxed = FrameworkError::plugin(CSharpRunError::cache_dir());
  EXPECT_EQ(error_chain(boxed), "Error in plugin: Could not locate cache directory");
}

// Dispatch errors carry their own texts. Unlike the Python and R velk variants,
// PluginDispatchError::velk adds no "Error: " text, so its chain is the framework error's chain
// alone.
TEST(PluginErrorsTest, DispatchErrorMessagesCausesAndDebugForms) {
  // EIO shows as "Input/output error (os error 5)".
  const IoError eio = IoError::from_errno(EIO);
  // plugin_not_found takes an optional cause, which is appended after the path. A path byte that
  // is not valid UTF-8 appears replaced by the same three bytes in both renderings. The walkdir
  // message already contains the IO text and its cause repeats it, which is why the expected chain
  // shows it twice.
  const struct {
    PluginDispatchError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {PluginDispatchError::plugin_not_found("/ex/a b"), "No matching plugin found for /ex/a b",
       "PluginNotFound(\"/ex/a b\")"},
      {PluginDispatchError::plugin_not_found("/ex/\xFF"),
       "No matching plugin found for /ex/\xEF\xBF\xBD", "PluginNotFound(\"/ex/\xEF\xBF\xBD\")"},
      {PluginDispatchError::plugin_not_found(
           "/ex", FrameworkError::file_error(FileError::file_open("/ex/.velkproject.yml", eio))),
       "No matching plugin found for /ex: File IO error: Failed to open file at "
       "/ex/.velkproject.yml: Input/output error (os error 5)",
       "PluginNotFound(\"/ex\", " +
           FrameworkError::file_error(FileError::file_open("/ex/.velkproject.yml", eio)).debug() +
           ")"},
      {PluginDispatchError::plugin_not_found_in_archive(), "No matching plugin found in archive.",
       "PluginNotFoundInArchive"},
      {PluginDispatchError::velk(FrameworkError::no_project_dir_in_archive()),
       "No project directory found in archive", "Velk(NoProjectDirInArchive)"},
      {PluginDispatchError::velk(FrameworkError::file_error(FileError::file_open("/x", eio))),
       "File IO error: Failed to open file at /x: Input/output error (os error 5)",
       "Velk(" + FrameworkError::file_error(FileError::file_open("/x", eio)).debug() + ")"},
      {PluginDispatchError::walkdir(WalkError::io(std::filesystem::path("/d"), eio)),
       "IO error for operation on /d: Input/output error (os error 5): Input/output error (os "
       "error 5)",
       "Walkdir(" + WalkError::io(std::filesystem::path("/d"), eio).debug() + ")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_chain(c.error), c.chain);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace velk
