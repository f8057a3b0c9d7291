/*
 * Tests decoding a record from a JSON tree that was buffered first, then read as T, instead of
 * being read straight from the text. Every case checks the exact error message, or "<decoded>" on
 * success. Each helper first calls buffer_json to build a tree and then calls decode_buffered<T>
 * on it. The tests show that messages from the tree carry neither a field path nor a line and
 * column. A few cases compare this with decode_json on the same text, where both are added.
 */
#include "decode/buffered_source.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/json.h"
#include "decode/test_records.h"

namespace velk {
namespace {

using namespace velk::testing;

// Buffers the JSON text, then reads the tree as a T.
template <typename T>
std::string buffered_error_of(std::string_view text) {
  auto tree = buffer_json(text);
  // A syntax failure gets its own prefix, so it can never match a decode message a case expects.
  if (!tree) return "buffering failed: " + tree.error().message();
  auto r = decode_buffered<T>(*tree);
  // Success becomes the fixed string "<decoded>", so passing and failing rows are checked by one
  // string comparison.
  return r ? std::string("<decoded>") : r.error().message();
}

// Reads straight from the text, so its messages gain a field path and a "line N column M" suffix
// that buffered reads do not have.
template <typename T>
std::string text_error_of(std::string_view text) {
  auto r = decode_json<T>(text);
  return r ? std::string("<decoded>") : r.error().message();
}

// One table row: the input JSON and the exact message expected, with "<decoded>" meaning success.
struct Case {
  std::string text;
  const char* error;
};

template <typename T>
void check_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Streaming the input into the assertion shows which row failed.
    EXPECT_EQ(buffered_error_of<T>(c.text), c.error) << c.text;
  }
}

// From a buffered value the record rules are the same, with neither
// positions nor paths, and an array with elements left over fails as such.
TEST(BufferedSourceTest, RecordRules) {
  // An unknown key such as "x" is ignored, and the five fields can also be given as an array in
  // declaration order. Too few elements names the struct, while too many reports "5 elements in
  // sequence". A null for a required string is a type error.
  check_all<Organization>({
      {R"({"name":"n","information":"i","slug":"s","logo_path":"l","pinned":false,"x":[{}]})",
       "<decoded>"},
      {R"(["n","i","s","l",true])", "<decoded>"},
      {R"(["n","i","s","l"])", "invalid length 4, expected struct Organization with 5 elements"},
      {R"(["n","i","s","l",true,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"name":"n","name":"n"})", "duplicate field `name`"},
      {R"({"information":"i"})", "missing field `name`"},
      {R"({"name":"n","information":"i","slug":"s","logo_path":null,"pinned":false})",
       "invalid type: null, expected a string"},
      {R"("org")", "invalid type: string \"org\", expected struct Organization"},
  });
  // The second element lacks "information", and the message carries no "[1]" index because paths
  // are dropped for buffered input.
  check_all<std::vector<Organization>>({
      {R"([{"name":"a","information":"b","slug":"c","logo_path":"d","pinned":true},{"name":"a"}])",
       "missing field `information`"},
      {"{}", "invalid type: map, expected a sequence"},
  });
  // The array form is checked per element: the inner ["a"] has 1 of Credentials' 2 elements.
  check_all<std::vector<Credentials>>({
      {R"([["a","s"],["a"]])", "invalid length 1, expected struct Credentials with 2 elements"},
  });
  // The same array read straight from the text fails where the text goes on.
  EXPECT_EQ(text_error_of<Organization>(R"(["n","i","s","l",true,1])"),
            "trailing characters at line 1 column 23");
}

// The id is read as u32. Both ends, 0 and 4294967295 (2^32-1), decode. One past the top and -1 are
// invalid values. Any floating-point literal is an invalid type, even an integral one like 2.0.
// Strings, null and arrays are also rejected.
TEST(BufferedSourceTest, FieldKinds) {
  struct IdCase {
    const char* value;
    const char* error;
  };
  const IdCase ids[] = {
      {"0", "<decoded>"},
      {"4294967295", "<decoded>"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"2.0", "invalid type: floating point `2.0`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {R"("5")", "invalid type: string \"5\", expected u32"},
      {"null", "invalid type: null, expected u32"},
      {"[]", "invalid type: sequence, expected u32"},
  };
  for (const auto& c : ids) {
    // Only the id varies; the other required fields are fixed, so each failure comes from id
    // alone.
    EXPECT_EQ(buffered_error_of<Exercise>(std::string(R"({"id":)") + c.value +
                                          R"(,"name":"n","checksum":"c"})"),
              c.error)
        << c.value;
  }
  // For TestCase, "message" and "exception" accept null but "successful" does not. "exception"
  // holds strings, so a map inside it is rejected. A repeated key is an error even when both
  // values are null.
  check_all<TestCase>({
      {R"({"name":"n","successful":true,"message":null,"exception":null})", "<decoded>"},
      {R"({"name":"n","successful":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","successful":true,"message":1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"name":"n","successful":true,"exception":["a",{}]})",
       "invalid type: map, expected a string"},
      {R"({"name":"n","successful":true,"message":null,"message":null})",
       "duplicate field `message`"},
  });
}

