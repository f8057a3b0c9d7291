/*
 * Checks the text that error_chain builds for each FrameworkError variant, and the messages and
 * debug forms of ChildCommandError and ExitStatus. Most variants put their own words before their
 * cause's message. The zip and yaml variants wrapping a boxed error add no text of their own. A
 * cause that also appears in the message shows up twice in the chain, once from the message and
 * once as the appended source.
 */
#include <gtest/gtest.h>

#include "framework/framework_error.h"

namespace velk {
namespace {

// A stand-in for a reader's error with an optional cause, to check the
// transparent variants.
class FakeError final : public Error {
 public:
  FakeError(std::string msg, std::optional<IoError> cause) : msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string message() const override { return msg_; }
  // The optional cause becomes the source that error_chain appends after the message with ": ";
  // nullptr ends the chain there.
  const Error* source() const override { return cause_ ? &*cause_ : nullptr; }
  std::string debug() const override { return "Fake"; }

 private:
  std::string msg_;
  std::optional<IoError> cause_;
};

TEST(FrameworkErrorTest, Chains) {
  const IoError eio = IoError::from_errno(EIO);
  struct {
    FrameworkError error;
    std::string chain;
  } cases[] = {
      {FrameworkError::no_project_dir_in_archive(), "No project directory found in archive"},
      {FrameworkError::command(ChildCommandError::time_out("sleep 5", std::chrono::milliseconds(2900), "", "")),
       "Failed to run command: Command sleep 5 timed out after 2 seconds."},
      {FrameworkError::file_error(FileError::file_open("/x", IoError::from_errno(ENOENT))),
       "File IO error: Failed to open file at /x: No such file or directory (os error 2)"},
      {FrameworkError::walk_dir(WalkError::io(std::filesystem::path("/d"), eio)),
       "IO error for operation on /d: Input/output error (os error 5): Input/output error (os error 5)"},
      {FrameworkError::zip_error(box_error(FakeError("i/o error: " + eio.message(), eio))),
       "i/o error: Input/output error (os error 5): Input/output error (os error 5)"},
      {FrameworkError::yaml(box_error(FakeError("bad yaml", std::nullopt))), "bad yaml"},
      {FrameworkError::plugin(FakeError("plugin broke", std::nullopt)), "Error in plugin: plugin broke"},
      {FrameworkError::zip_name("../x"), "Invalid name ../x in zip"},
      {FrameworkError::file_not_in_project("/a/f", "/b"), "File /a/f not in given project root /b"},
      {FrameworkError::yaml_deserialize("/p/.velkproject.yml", box_error(FakeError("no-tests: bad", std::nullopt))),
       "Failed to deserialize YAML from file at /p/.velkproject.yml: no-tests: bad"},
  };
  // A chain is the error's message followed by each source's message in turn; for time_out, 2900
  // ms is shown as "2 seconds", so the duration is cut down to whole seconds rather than rounded.
  for (const auto& c : cases) EXPECT_EQ(error_chain(c.error), c.chain);
}

TEST(ChildCommandErrorTest, MessagesAndDebug) {
  // The lone \xFF in stderr is not valid UTF-8, so stderr_text and debug both show it replaced
  // rather than as given, while stdout "o" is kept as is.
  auto failed = ChildCommandError::failed("false", ExitStatus::exited(3), "o", "\xFF");
  EXPECT_EQ(failed.message(), "Command false exited with status Exited(3)");
  EXPECT_EQ(failed.stderr_text(), "\xEF\xBF\xBD");
  EXPECT_EQ(failed.debug(), "Failed { command: \"false\", status: Exited(3), stdout: \"o\", stderr: \"\xEF\xBF\xBD\" }");
  auto nf = ChildCommandError::not_found("LANG=en_US.UTF-8 Rscript", IoError::from_errno(ENOENT));
  EXPECT_EQ(nf.message(),
            "The executable for command LANG=en_US.UTF-8 Rscript could not be found. Please make sure you have "
            "installed it correctly.");
  EXPECT_EQ(ChildCommandError::time_out("x", std::chrono::seconds(0), "", "").message(),
            "Command x timed out after 0 seconds.");
  EXPECT_EQ(ExitStatus::undetermined().debug(), "Undetermined");
  EXPECT_EQ(ExitStatus::signaled(9).debug(), "Signaled(9)");
}

}  // namespace
}  // namespace velk
