/*
 * Tests how CommandError flattens a chain of library errors into a top message plus causes, and
 * how context stacks a new message over a whole chain. The local Wrapper builds chains whose links
 * either carry their own message or pass the wrapped one through unseen.
 */
#include "app/command_error.h"

#include <gtest/gtest.h>

#include "util/io_error.h"

namespace velk {
namespace {

// A wrapping error of the usual two kinds: with a message of its own, or
// passing the wrapped one through.
class Wrapper final : public Error {
 public:
  Wrapper(std::string message, BoxedError inner)
      : message_(std::move(message)), inner_(std::move(inner)) {}
  // With an empty message the link is transparent: message and source come from the inner error,
  // so the link drops out of the chain.
  std::string message() const override {
    return message_.empty() ? transparent_message(inner_) : message_;
  }
  const Error* source() const override {
    return message_.empty() ? transparent_source(inner_) : inner_.get();
  }
  std::string debug() const override { return "Wrapper"; }

 private:
  std::string message_;
  BoxedError inner_;
};

TEST(CommandError, FromALibraryErrorTakesEveryWrappedMessageInOrder) {
  // Three wrappers but only two causes: the middle one is transparent, so only its inner error's
  // message appears.
  Wrapper error("Failed to download",
                box_error(Wrapper("", box_error(Wrapper("Failed to create file",
                                                        box_error(IoError::from_errno(EACCES)))))));
  auto command_error = CommandError::from(error);
  EXPECT_EQ(command_error.message(), "Failed to download");
  EXPECT_EQ(command_error.causes(),
            (std::vector<std::string>{"Failed to create file", "Permission denied (os error 13)"}));
  EXPECT_EQ(command_error.render(),
            "Failed to download: Failed to create file: Permission denied (os error 13)");
  EXPECT_EQ(command_error.render(), error_chain(error));
}

TEST(CommandError, ContextLaysANewMessageOverTheWholeChain) {
  auto inner = CommandError::from(
      Wrapper("Could not get organizations from server", box_error(IoError::from_errno(ENOENT))));
  // context places the new text first and keeps every earlier message and cause after it.
  auto outer = inner.context("Could not set organization");
  EXPECT_EQ(outer.render(),
            "Could not set organization: Could not get organizations from server: No such file or "
            "directory (os error 2)");
  EXPECT_EQ(CommandError("plain").render(), "plain");
  // Multi-line messages are kept as they are.
  EXPECT_EQ(CommandError("a\nb").context("c").render(), "c: a\nb");
}

}  // namespace
}  // namespace velk
