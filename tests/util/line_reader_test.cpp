/*
 * Tests that LineReader splits a memory stream into the same lines whatever its buffer size. It
 * drops a final newline and treats a CR as part of the line end only directly before LF. A line
 * that is not valid UTF-8 is reported as an InvalidData error. Also tests splitting text at
 * Unicode white space, with and without a limit on the number of pieces.
 */
#include "util/line_reader.h"

#include <gtest/gtest.h>

#include "util/unicode_text.h"

namespace velk {
namespace {

using Lines = std::vector<std::string>;

// Drains the reader. next_line yields an error, an empty optional at end of input, or the next
// line, and the first error discards every line read so far.
std::expected<Lines, IoError> all_lines(std::string_view text, size_t buffer_size) {
  MemoryReader reader(text);
  LineReader lines(reader, buffer_size);
  Lines out;
  while (true) {
    auto line = lines.next_line();
    if (!line) return std::unexpected(line.error());
    if (!*line) return out;
    out.push_back(std::move(**line));
  }
}

TEST(LineReaderTest, LineEndsWhateverTheBufferSize) {
  const struct {
    std::string_view text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n\r\n", {"a", "b", ""}},
      // Only a "\r" right before "\n" belongs to the line end.
      {"a\rb\n\r\r\nc\r", {"a\rb", "\r", "c\r"}},
      {"\xC3\xA4\xE2\x82\xAC\n\xF0\x9F\x98\x80", {"\xC3\xA4\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
  };
  // Buffers of one to three bytes split CRLF pairs and multi-byte characters across refills, so
  // both must be joined back across buffer boundaries.
  for (const size_t buffer_size : {1, 2, 3, 8192}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "buffer " << buffer_size << ", text " << c.text);
      auto lines = all_lines(c.text, buffer_size);
      ASSERT_TRUE(lines.has_value()) << lines.error().message();
      EXPECT_EQ(*lines, c.expected);
    }
  }
}

TEST(LineReaderTest, ALineThatIsNotUtf8IsAnError) {
  // Each text has bytes that are not UTF-8, in one case a character cut off at the end. Good lines
  // read before them do not rescue the result.
  for (const std::string_view text : {"ok\n\xFF\n", "ok\n\xC3", "\xED\xA0\x80\n"}) {
    auto lines = all_lines(text, 2);
    ASSERT_FALSE(lines.has_value());
    EXPECT_EQ(lines.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(lines.error().message(), "stream did not contain valid UTF-8");
  }
}

TEST(UnicodeTextTest, SplitAtWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  const struct {
    std::string_view text;
    Pieces expected;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"  a  b\tc\n", {"a", "b", "c"}},
      // No-break space, ideographic space, line separator; U+200B is no white space.
      {"x\xC2\xA0y\xE3\x80\x80z\xE2\x80\xA8w\xE2\x80\x8Bv", {"x", "y", "z", "w\xE2\x80\x8Bv"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_unicode_white_space(c.text), c.expected) << c.text;
  }
  // Only the first pieces, when fewer are asked for.
  EXPECT_EQ(split_unicode_white_space(" a b  c ", 2), (Pieces{"a", "b"}));
  EXPECT_EQ(split_unicode_white_space(" a b  c", 3), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(split_unicode_white_space("a b", 0), Pieces{});
}

}  // namespace
}  // namespace velk
