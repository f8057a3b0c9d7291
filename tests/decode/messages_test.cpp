/*
 * Tests the text that decode errors are built from. It covers shortest-form float formatting, the
 * description of an unexpected value, the record and variant message helpers, field path
 * rendering, and the final DecodeError text. That text joins a path, a message and an optional
 * position.
 */
#include "decode/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decode/decode_error.h"
#include "decode/field_path.h"

namespace velk {
namespace {

// Values are printed in plain decimal with ".0" up to 1e15 and down to 0.00001. From 1e16 and
// below 1e-6 they use exponent form without "+" or ".0". Every case prints the fewest digits that
// still read back exactly, e.g. 0.1 rather than 0.1000000000000000055.
TEST(MessagesTest, FloatsInShortestForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {2.5, "2.5"},
      {1000.0, "1000.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {0.001234, "0.001234"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {1e300, "1e300"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_float(c.value), c.text) << c.text;
  }
}

TEST(MessagesTest, UnexpectedValues) {
  struct Case {
    Unexpected found;
    const char* text;
  } cases[] = {
      {Unexpected::null(), "null"},
      {Unexpected::of_bool(true), "boolean `true`"},
      {Unexpected::of_bool(false), "boolean `false`"},
      {Unexpected::of_unsigned(18446744073709551615ULL), "integer `18446744073709551615`"},
      {Unexpected::of_signed(-5), "integer `-5`"},
      {Unexpected::of_float(-0.0), "floating point `-0.0`"},
      {Unexpected::of_string("a\"b\\c\n\x01"), "string \"a\\\"b\\\\c\\n\\u{1}\""},
      {Unexpected::sequence(), "sequence"},
      {Unexpected::map(), "map"},
      {Unexpected::unit_variant(), "unit variant"},
      {Unexpected::other("a date"), "a date"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.found.describe(), c.text);
  }
}

// unknown_variant writes one name alone, two joined by "or", and three or more as "one of" with
// commas. with_elements and elements_in_sequence make "element" singular only for 1.
TEST(MessagesTest, RecordMessages) {
  const std::string_view two[] = {"Text", "IntRange"};
  const std::string_view three[] = {"FAIL", "WARN", "DISABLED"};
  EXPECT_EQ(messages::unknown_variant("x", two),
            "unknown variant `x`, expected `Text` or `IntRange`");
  EXPECT_EQ(messages::unknown_variant("x", three),
            "unknown variant `x`, expected one of `FAIL`, `WARN`, `DISABLED`");
  EXPECT_EQ(messages::unknown_variant("x", std::span(two).first(1)),
            "unknown variant `x`, expected `Text`");
  EXPECT_EQ(messages::unknown_field("x", {}), "unknown field `x`, there are no fields");
  EXPECT_EQ(messages::with_elements("struct W", 1), "struct W with 1 element");
  EXPECT_EQ(messages::with_elements("struct W", 2), "struct W with 2 elements");
  EXPECT_EQ(messages::elements_in_sequence(1), "1 element in sequence");
  EXPECT_EQ(messages::invalid_length(0, "struct W with 1 element"),
            "invalid length 0, expected struct W with 1 element");
}

// The empty path renders as "." and an anonymous segment as "?". Keys are joined with '.' and
// indices written as "[n]" with no dot. Keys containing dots or spaces are written as they are.
// has_named_segment is false only when there are no keys or indices.
TEST(FieldPathTest, Rendering) {
  using S = FieldPath::Segment;
  struct Case {
    std::vector<S> segments;
    const char* text;
    bool named;
  } cases[] = {
      {{}, ".", false},
      {{S::of_key("exercises"), S::of_index(3), S::of_key("checksum")},
       "exercises[3].checksum",
       true},
      {{S::of_index(0), S::of_key("slug")}, "[0].slug", true},
      {{S::of_index(1), S::of_index(2)}, "[1][2]", true},
      {{S::anonymous()}, "?", false},
      {{S::of_key("x"), S::anonymous()}, "x.?", true},
      {{S::of_key("exercises"), S::of_key("part.01"), S::of_key("id")},
       "exercises.part.01.id",
       true},
      {{S::of_key("a b"), S::of_index(1)}, "a b[1]", true},
  };
  for (const auto& c : cases) {
    FieldPath path(c.segments);
    EXPECT_EQ(path.to_string(), c.text);
    EXPECT_EQ(path.has_named_segment(), c.named) << c.text;
  }
}

// A named path is prefixed with ": " after it, a path of only anonymous segments is left out, and
// a position adds " at line L column C". The expected text for no_position has no suffix when the
// position is std::nullopt. debug() shows every field, with None for a missing line and column.
TEST(DecodeErrorTest, Text) {
  using S = FieldPath::Segment;
  const DecodeError with_path(
      FieldPath({S::of_key("course"), S::of_key("exercises"), S::of_index(0)}),
      {"missing field `checksum`", TextPosition{3, 14}});
  EXPECT_EQ(with_path.message(),
            "course.exercises[0]: missing field `checksum` at line 3 column 14");
  EXPECT_EQ(with_path.source(), nullptr);
  const DecodeError anonymous_only(FieldPath({S::anonymous()}),
                                   {"key must be a string", TextPosition{1, 2}});
  EXPECT_EQ(anonymous_only.message(), "key must be a string at line 1 column 2");
  const DecodeError no_position(
      FieldPath(), {"data did not match any variant of untagged enum X", std::nullopt});
  EXPECT_EQ(no_position.message(), "data did not match any variant of untagged enum X");
  EXPECT_EQ(no_position.debug(),
            "DecodeError { path: \".\", message: \"data did not match any variant of untagged enum "
            "X\", line: None, "
            "column: None }");
}

}  // namespace
}  // namespace velk
