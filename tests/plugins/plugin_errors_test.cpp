#include <gtest/gtest.h>

#include "plugins/csharp/csharp_run_error.h"
#include "plugins/java/java_run_error.h"
#include "plugins/make/make_run_error.h"
#include "plugins/plugin_dispatch_error.h"
#include "plugins/python3/python3_run_error.h"
#include "plugins/r/r_run_error.h"

namespace velk {
namespace {

TEST(PluginErrorsTest, TestRunsNotAvailableNameThePlugin) {
  const struct {
    BoxedError error;
    std::string message;
    std::string debug;
  } cases[] = {
      {box_error(Python3RunError::test_run_not_available()),
       "Test runs of the python3 plugin are not available yet", "TestRunNotAvailable"},
      {box_error(MakeRunError::test_run_not_available()),
       "Test runs of the make plugin are not available yet", "TestRunNotAvailable"},
      {box_error(CSharpRunError::test_run_not_available()),
       "Test runs of the csharp plugin are not available yet", "TestRunNotAvailable"},
      {box_error(RRunError::test_run_not_available()),
       "Test runs of the r plugin are not available yet", "TestRunNotAvailable"},
      {box_error(JavaRunError::test_run_not_available("apache-ant")),
       "Test runs of the apache-ant plugin are not available yet",
       "TestRunNotAvailable(\"apache-ant\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_chain(*c.error), c.message);
    EXPECT_EQ(c.error->source(), nullptr);
    EXPECT_EQ(c.error->debug(), c.debug);
  }
}

TEST(PluginErrorsTest, JavaErrorsLeaveBoxedInThePluginVariant) {
  const FrameworkError wrapped =
      wrap_java_error(JavaRunError::test_run_not_available("apache-maven"));
  EXPECT_EQ(wrapped.kind(), FrameworkError::Kind::Plugin);
  ASSERT_NE(wrapped.boxed(), nullptr);
  EXPECT_EQ(wrapped.boxed()->debug(), "TestRunNotAvailable(\"apache-maven\")");
  EXPECT_EQ(error_chain(wrapped),
            "Error in plugin: Test runs of the apache-maven plugin are not available yet");
}

TEST(PluginErrorsTest, DispatchErrorMessagesCausesAndDebugForms) {
  const IoError eio = IoError::from_errno(EIO);
  const struct {
    PluginDispatchError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {PluginDispatchError::plugin_not_found("/ex/a b"), "No matching plugin found for /ex/a b",
       "PluginNotFound(\"/ex/a b\")"},
      {PluginDispatchError::plugin_not_found("/ex/\xFF"),
       "No matching plugin found for /ex/\xEF\xBF\xBD", "PluginNotFound(\"/ex/\xEF\xBF\xBD\")"},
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