// A unit variant may be written as a bare string or as a map with exactly one key whose value is
// null. A map with zero or two keys fails. Variant names are case-sensitive, and the
// unknown-variant message lists every name.
TEST(BufferedSourceTest, UnitEnumerations) {
  struct EnumCase {
    const char* value;
    const char* error;
    // Only checked when decoding succeeds; the failing rows leave it value-initialised.
    SubmissionStatus status;
  };
  const EnumCase cases[] = {
      {R"("ok")", "<decoded>", SubmissionStatus::Ok},
      {R"({"hidden":null})", "<decoded>", SubmissionStatus::Hidden},
      {R"({"ok":1})", "invalid type: integer `1`, expected unit", {}},
      {R"({"ok":{}})", "invalid type: map, expected unit", {}},
      {R"({})", "invalid value: map, expected map with a single key", {}},
      {R"({"ok":null,"fail":null})", "invalid value: map, expected map with a single key", {}},
      {R"("OK")",
       "unknown variant `OK`, expected one of `processing`, `fail`, `ok`, `error`, `hidden`",
       {}},
      {"2", "invalid type: integer `2`, expected string or map", {}},
      {"null", "invalid type: null, expected string or map", {}},
      {"[]", "invalid type: sequence, expected string or map", {}},
  };
  for (const auto& c : cases) {
    // Wraps each status in an otherwise valid SubmissionProcessing object.
    const std::string text =
        std::string(R"({"status":)") + c.value + R"(,"sandbox_status":"created"})";
    auto tree = buffer_json(text);
    // Every row is well-formed JSON, so only the decode step may fail.
    ASSERT_TRUE(tree);
    auto r = decode_buffered<SubmissionProcessing>(*tree);
    EXPECT_EQ(r ? std::string("<decoded>") : r.error().message(), c.error) << c.value;
    if (r) {
      EXPECT_EQ(r->status, c.status) << c.value;
    }
  }
  // StyleResult strategies are uppercase names, so "warn" is unknown while "WARN" and
  // {"WARN":null} decode.
  check_all<StyleResult>({
      {R"({"strategy":"WARN"})", "<decoded>"},
      {R"({"strategy":{"WARN":null}})", "<decoded>"},
      {R"({"strategy":"warn"})",
       "unknown variant `warn`, expected one of `FAIL`, `WARN`, `DISABLED`"},
      {R"({"strategy":1})", "invalid type: integer `1`, expected string or map"},
  });
}

