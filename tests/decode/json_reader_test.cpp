/*
 * Tests the JSON reader through decode_json: exact syntax messages with their line, column and
 * field path, and strict checking of skipped values. It also covers the depth limit, string
 * escapes, how numbers are classified, and what happens to text after the value. Reading into
 * BufferedValue accepts any value, so only syntax can fail. Reading into Credentials makes every
 * unknown key a skipped value. JsonOptions switch on the end-of-input check and the array item
 * budget.
 */
#include "decode/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "decode/json.h"
#include "decode/test_records.h"

namespace velk {
namespace {

using testing::Credentials;

template <typename T>
std::string error_of(std::string_view text, JsonOptions options = {}) {
  auto r = decode_json<T>(text, options);
  return r ? std::string("<decoded>") : r.error().message();
}

// Wraps inner in depth brackets, e.g. nested(2, "{}") gives "[[{}]]".
std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct SyntaxCase {
  const char* text;
  const char* error;
};

// Every reader message with the position where the reader stood: after the
// bytes it consumed, or on the byte it was looking at (counted from 1).
TEST(JsonReaderTest, SyntaxFaultsAndPositions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "[0]: expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "a: expected `:` at line 1 column 6"},
      {R"({"a")", "a: EOF while parsing an object at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a)", "EOF while parsing a string at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\qb")", "invalid escape at line 1 column 4"},
      {R"("a\)", "EOF while parsing a string at line 1 column 3"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"[\n  1,\n  trux\n]", "[1]: expected ident at line 3 column 6"},
      {"[\n  1,\n  tru", "[1]: EOF while parsing a value at line 3 column 5"},
      {"{\n \"a\": [1,\n  2 3]}", "a: expected `,` or `]` at line 3 column 5"},
      {"{\"k\\\"\": x}", "k\": expected value at line 1 column 9"},
  };
  for (const auto& c : cases) {
    // BufferedValue takes any JSON value, so only syntax errors can occur.
    EXPECT_EQ(error_of<BufferedValue>(c.text), c.error) << c.text;
  }
}

// Skipped values (keys of no field) are checked just as strictly, with the
// path of their key, but their nesting is not limited.
TEST(JsonReaderTest, SkippedValuesAreWellFormed) {
  // Credentials has no field "x", so its value is skipped, yet still checked and reported under
  // path "x". Some messages differ from the read path. "[1, 2,]" reports "expected value" at the
  // ']' rather than "trailing comma". "1." followed by '}' is an invalid number, not EOF.
  const SyntaxCase cases[] = {
      {R"({"x": [1, 2,]})", "x: expected value at line 1 column 13"},
      {R"({"x": {"a":1,}})", "x: key must be a string at line 1 column 14"},
      {R"({"x": [1 2]})", "x: expected `,` or `]` at line 1 column 10"},
      {R"({"x": {"a" 1}})", "x: expected `:` at line 1 column 12"},
      {R"({"x": {"a":1 "b":2}})", "x: expected `,` or `}` at line 1 column 14"},
      {R"({"x": [)", "x: EOF while parsing a list at line 1 column 7"},
      {R"({"x": {"a")", "x: EOF while parsing an object at line 1 column 10"},
      {R"({"x": "\q"})", "x: invalid escape at line 1 column 9"},
      {"{\"x\": \"\xff\"}", "x: invalid unicode code point at line 1 column 9"},
      {R"({"x": 01})", "x: invalid number at line 1 column 8"},
      {R"({"x": 1.})", "x: invalid number at line 1 column 9"},
      {R"({"x": -})", "x: invalid number at line 1 column 8"},
      {R"({"x": 1e})", "x: invalid number at line 1 column 9"},
      {R"({"x": nul})", "x: expected ident at line 1 column 10"},
      {R"({"x": })", "x: expected value at line 1 column 7"},
      {R"({"x": [}])", "x: expected value at line 1 column 8"},
  };
  for (const auto& c : cases) {
    // Every input is otherwise a Credentials object, so each failure comes from the skipped value.
    EXPECT_EQ(error_of<Credentials>(c.text), c.error) << c.text;
  }
  // A skipped string's \u escape needs only its hex digits; huge numbers are fine.
  EXPECT_EQ(error_of<Credentials>(R"({"x":"\uDC00","y":1e999,"application_id":"a","secret":"s"})"),
            "<decoded>");
}

// With 127 arrays open, decoding succeeds. The 128th '[' at column 128 fails, and its path lists
// the 127 enclosing "[0]" segments.
TEST(JsonReaderTest, NestingBudget) {
  // 127 arrays may be open at once where values are read or buffered.
  EXPECT_EQ(error_of<BufferedValue>(nested(127)), "<decoded>");
  std::string path;
  // Each open array is at its element 0, so the path is "[0]" repeated 127 times.
  for (int i = 0; i < 127; ++i) path += "[0]";
  EXPECT_EQ(error_of<BufferedValue>(nested(128)),
            path + ": recursion limit exceeded at line 1 column 128");
  // Skipped values spend nothing, however deep.
  const std::string deep =
      R"({"x":)" + nested(5000, "{}") + R"(,"application_id":"a","secret":"s"})";
  // The skipped value nests 5000 arrays deep and is accepted. Then 100000 unclosed '[' after the 5
  // bytes of {"x": end at column 100005.
  EXPECT_EQ(error_of<Credentials>(deep), "<decoded>");
  // Skipping keeps its own stack: an unclosed deep value still fails cleanly.
  EXPECT_EQ(error_of<Credentials>(R"({"x":)" + std::string(100000, '[')),
            "x: EOF while parsing a list at line 1 column 100005");
}

TEST(JsonReaderTest, Strings) {
  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("")", ""},
      {R"("plain text that is longer than one word")", "plain text that is longer than one word"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {"\"h\xc3\xa9llo w\xc3\xb6rld, \xe2\x82\xac\xf0\x9f\x98\x80 and more\"",
       "h\xc3\xa9llo w\xc3\xb6rld, \xe2\x82\xac\xf0\x9f\x98\x80 and more"},
      {R"("x\u0000y")", std::string("x\0y", 3)},
      {"\"a\x7f\"", "a\x7f"},
  };
  for (const auto& c : cases) {
    auto r = decode_json<std::string>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.value) << c.text;
  }
}

