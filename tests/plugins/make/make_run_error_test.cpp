/*
 * Checks MakeRunError. Each builder's display chain and debug form are compared, the Velk variant
 * must forward its message and source to the framework error it wraps, and wrap_make_error must
 * box a make error, Velk included, inside a Plugin framework error. The expected chains show
 * messages joined by ": " from the outer error down to the OS message.
 */
#include "plugins/make/make_run_error.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(MakeRunErrorTest, MessagesCausesAndDebugForms) {
  // ENOENT gives a known OS message that can be matched exactly in the chains.
  const IoError enoent = IoError::from_errno(ENOENT);
  const ParseIntError overflow(ParseIntError::Kind::PosOverflow);
  const struct {
    MakeRunError error;
    std::string chain;
    std::string debug;
  } cases[] = {
      {MakeRunError::running_tests(ExitStatus::exited(2), "make: *** [run-test] Error 1\n"),
       "Failed to run tests without valgrind. Exit code: Exited(2), stderr: make: *** [run-test] "
       "Error 1\n",
       "RunningTests(Exited(2), \"make: *** [run-test] Error 1\\n\")"},
      {MakeRunError::running_tests_with_valgrind(ExitStatus::exited(3), "bad option"),
       "Failed to run tests with valgrind. Exit code: Exited(3), stderr: bad option",
       "RunningTestsWithValgrind(Exited(3), \"bad option\")"},
      {MakeRunError::running_tests(ExitStatus::signaled(9), ""),
       "Failed to run tests without valgrind. Exit code: Signaled(9), stderr: ",
       "RunningTests(Signaled(9), \"\")"},
      {MakeRunError::no_pids_in_valgrind_logs(),
       "Failed to parse valgrind logs: could not find pids", "NoPidsInValgrindLogs"},
      {MakeRunError::xml_parse_error("/ex/test/velk_test_results.xml",
                                     MakeXmlError::missing_field("id")),
       "Failed to parse XML at /ex/test/velk_test_results.xml: custom: missing field `id`",
       "XmlParseError(\"/ex/test/velk_test_results.xml\", MakeXmlError(\"custom: missing field "
       "`id`\"))"},
      {MakeRunError::parse_int_error(overflow), "number too large to fit in target type",
       "ParseIntError(" + overflow.debug() + ")"},
      {MakeRunError::file_error(FileError::file_open("/ex/test/valgrind.log", enoent)),
       "File IO error: Failed to open file at /ex/test/valgrind.log: No such file or directory "
       "(os error 2)",
       "FileError(" + FileError::file_open("/ex/test/valgrind.log", enoent).debug() + ")"},
      {MakeRunError::velk(FrameworkError::no_project_dir_in_archive()),
       "No project directory found in archive", "Velk(NoProjectDirInArchive)"},
  };
  for (const auto& c : cases) {
    // The debug form names the variant and shows its fields, with strings quoted and escaped, as
    // the "\\n" in the first case shows.
    EXPECT_EQ(error_chain(c.error), c.chain);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(MakeRunErrorTest, VelkReadsExactlyLikeTheFrameworkError) {
  const FrameworkError not_found = FrameworkError::command(
      ChildCommandError::not_found("make test", IoError::from_errno(ENOENT)));
  // The two framework errors are built separately, so the comparisons are of content, not of one
  // shared object.
  const MakeRunError error = MakeRunError::velk(FrameworkError::command(
      ChildCommandError::not_found("make test", IoError::from_errno(ENOENT))));
  EXPECT_EQ(error.message(), not_found.message());
  ASSERT_NE(error.source(), nullptr);
  // The Velk variant's source is the inner error's own source, not the inner error itself. That is
  // why its chain matches the framework error's exactly instead of repeating its message.
  EXPECT_EQ(error.source(), error.framework_error()->source());
  EXPECT_EQ(error_chain(error), error_chain(not_found));
  EXPECT_EQ(error_chain(error),
            "Failed to run command: The executable for command make test could not be found. "
            "Please make sure you have installed it correctly.: No such file or directory (os "
            "error 2)");
}

TEST(MakeRunErrorTest, EveryVariantLeavesBoxedInPlugin) {
  // The Plugin error's own message is generic; the make error's text appears only in its source.
  const FrameworkError no_pids = wrap_make_error(MakeRunError::no_pids_in_valgrind_logs());
  EXPECT_EQ(no_pids.kind(), FrameworkError::Kind::Plugin);
  EXPECT_EQ(no_pids.message(), "Error in plugin");
  ASSERT_NE(no_pids.source(), nullptr);
  EXPECT_EQ(no_pids.source()->message(), "Failed to parse valgrind logs: could not find pids");

  // A framework error inside `Velk` is not unwrapped.
  const FrameworkError velk =
      wrap_make_error(MakeRunError::velk(FrameworkError::no_project_dir_in_archive()));
  EXPECT_EQ(velk.kind(), FrameworkError::Kind::Plugin);
  EXPECT_EQ(error_chain(velk), "Error in plugin: No project directory found in archive");
  // The boxed error is still the MakeRunError, as its debug form shows.
  EXPECT_EQ(velk.boxed()->debug(), "Velk(NoProjectDirInArchive)");
}

}  // namespace
}  // namespace velk