// FeedbackKind has the unit variant Text and the struct variant IntRange. IntRange takes a map,
// where an extra "step" key is ignored, or a 2-element array. Three elements fails as "in
// sequence"; one element fails naming the struct variant. A bare "IntRange" counts as a unit
// variant, which a struct variant refuses.
TEST(BufferedSourceTest, StructVariants) {
  struct KindCase {
    const char* value;
    const char* error;
  };
  const KindCase cases[] = {
      {R"("Text")", "<decoded>"},
      {R"({"Text":null})", "<decoded>"},
      {R"({"Text":1})", "invalid type: integer `1`, expected unit"},
      {R"({"Text":{}})", "invalid type: map, expected unit"},
      {R"({"IntRange":{"lower":1,"upper":5,"step":2}})", "<decoded>"},
      {R"({"IntRange":[1,5]})", "<decoded>"},
      {R"({"IntRange":[1,5,7]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"IntRange":[1]})",
       "invalid length 1, expected struct variant SubmissionFeedbackKindDerived::IntRange with 2 "
       "elements"},
      {R"({"IntRange":{"lower":1}})", "missing field `upper`"},
      {R"({"IntRange":{}})", "missing field `lower`"},
      {R"({"IntRange":null})", "invalid type: null, expected struct variant"},
      {R"({"IntRange":"1..5"})", "invalid type: string \"1..5\", expected struct variant"},
      {R"("IntRange")", "invalid type: unit variant, expected struct variant"},
      {R"("text")", "unknown variant `text`, expected `Text` or `IntRange`"},
      {R"({"Text":null,"IntRange":null})", "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buffered_error_of<FeedbackKind>(c.value), c.error) << c.value;
  }
  // [7,3] decodes with lower 7 and upper 3, so no ordering between the bounds is enforced.
  auto tree = buffer_json(R"({"IntRange":[7,3]})");
  ASSERT_TRUE(tree);
  auto range = decode_buffered<FeedbackKind>(*tree);
  ASSERT_TRUE(range);
  // Text decodes to std::monostate and IntRange to the IntRange alternative.
  EXPECT_EQ(range->value, (std::variant<std::monostate, IntRange>{IntRange{7, 3}}));
}

// Untagged alternatives read the same buffered value in turn; their own
// failures never show.
TEST(BufferedSourceTest, UntaggedAlternatives) {
  // The untagged wrapper also accepts lowercase "text" and a string holding "intrange[a..b]"
  // anywhere inside it, e.g. "a intrange[0..10] b" gives {0,10}. Input that no alternative takes
  // yields only the generic mismatch message.
  struct WrapperCase {
    const char* kind;
    const char* error;
    std::variant<std::monostate, IntRange> value;
  };
  const char* mismatch =
      "data did not match any variant of untagged enum SubmissionFeedbackKindWrapper";
  const WrapperCase cases[] = {
      {R"("Text")", "<decoded>", std::monostate{}},
      {R"("text")", "<decoded>", std::monostate{}},
      {R"({"Text":null})", "<decoded>", std::monostate{}},
      {R"("intrange[1..5]")", "<decoded>", IntRange{1, 5}},
      {R"("a intrange[0..10] b")", "<decoded>", IntRange{0, 10}},
      {R"({"IntRange":[2,4]})", "<decoded>", IntRange{2, 4}},
      {R"("TEXT")", mismatch, {}},
      {R"({"Text":1})", mismatch, {}},
      {R"({"IntRange":[1,2,3]})", mismatch, {}},
      {"5", mismatch, {}},
  };
  for (const auto& c : cases) {
    // Builds {"id":1,"question":"q","kind":<kind>} so only the kind varies.
    const std::string text = std::string(R"({"id":1,"question":"q","kind":)") + c.kind + "}";
    auto tree = buffer_json(text);
    ASSERT_TRUE(tree);
    auto r = decode_buffered<FeedbackQuestion>(*tree);
    EXPECT_EQ(r ? std::string("<decoded>") : r.error().message(), c.error) << c.kind;
    if (r) {
      // The outer kind is the wrapper; its inner kind holds the decoded variant.
      EXPECT_EQ(r->kind.kind.value, c.value) << c.kind;
    }
    // Read straight from the text, a failing untagged field gets a path and
    // the position of the end of its record.
    if (!r) {
      // The column equals text.size(), which is the closing brace. The untagged failure is
      // reported there, at the end of the record, with the path "kind".
      EXPECT_EQ(
          text_error_of<FeedbackQuestion>(text),
          std::string("kind: ") + mismatch + " at line 1 column " + std::to_string(text.size()))
          << c.kind;
    }
  }
}

// validation_errors maps a file name to a list of entries; "A.java" appears twice in the text.
TEST(BufferedSourceTest, Maps) {
  auto tree = buffer_json(
      R"({"strategy":"FAIL","validation_errors":{"A.java":[{"column":1,"line":2,"message":"m","source_name":"s"}],)"
      R"("B.java":[],"A.java":[]}})");
  ASSERT_TRUE(tree);
  auto r = decode_buffered<StyleResult>(*tree);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->validation_errors.has_value());
  // A key given twice keeps its last value.
  EXPECT_EQ(r->validation_errors->size(), 2u);
  // The later empty list replaced the first entry, which had one item.
  EXPECT_TRUE(r->validation_errors->at("A.java").empty());
  // The array form ["FAIL",null] decodes with a null map, while a map given as an array, or a null
  // list inside it, is rejected. The length message uses the name the record's decoder declares.
  check_all<StyleResult>({
      {R"({"strategy":"FAIL","validation_errors":{}})", "<decoded>"},
      {R"(["FAIL",null])", "<decoded>"},
      {R"(["FAIL"])",
       "invalid length 1, expected struct VelkStyleValidationResult with 2 elements"},
      {R"({"strategy":"FAIL","validation_errors":[]})", "invalid type: sequence, expected a map"},
      {R"({"strategy":"FAIL","validation_errors":{"a":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"strategy":"FAIL","validation_errors":{"a":[{"column":1,"line":-1,"message":"m","source_name":"s"}]}})",
       "invalid value: integer `-1`, expected u32"},
  });
}

// RawHolder keeps its "raw" field as a whole buffered value, duplicates included.
TEST(BufferedSourceTest, BufferedValuesCopyWhole) {
  auto tree = buffer_json(R"({"name":"n","raw":[{"k":1},{"k":1}]})");
  ASSERT_TRUE(tree);
  auto r = decode_buffered<RawHolder>(*tree);
  ASSERT_TRUE(r);
  // as_object() keeps key/value pairs in input order, so index 1 is "raw", after "name".
  EXPECT_EQ(r->raw, tree->as_object()[1].second);
  // find returns a pointer into the tree's own pair storage, or nullptr for an absent key.
  EXPECT_EQ(tree->find("raw"), &tree->as_object()[1].second);
  EXPECT_EQ(tree->find("nope"), nullptr);
}

}  // namespace
}  // namespace velk