// Integers from 0 to 2^64-1 become unsigned, and negatives down to INT64_MIN become negative.
// Anything past those bounds, or with a fraction or exponent (even 1e3), becomes float. Underflow
// such as 1e-400 becomes 0.0 rather than an error, unlike overflow such as 1e400.
TEST(JsonReaderTest, NumbersAreClassified) {
  using K = BufferedValue::Kind;
  struct Case {
    const char* text;
    BufferedValue value;
  } cases[] = {
      {"0", BufferedValue::of_unsigned(0)},
      {"18446744073709551615", BufferedValue::of_unsigned(18446744073709551615ULL)},
      {"18446744073709551616", BufferedValue::of_float(18446744073709551616.0)},
      {"-1", BufferedValue::of_negative(-1)},
      {"-9223372036854775808", BufferedValue::of_negative(INT64_MIN)},
      {"-9223372036854775809", BufferedValue::of_float(-9223372036854775809.0)},
      {"1.5", BufferedValue::of_float(1.5)},
      {"1e3", BufferedValue::of_float(1000.0)},
      {"2.5E-3", BufferedValue::of_float(0.0025)},
      {"1e-400", BufferedValue::of_float(0.0)},
      {"123456789012345678901234567890", BufferedValue::of_float(1.2345678901234568e29)},
      {"0.1", BufferedValue::of_float(0.1)},
  };
  for (const auto& c : cases) {
    auto r = buffer_json(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
  // -0 is a floating-point number, and keeps its sign.
  auto minus_zero = buffer_json("-0");
  ASSERT_TRUE(minus_zero);
  ASSERT_EQ(minus_zero->kind(), K::Float);
  EXPECT_TRUE(std::signbit(minus_zero->as_float()));
  auto tiny = buffer_json("-1e-400");
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(std::signbit(tiny->as_float()));
}

// By default reading stops after the first complete value, so any tail is ignored, even "]" or a
// second object.
TEST(JsonReaderTest, TextAfterTheValue) {
  const char* complete = R"({"application_id":"a","secret":"s"})";
  for (const char* tail : {"", " ", "garbage", " {\"second\": 1}", "]"}) {
    const std::string text = std::string(complete) + tail;
    EXPECT_EQ(error_of<Credentials>(text), "<decoded>") << text;
  }
  // The strict entry allows white space only.
  EXPECT_EQ(error_of<Credentials>(std::string(complete) + " \n", {.require_end = true}),
            "<decoded>");
  // The complete object is 35 bytes, so after one space the 'x' is at column 37.
  EXPECT_EQ(error_of<Credentials>(std::string(complete) + " x", {.require_end = true}),
            "trailing characters at line 1 column 37");
  // The second '[' is the fifth byte, hence column 5.
  EXPECT_EQ(error_of<std::vector<int32_t>>("[1] [2]", {.require_end = true}),
            "trailing characters at line 1 column 5");
}

// The item budget counts the elements of every array that is read, all
// arrays of the document together; the element past it is refused where it
// starts, before anything of it is read. Elements of skipped values cost
// nothing.
TEST(JsonReaderTest, ItemBudget) {
  using Lists = std::vector<std::vector<int32_t>>;
  // Three elements may be read in total across the document. In "[[1],[],[]]" the outer list's
  // third element is the fourth item and fails at its '[' on column 9. In "[[1,2,3]]" the 3 is the
  // fourth item (outer 1, then 1 and 2) and fails at column 7 with path "[0]".
  const JsonOptions three{.item_limit = 3};
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      // [1], 1 and []: three elements, two of them lists.
      {"[[1],[]]", "<decoded>"},
      {"[[],[],[]]", "<decoded>"},
      {"[[1],[],[]]", "more than 3 array elements at line 1 column 9"},
      {"[[1,2],[]]", "more than 3 array elements at line 1 column 8"},
      {"[[1,2,3]]", "[0]: more than 3 array elements at line 1 column 7"},
      {"[\n [1,\n  2, 3]]", "[0]: more than 3 array elements at line 3 column 6"},
  };
  for (const auto& c : cases) {
    // Lists is a vector of int vectors, so every array in these texts is read, not skipped.
    EXPECT_EQ(error_of<Lists>(c.text, three), c.error) << c.text;
  }
  // A buffered value counts its elements too, and the message may be given.
  EXPECT_EQ(error_of<BufferedValue>("[[1],[]]", three), "<decoded>");
  // With a limit of 2, the object is item 1 and 1 is item 2, so the 2 at column 10 fails. Its
  // message is replaced by the given text, under path "[0].a".
  EXPECT_EQ(
      error_of<BufferedValue>("[{\"a\":[1,2]}]", {.item_limit = 2, .too_many_items = "too many"}),
      "[0].a: too many at line 1 column 10");
  // Skipped lists spend nothing, however long.
  EXPECT_EQ(error_of<Credentials>(R"({"x":[1,2,3,[4,5]],"application_id":"a","secret":"s"})",
                                  {.item_limit = 0}),
            "<decoded>");
  // By default there is no limit.
  std::string many = "[0";
  // One hundred thousand elements: far past any small budget, yet accepted with default options.
  for (int i = 1; i < 100000; ++i) many += ",0";
  EXPECT_EQ(error_of<std::vector<int32_t>>(many + "]"), "<decoded>");
}

}  // namespace
}  // namespace velk
