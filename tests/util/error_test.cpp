/*
 * Checks the text that IoError, FileError and WalkError produce: the short message, the full chain
 * with each source appended after a colon, and the debug form that names fields. It also checks
 * that lossy UTF-8 conversion leaves valid input unchanged and that the validity test agrees with
 * it.
 */
#include <gtest/gtest.h>

#include "util/file_error.h"
#include "util/text.h"

namespace velk {
namespace {

TEST(IoErrorTest, OsErrorShowsCodeAndKind) {
  // An OS error gets its message from the errno text with the code appended, and its kind from the
  // errno value.
  IoError e = IoError::from_errno(ENOENT);
  EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(IoError::custom(IoErrorKind::WriteZero, "failed to write whole buffer").message(),
            "failed to write whole buffer");
}

// One FileError with its expected short message and, where the case checks it, the expected full
// chain.
struct FileErrorCase {
  FileError error;
  const char* message;
  // Null when the case checks only the short message.
  const char* chain;
};

TEST(FileErrorTest, MessagesAndChains) {
  const IoError enoent = IoError::from_errno(ENOENT);
  // Every case wraps the same ENOENT source, so the chains differ only in the text before the
  // first colon.
  const FileErrorCase cases[] = {
      {FileError::file_open("/a/b", enoent), "Failed to open file at /a/b",
       "Failed to open file at /a/b: No such file or directory (os error 2)"},
      {FileError::file_read("x", enoent), "Failed to read file at x", nullptr},
      {FileError::file_write("x", enoent), "Failed to write file at x", nullptr},
      {FileError::file_create("x", enoent), "Failed to create file at x", nullptr},
      {FileError::file_remove("x", enoent), "Failed to remove file at x", nullptr},
      {FileError::file_copy("a", "b", enoent), "Failed to copy file from a to b", nullptr},
      {FileError::temp_file(enoent), "Failed to create temporary file", nullptr},
      {FileError::dir_read("d", enoent), "Failed to read directory at d", nullptr},
      {FileError::dir_create("d", enoent), "Failed to create directory at d", nullptr},
      {FileError::dir_remove("d", enoent), "Failed to remove directory at d", nullptr},
      {FileError::rename("a", "b", enoent), "Failed to rename file a to b", nullptr},
      {FileError::no_file_name("/"), "Path / has no file name", "Path / has no file name"},
      {FileError::unexpected_file("f"), "Expected f to be a directory, but it was a file", nullptr},
      {FileError::write_error(enoent), "Failed to write data", nullptr},
      {FileError::canonicalize("c", enoent), "Failed to canonicalize path c", nullptr},
      {FileError::fd_lock("l", enoent), "Failed to lock file at path l", nullptr},
      {FileError::invalid_lock_path("/tmp/x/"), "Failed to lock /tmp/x/: not a file or directory",
       "Failed to lock /tmp/x/: not a file or directory"},
      {FileError::walkdir(WalkError::io(std::filesystem::path("/w"), enoent)), "Directory walk error",
       "Directory walk error: IO error for operation on /w: No such file or directory (os error 2): "
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // Cases with no source, such as no_file_name and invalid_lock_path, expect a chain equal to
    // their message.
    if (c.chain != nullptr) {
      // For the walk error the OS text appears twice: once inside the WalkError's own message and
      // once as that message's own source.
      EXPECT_EQ(error_chain(c.error), c.chain);
    }
  }
}

TEST(FileErrorTest, DebugFormNamesFields) {
  const IoError e = IoError::from_errno(EACCES);
  // The debug form nests the source's debug form, which shows the errno code, the kind and the
  // quoted OS text.
  EXPECT_EQ(FileError::rename("a", "b", e).debug(),
            "Rename { from: \"a\", to: \"b\", source: Os { code: 13, kind: PermissionDenied, message: "
            "\"Permission denied\" } }");
  EXPECT_EQ(FileError::no_file_name("p").debug(), "NoFileName(\"p\")");
}

TEST(WalkErrorTest, Forms) {
  // A loop error names both the link and the ancestor it leads back to, and carries no source.
  EXPECT_EQ(WalkError::loop("/a/b/l", "/a").message(), "File system loop found: /a/b/l points to an ancestor /a");
  EXPECT_EQ(WalkError::loop("/a/b/l", "/a").source(), nullptr);
  // Without a path, an IO walk error's message is just the OS error text.
  EXPECT_EQ(WalkError::io(std::nullopt, IoError::from_errno(EIO)).message(), "Input/output error (os error 5)");
}

// Each case pairs an input with its expected lossy form; output equal to input means the input was
// valid.
TEST(TextTest, Utf8LossyReplacesEachMaximalInvalidPart) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA4", "\xC3\xA4"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},            // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // Validity is derived from the table itself: is_valid_utf8 must be true exactly when the lossy
    // form changed nothing.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace velk
