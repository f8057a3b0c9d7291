/*
 * Tests the YAML reader behind decode_yaml<T> and YamlDocument::parse. Scalars resolve by their
 * form when the target leaves the kind open (BufferedValue), while typed targets accept only their
 * own plain forms, and strings take any scalar's text as written. Errors read `path: reason at
 * line L column C`; the path is absent at the root, and byte-level faults give a byte offset
 * instead. Further tests cover records, lists and maps, enumerations and untagged alternatives,
 * empty and multiple documents, a nesting limit of 128, aliases (including aliases used as keys),
 * and a node budget on alias expansion that leaves skipped aliases unread.
 */
#include "decode/yaml_source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "decode/test_records.h"

namespace velk {
namespace {

using testing::Credentials;
using testing::FeedbackQuestion;
using testing::IntRange;
using testing::Settings;
using testing::SubmissionStatus;
using testing::Token;

using B = BufferedValue;

// Success collapses to "<decoded>", so each case compares one string.
template <typename T>
std::string error_of(std::string_view text) {
  auto r = decode_yaml<T>(text);
  return r ? std::string("<decoded>") : r.error().message();
}

struct ScalarCase {
  const char* text;
  BufferedValue value;
};

// What each plain and quoted form becomes when its kind is not dictated by
// the target (buffering, untagged alternatives).
TEST(YamlSourceTest, ScalarResolution) {
  // Null and the booleans match only the all-lower, capitalized and all-upper spellings, and yes
  // and off stay strings. Integers take an optional sign and a lower-case 0x, 0o or 0b prefix, and
  // -0 becomes unsigned 0. Leading zeros, underscores and upper-case prefixes leave the value as
  // text. A value beyond a double's range becomes infinity.
  const ScalarCase cases[] = {
      {"", B::null()},
      {"~", B::null()},
      {"null", B::null()},
      {"Null", B::null()},
      {"NULL", B::null()},
      {"nULL", B::of_string("nULL")},
      {"true", B::of_bool(true)},
      {"True", B::of_bool(true)},
      {"TRUE", B::of_bool(true)},
      {"false", B::of_bool(false)},
      {"False", B::of_bool(false)},
      {"FALSE", B::of_bool(false)},
      {"tRUE", B::of_string("tRUE")},
      {"yes", B::of_string("yes")},
      {"off", B::of_string("off")},
      {"0", B::of_unsigned(0)},
      {"+0", B::of_unsigned(0)},
      {"-0", B::of_unsigned(0)},
      {"42", B::of_unsigned(42)},
      {"+42", B::of_unsigned(42)},
      {"-42", B::of_negative(-42)},
      {"0x1F", B::of_unsigned(31)},
      {"0xff", B::of_unsigned(255)},
      {"+0x10", B::of_unsigned(16)},
      {"-0x10", B::of_negative(-16)},
      {"0o17", B::of_unsigned(15)},
      {"0b101", B::of_unsigned(5)},
      {"18446744073709551615", B::of_unsigned(18446744073709551615u)},
      {"-9223372036854775808", B::of_negative(INT64_MIN)},
      {"0x", B::of_string("0x")},
      {"0xg", B::of_string("0xg")},
      {"0X10", B::of_string("0X10")},
      {"0o8", B::of_string("0o8")},
      {"0x-1", B::of_string("0x-1")},
      {"007", B::of_string("007")},
      {"-01", B::of_string("-01")},
      {"1_000", B::of_string("1_000")},
      {"++1", B::of_string("++1")},
      {"1.5", B::of_float(1.5)},
      {"3.10", B::of_float(3.1)},
      {"1.", B::of_float(1)},
      {".5", B::of_float(0.5)},
      {"-2.5e3", B::of_float(-2500)},
      {"1e3", B::of_float(1000)},
      {"1e", B::of_string("1e")},
      {".", B::of_string(".")},
      {"1e400", B::of_float(HUGE_VAL)},
      {".inf", B::of_float(HUGE_VAL)},
      {"-.Inf", B::of_float(-HUGE_VAL)},
      {"'5'", B::of_string("5")},
      {"\"true\"", B::of_string("true")},
      {"''", B::of_string("")},
      {"\"~\"", B::of_string("~")},
      {"!!str 5", B::of_string("5")},
      {"! true", B::of_string("true")},
      {"!!int 5", B::of_unsigned(5)},
      {"|\n  5\n", B::of_string("5\n")},
      {">-\n  a\n  b\n", B::of_string("a b")},
      {"a b", B::of_string("a b")},
      {"\"a\\0b\"", B::of_string(std::string("a\0b", 3))},
  };
  for (const auto& c : cases) {
    // Quoting, !!str or a bare ! tag forces a string, and !!int forces an integer. Block scalars
    // follow their chomping: | keeps the final newline, while >- folds the lines and drops it.
    auto r = decode_yaml<BufferedValue>(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.value) << c.text;
  }
  // NaN is checked on its own because it never compares equal, so it cannot sit in the table.
  auto nan = decode_yaml<BufferedValue>(".NaN");
  ASSERT_TRUE(nan && nan->kind() == B::Kind::Float);
  EXPECT_TRUE(std::isnan(nan->as_float()));
}

// A typed target takes what it needs: strings take any scalar's text as
// written, the other kinds only their own plain forms.
TEST(YamlSourceTest, TypedScalars) {
  // Each element keeps its source text: 3.10 is not shortened to 3.1, and ~ stays "~" rather than
  // becoming null.
  EXPECT_EQ(*decode_yaml<std::vector<std::string>>("[3.10, 007, true, ~, '', 0x10, -0]"),
            (std::vector<std::string>{"3.10", "007", "true", "~", "", "0x10", "-0"}));
  EXPECT_EQ(*decode_yaml<std::uint32_t>("0b11"), 3u);
  EXPECT_EQ(*decode_yaml<std::int64_t>("-0x10"), -16);
  EXPECT_EQ(*decode_yaml<double>("7"), 7.0);
  // A quoted '~' is a string, while a plain Null and an empty document are null for an optional.
  EXPECT_EQ(*decode_yaml<std::optional<std::string>>("'~'"), std::optional<std::string>("~"));
  EXPECT_EQ(*decode_yaml<std::optional<std::string>>("Null"), std::nullopt);
  EXPECT_EQ(*decode_yaml<std::optional<std::string>>(""), std::nullopt);

  // The type check comes before the range check. 0x1ffffffffffffffff overflows 64 bits, yet a bool
  // target reports invalid type. The BufferedValue target accepts any kind, so it reports the
  // range instead, with the path a[1] and the column of the number, 8.
  const struct {
    std::string error;
    std::string expected;
  } cases[] = {
      {error_of<bool>("yes"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 1"},
      {error_of<bool>("'true'"),
       "invalid type: string \"true\", expected a boolean at line 1 column 1"},
      {error_of<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {error_of<bool>("~"), "invalid type: null, expected a boolean at line 1 column 1"},
      {error_of<std::uint32_t>("'5'"),
       "invalid type: string \"5\", expected u32 at line 1 column 1"},
      {error_of<std::uint32_t>("1.5"),
       "invalid type: floating point `1.5`, expected u32 at line 1 column 1"},
      {error_of<std::uint32_t>("4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
      {error_of<std::uint32_t>("-1"),
       "invalid value: integer `-1`, expected u32 at line 1 column 1"},
      {error_of<std::uint64_t>("18446744073709551616"),
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1"},
      {error_of<std::int64_t>("-9223372036854775809"),
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 1"},
      {error_of<bool>("0x1ffffffffffffffff"),
       "invalid type: integer `0x1ffffffffffffffff`, expected a boolean at line 1 column 1"},
      {error_of<BufferedValue>("a: [1, 99999999999999999999]"),
       "a[1]: invalid value: integer `99999999999999999999`, expected a 64-bit integer at line 1 "
       "column 8"},
      {error_of<std::string>("[a]"),
       "invalid type: sequence, expected a string at line 1 column 1"},
      {error_of<std::string>("{a: 1}"), "invalid type: map, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
  // Text is never lost: the same big number is fine as a string.
  EXPECT_EQ(*decode_yaml<std::string>("99999999999999999999"), "99999999999999999999");
}

// Records come from mappings only; an empty plain value is an empty mapping
// or sequence, any other scalar is refused.
TEST(YamlSourceTest, RecordsListsAndMaps) {
  // 0x10 reads as 16 into the optional u64, and the integer 2 into the double ratio.
  auto token = decode_yaml<Token>("access_token: abc\nexpires_in: 0x10\noffset: -3\nratio: 2\n");
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(token->access_token, "abc");
  EXPECT_EQ(token->expires_in, 16u);
  EXPECT_EQ(token->offset, -3);
  EXPECT_EQ(token->ratio, 2.0);

  // Quoted keys match fields just as plain keys do.
  auto quoted_keys = decode_yaml<Credentials>("\"application_id\": a\n'secret': b\n");
  ASSERT_TRUE(quoted_keys);
  EXPECT_EQ(quoted_keys->secret, "b");

  // An empty document is an empty sequence or an empty map here, not null.
  EXPECT_EQ(*decode_yaml<std::vector<std::uint32_t>>(""), std::vector<std::uint32_t>{});
  EXPECT_EQ((*decode_yaml<std::map<std::string, int>>("")).size(), 0u);
  // Map keys take any scalar's text, so 1, true and ~ become the strings "1", "true" and "~".
  auto map = decode_yaml<std::map<std::string, std::int32_t>>("1: 1\ntrue: 2\n~: 3\n'q': 4\n");
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, std::int32_t>{{"1", 1}, {"true", 2}, {"~", 3}, {"q", 4}}));

  auto settings = decode_yaml<Settings>("projects_dir: /p\nother: [1, {x: y}]\n");
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->projects_dir, "/p");
  EXPECT_EQ(settings->settings.at("other"),
            B::of_array({B::of_unsigned(1), B::of_object({{"x", B::of_string("y")}})}));

  const struct {
    std::string error;
    std::string expected;
  } cases[] = {
      {error_of<Credentials>("[a, b]"),
       "invalid type: sequence, expected struct Credentials at line 1 column 1"},
      {error_of<Credentials>("~"),
       "invalid type: null, expected struct Credentials at line 1 column 1"},
      {error_of<Credentials>("''"),
       "invalid type: string \"\", expected struct Credentials at line 1 column 1"},
      {error_of<Credentials>(""), "missing field `application_id` at line 1 column 1"},
      {error_of<Credentials>("x: 1\napplication_id: a\n"),
       "missing field `secret` at line 1 column 1"},
      {error_of<Credentials>("secret: a\n  # c\nsecret: b\n"),
       "duplicate field `secret` at line 3 column 1"},
      {error_of<Credentials>("? [a]\n: 1\n"),
       "invalid type: sequence, expected field identifier at line 1 column 3"},
      {error_of<std::map<std::string, int>>("{a: 1, {b: 2}: 3}"),
       "invalid type: map, expected a string at line 1 column 8"},
      {error_of<BufferedValue>("x: {[a]: 1}"),
       "x.?: invalid type: sequence, expected a string at line 1 column 5"},
      {error_of<std::vector<std::uint32_t>>("~"),
       "invalid type: null, expected a sequence at line 1 column 1"},
      {error_of<std::vector<std::uint32_t>>("{a: 1}"),
       "invalid type: map, expected a sequence at line 1 column 1"},
      {error_of<std::map<std::string, int>>("[1]"),
       "invalid type: sequence, expected a map at line 1 column 1"},
      {error_of<std::vector<Token>>("- access_token: a\n- access_token: b\n  expires_in: x\n"),
       "[1].expires_in: invalid type: string \"x\", expected u64 at line 3 column 15"},
      {error_of<std::map<std::string, std::vector<std::string>>>("a:\n  - x\n  - [y]\n"),
       "a[1]: invalid type: sequence, expected a string at line 3 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(YamlSourceTest, EnumerationsAndUntaggedAlternatives) {
  // An enumeration takes its lower-case variant name as plain or quoted text, or as a one-key map
  // whose value is null.
  EXPECT_EQ(*decode_yaml<SubmissionStatus>("ok"), SubmissionStatus::Ok);
  EXPECT_EQ(*decode_yaml<SubmissionStatus>("'fail'"), SubmissionStatus::Fail);
  EXPECT_EQ(*decode_yaml<SubmissionStatus>("{hidden: ~}"), SubmissionStatus::Hidden);

  // The structured IntRange map and the text form both produce the same IntRange value.
  auto structured = decode_yaml<FeedbackQuestion>(
      "id: 1\nquestion: q\nkind:\n  IntRange: {lower: 1, upper: 5}\n");
  ASSERT_TRUE(structured) << structured.error().message();
  EXPECT_EQ(structured->kind.kind.value, (std::variant<std::monostate, IntRange>(IntRange{1, 5})));
  auto text = decode_yaml<FeedbackQuestion>("id: 1\nquestion: q\nkind: intrange[2..3]\n");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(text->kind.kind.value, (std::variant<std::monostate, IntRange>(IntRange{2, 3})));

  // A map variant must hold exactly one key with a null value, and a bad value gets the variant
  // name as its path. A sequence fits neither a string nor a map. An untagged value that matches
  // no alternative reports one failure for the whole, at column 7, where kind's value starts.
  const struct {
    std::string error;
    std::string expected;
  } cases[] = {
      {error_of<SubmissionStatus>("nope"),
       "unknown variant `nope`, expected one of `processing`, `fail`, `ok`, `error`, `hidden` at "
       "line 1 column 1"},
      {error_of<SubmissionStatus>("{ok: 1}"),
       "ok: invalid type: integer `1`, expected unit at line 1 column 6"},
      {error_of<SubmissionStatus>("{ok: ~, fail: ~}"),
       "invalid value: map, expected map with a single key at line 1 column 1"},
      {error_of<SubmissionStatus>("[ok]"),
       "invalid type: sequence, expected string or map at line 1 column 1"},
      {error_of<FeedbackQuestion>("id: 1\nquestion: q\nkind: [1]\n"),
       "kind: data did not match any variant of untagged enum SubmissionFeedbackKindWrapper at "
       "line "
       "3 column 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(YamlSourceTest, DocumentsAndSyntax) {
  // Comments, blank lines, a bare --- and an explicit end marker all give an empty document, which
  // an optional target reads as nullopt.
  for (const char* empty : {"", "# only a comment\n", "\n\n", "---\n", "--- # c\n...\n"}) {
    auto r = decode_yaml<std::optional<Token>>(empty);
    ASSERT_TRUE(r) << empty;
    EXPECT_FALSE(r->has_value()) << empty;
  }
  // A directive before --- and the ... end marker are accepted around a single document, as is a
  // leading byte-order mark.
  EXPECT_EQ(*decode_yaml<std::uint32_t>("%YAML 1.1\n--- 5\n...\n"), 5u);
  EXPECT_EQ(*decode_yaml<std::string>("\xEF\xBB\xBFtext"), "text");

  // A second document is refused even after a plain scalar. Syntax errors use the parser's own
  // wording with no path. Bad bytes report a byte offset instead of a line: offset 3 is the byte
  // after `a: `.
  const struct {
    std::string error;
    std::string expected;
  } cases[] = {
      {error_of<BufferedValue>("a: 1\n---\nb: 2\n"),
       "deserializing from YAML containing more than one document is not supported"},
      {error_of<BufferedValue>("a\n---\n"),
       "deserializing from YAML containing more than one document is not supported"},
      {error_of<BufferedValue>("a: [1, 2\n"),
       "did not find expected ',' or ']' (while parsing a flow sequence at line 1 column 4) at "
       "line 2 column 1"},
      {error_of<BufferedValue>("a: b: c\n"),
       "mapping values are not allowed in this context at line 1 column 5"},
      {error_of<BufferedValue>("a:\n\tb: 1\n"),
       "found character that cannot start any token (while scanning for the next token at line 2 "
       "column 1) at line 2 column 1"},
      {error_of<BufferedValue>("'abc\n"),
       "found unexpected end of stream (while scanning a quoted scalar at line 1 column 1) at line "
       "2 column 1"},
      {error_of<BufferedValue>("a: \xff\n"), "invalid leading UTF-8 octet (value 0xff at byte 3)"},
      {error_of<BufferedValue>("a: \x01\n"),
       "control characters are not allowed (value 0x1 at byte 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

// Builds depth opening brackets followed by as many closing ones; nested(2) is "[[]]", one
// sequence level per bracket.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// 128 levels of sequences and mappings are fine, the 129th is not, also when
// the levels come together through aliases.
TEST(YamlSourceTest, NestingLimit) {
  // The error column is that of the first bracket past the limit: 129 alone, or 3 + 128 = 131
  // after `a: `, because the top mapping counts as a level too.
  EXPECT_TRUE(decode_yaml<BufferedValue>(nested(128)));
  EXPECT_EQ(error_of<BufferedValue>(nested(129)), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(error_of<BufferedValue>("a: " + nested(128)),
            "recursion limit exceeded at line 1 column 131");
  // Skipped values count too: the limit belongs to the document.
  EXPECT_EQ(error_of<Credentials>("application_id: a\nsecret: b\nx: " + nested(128)),
            "recursion limit exceeded at line 3 column 131");

  const std::string deep =
      "a: &a " + nested(100) + "\nb: " + std::string(30, '[') + "*a" + std::string(30, ']') + "\n";
  ASSERT_TRUE(YamlDocument::parse(deep));
  using Tree = std::map<std::string, BufferedValue>;
  // 60 anchored levels, 3 around the alias and the mapping make 64, well within the limit.
  EXPECT_TRUE(decode_yaml<Tree>("a: &a " + nested(60) + "\nb: [[[*a]]]\n"));
  std::string path = "b";
  for (int i = 0; i < 127; ++i) path += "[0]";
  EXPECT_EQ(error_of<BufferedValue>(deep),
            path + ": recursion limit exceeded at line 1 column 104");
  // Skipped, the alias is not followed.
  EXPECT_TRUE(decode_yaml<Credentials>(deep + "application_id: a\nsecret: b\n"));
}

TEST(YamlSourceTest, Aliases) {
  // An alias copies the anchored node wherever it is used, including an anchor set on a single
  // element of a sequence.
  auto r = decode_yaml<std::map<std::string, std::vector<std::string>>>(
      "a: &list [x, &s y]\nb: *list\nc: [*s, *s]\n");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->at("b"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r->at("c"), (std::vector<std::string>{"y", "y"}));

  // An alias may stand as a key; here *k yields the text secret and so fills that field.
  auto key = decode_yaml<Credentials>("x: &k secret\napplication_id: a\n*k : b\n");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->secret, "b");

  // A later anchor of the same name wins from where it stands.
  EXPECT_EQ(*decode_yaml<std::vector<std::string>>("[&a x, *a, &a y, *a]"),
            (std::vector<std::string>{"x", "x", "y", "y"}));

  EXPECT_EQ(error_of<BufferedValue>("a: *b\n"), "undefined alias `b` at line 1 column 4");
  // An alias inside its own anchored node is refused and reported at the alias, column 11.
  EXPECT_EQ(error_of<BufferedValue>("a: &a [1, *a]\n"),
            "alias `a` refers to a node that contains it at line 1 column 11");
  EXPECT_EQ(error_of<BufferedValue>("a: &a {k: *a}\n"),
            "alias `a` refers to a node that contains it at line 1 column 11");
}

// Nine levels of ten aliases stand for a billion nodes: reading them fails
// at once, skipping them costs nothing.
TEST(YamlSourceTest, AliasExpansionBudget) {
  // l0 lists ten scalars and each later li lists ten aliases of the one before, so the node count
  // grows tenfold per level.
  std::string laughs = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i <= 9; ++i) {
    fmt::format_to(std::back_inserter(laughs), "l{0}: &l{0} [*l{1}", i, i - 1);
    for (int k = 1; k < 10; ++k) fmt::format_to(std::back_inserter(laughs), ", *l{}", i - 1);
    laughs += "]\n";
  }
  // The timer spans both the failing read and the skipped read, so expanding the aliases in either
  // would show up as slowness as well as in the result.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of<BufferedValue>(laughs + "top: *l9\n"),
            "l4[7]: aliases expand to more than 100123 nodes at line 5 column 45");
  // Credentials skips the l keys, so their aliases are never followed and decoding succeeds.
  auto skipped = decode_yaml<Credentials>(laughs + "application_id: a\nsecret: b\n");
  EXPECT_TRUE(skipped) << skipped.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // Within the budget an alias may be followed many times.
  std::string many = "a: &a [1, 2, 3]\nb: [*a";
  for (int i = 1; i < 1000; ++i) many += ", *a";
  many += "]\n";
  auto full = decode_yaml<std::map<std::string, BufferedValue>>(many);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->at("b").as_array().size(), 1000u);
}

}  // namespace
}  // namespace velk
