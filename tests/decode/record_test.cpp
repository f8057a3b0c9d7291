/*
 * Checks JSON decoding into the record types from test_records, both the values produced and the
 * exact error text. An error is an optional path to the failing value (keys, `[index]` steps, dots
 * between levels), a message, and a line and column. The column counts characters consumed up to
 * and including the one where reading stopped. error_of reduces each decode to one comparable
 * string, and check_all runs a table of texts through it for one target type. The tests cover
 * keyed objects, positional arrays, number ranges, optionals, lists and maps, enums, flattened
 * members and untagged alternatives.
 */
#include "decode/record.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/json.h"
#include "decode/test_records.h"

namespace velk {
namespace {

using namespace velk::testing;

// Folds success and failure into one string so a table can expect either. Success becomes
// "<decoded>", so such a case passes only when decode_json returns a value. The options are
// forwarded, and the default is a plain JsonOptions{}.
template <typename T>
std::string error_of(std::string_view text, JsonOptions options = {}) {
  auto r = decode_json<T>(text, options);
  return r ? std::string("<decoded>") : r.error().message();
}

// One table row: input text and the expected error_of result.
struct Case {
  std::string text;
  std::string error;  // full message, or "<decoded>"
};

// Every row uses default options. The text is streamed into the failure output so a failing row
// names its input.
template <typename T>
void check_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<T>(c.text), c.error) << c.text;
  }
}

TEST(RecordObjectTest, FieldsByKey) {
  // "id" and "extra" are not in Organization's description, so they are skipped together with
  // their nested values; keys may come in any order.
  auto r = decode_json<Organization>(
      R"({"pinned": true, "logo_path": "l", "id": 7, "slug": "s", "extra": {"a": [1, {"b": null}]},)"
      R"( "information": "i", "name": "n"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->information, "i");
  EXPECT_EQ(r->slug, "s");
  EXPECT_EQ(r->logo_path, "l");
  EXPECT_TRUE(r->pinned);

  // Worked column: in {"application_id":"x"} the closing brace is character 22, and trailing
  // spaces do not move it. A duplicate is reported at the end of the second key after whitespace:
  // in the third duplicate case the key ends at 22 and two spaces follow, giving 24.
  check_all<Credentials>({
      // Keys are compared after their escapes are resolved, and exactly.
      {R"({"app\u006cication_id":"a","secret":"s"})", "<decoded>"},
      {R"({"application_id":"a","Secret":"s"})", "missing field `secret` at line 1 column 35"},
      // A record's own failures carry no path of its own and lie after its end.
      {R"({"application_id":"x"})", "missing field `secret` at line 1 column 22"},
      {R"({"application_id":"x"}   )", "missing field `secret` at line 1 column 22"},
      {R"({"secret":"s","secret":"t"})", "duplicate field `secret` at line 1 column 22"},
      {R"({"secret":"s","secret":"s"})", "duplicate field `secret` at line 1 column 22"},
      {R"({"secret":"s","secret"  :"s"})", "duplicate field `secret` at line 1 column 24"},
      // A duplicate is seen before its value is read, even in a cut text.
      {R"({"secret":"s","secret")", "duplicate field `secret` at line 1 column 22"},
      {R"("creds")",
       "invalid type: string \"creds\", expected struct Credentials at line 1 column 7"},
      {"42", "invalid type: integer `42`, expected struct Credentials at line 1 column 2"},
      {"null", "invalid type: null, expected struct Credentials at line 1 column 4"},
  });
  // Column 46 is the closing brace, where the missing field is first known.
  check_all<Organization>({
      {R"({"information":"i","slug":"s","logo_path":"l"})",
       "missing field `name` at line 1 column 46"},
  });
  // A null for an optional still counts as having seen the key, so a second "message" is a
  // duplicate. Column 54 is the second key's closing quote.
  check_all<TestCase>({
      {R"({"name":"n","successful":true,"message":null,"message":"m"})",
       "duplicate field `message` at line 1 column 54"},
  });
}

// ErrorResponse denies unknown keys (see its description). The message lists every declared name
// in description order and points at the end of the unknown key, column 21 here. The array form
// needs all four positions, even though the object form accepts a missing "errors" and
// "obsolete_client".
TEST(RecordObjectTest, UnknownKeysRefusedWhenAsked) {
  check_all<ErrorResponse>({
      {R"({"status":"s","error":null})", "<decoded>"},
      {R"({"status":"s","extra":1})",
       "unknown field `extra`, expected one of `status`, `error`, `errors`, `obsolete_client` at "
       "line 1 column 21"},
      {R"(["s","e",null])",
       "invalid length 3, expected struct ErrorResponse with 4 elements at line 1 column 14"},
  });
  // Trailing text fails only under require_end. Column 16 is the x itself, past the brace and one
  // space.
  EXPECT_EQ(error_of<ErrorResponse>(R"({"status":"s"} x)", {.require_end = true}),
            "trailing characters at line 1 column 16");
}

TEST(RecordArrayTest, FieldsByPosition) {
  // Values fill Course's fields in description order, and null fills the optional description at
  // index 3.
  const std::string course9 = R"([1,"n","t",null,"d","u","r","c",["s"]])";
  auto r = decode_json<Course>(course9);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->id, 1u);
  EXPECT_FALSE(r->description.has_value());
  EXPECT_EQ(r->spyware_urls, std::vector<std::string>{"s"});
  auto object = decode_json<Course>(
      R"({"id":1,"name":"n","title":"t","details_url":"d","unlock_url":"u","reviews_url":"r",)"
      R"("comet_url":"c","spyware_urls":["s"]})");
  ASSERT_TRUE(object);
  // The object leaves description out entirely, and that gives the same record as the null in the
  // array.
  EXPECT_EQ(*r, *object);

  // In array form the path is the zero-based index, not the field name. Scalars are reported at
  // their last character: the 5 at column 8. A sequence is reported before its opening bracket:
  // column 27 is the comma before ["s"]. course9 is 38 characters, so a surplus element or a stray
  // bracket lands at column 39.
  check_all<Course>({
      {R"([1,"n","t",null,"d","u","r","c"])",
       "invalid length 8, expected struct Course with 9 elements at line 1 column 32"},
      // Without the description every later value moves up one place.
      {R"([1,"n","t","d","u","r","c",["s"]])",
       "[7]: invalid type: sequence, expected a string at line 1 column 27"},
      {R"([1,"n","t",null,"d","u","r","c",["s"],5])", "trailing characters at line 1 column 39"},
      {R"([1,"n","t",null,"d","u","r","c",["s"],])", "trailing comma at line 1 column 39"},
      {R"([1,"n","t",null,"d","u","r","c",["s"])", "EOF while parsing a list at line 1 column 37"},
      {R"([1,"n",5])", "[2]: invalid type: integer `5`, expected a string at line 1 column 8"},
  });
  // The expected count is spelled in the singular for one element.
  check_all<CourseDetailsWrapper>({
      {"[]",
       "invalid length 0, expected struct CourseDetailsWrapper with 1 element at line 1 column 2"},
  });
  // A field with a default may be left out at the end.
  auto four = decode_json<PythonTestResult>(R"(["t", false, [], "m"])");
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(four->name, "t");
  EXPECT_FALSE(four->passed);
  EXPECT_EQ(four->message, "m");
  EXPECT_TRUE(four->backtrace.empty());
  // The length message still says 5 although 4 is accepted. or_default covers only absence: an
  // explicit null for backtrace is still a type error.
  check_all<PythonTestResult>({
      {R"(["t", false, [], "m", ["b"]])", "<decoded>"},
      {R"(["t", false, [], "m", [], []])", "trailing characters at line 1 column 27"},
      {R"(["t", false, []])",
       "invalid length 3, expected struct PythonTestResult with 5 elements at line 1 column 16"},
      {R"({"name":"t","passed":true,"points":[],"message":"m","backtrace":null})",
       "backtrace: invalid type: null, expected a sequence at line 1 column 68"},
  });
}

// id is a u32. Only integer literals within 0..4294967295 decode. Any fraction or exponent makes
// the value floating point, even 2.0, 1e3 and -0.
TEST(RecordFieldTest, UnsignedIntegers) {
  struct IdCase {
    const char* value;
    const char* error;
  };
  const IdCase cases[] = {
      {"0", "<decoded>"},
      {"4294967295", "<decoded>"},
      {"4294967296", "id: invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {"-1", "id: invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {"1.5", "id: invalid type: floating point `1.5`, expected u32 at line 1 column 9"},
      {"1e3", "id: invalid type: floating point `1000.0`, expected u32 at line 1 column 9"},
      {"-0", "id: invalid type: floating point `-0.0`, expected u32 at line 1 column 8"},
      {"2.0", "id: invalid type: floating point `2.0`, expected u32 at line 1 column 9"},
      {R"("5")", "id: invalid type: string \"5\", expected u32 at line 1 column 9"},
      {"null", "id: invalid type: null, expected u32 at line 1 column 10"},
      {"true", "id: invalid type: boolean `true`, expected u32 at line 1 column 10"},
      {"[5]", "id: invalid type: sequence, expected u32 at line 1 column 6"},
      {"{}", "id: invalid type: map, expected u32 at line 1 column 6"},
      {"05", "id: invalid number at line 1 column 8"},
  };
  for (const auto& c : cases) {
    // The prefix {"id": is 6 characters, so a value starts at column 7. Scalar errors point at the
    // value's last character, e.g. 4294967296 ends at 16. Sequences and maps are reported at
    // column 6, before their opening bracket. "05" fails at its second digit, column 8.
    const std::string text = std::string(R"({"id":)") + c.value + R"(,"name":"n","checksum":"c"})";
    EXPECT_EQ(error_of<Exercise>(text), c.error) << c.value;
  }
  // The top u32 value round-trips, and a null memory_limit decodes as absent, just as leaving it
  // out does above.
  auto max =
      decode_json<Exercise>(R"({"id":4294967295,"name":"n","checksum":"c","memory_limit":null})");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->id, 4294967295u);
  EXPECT_FALSE(max->memory_limit.has_value());
}

TEST(RecordFieldTest, OtherNumbers) {
  // Boundary values: u64 max, i64 min, and an integer -1 accepted for the f64 ratio.
  auto t = decode_json<Token>(
      R"({"access_token":"a","expires_in":18446744073709551615,"offset":-9223372036854775808,"ratio":-1})");
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->expires_in, 18446744073709551615ULL);
  EXPECT_EQ(t->offset, INT64_MIN);
  EXPECT_EQ(t->ratio, -1.0);
  // A literal above u64 max is read as floating point, so it is reported as an invalid type.
  // 9223372036854775808 still fits u64, so for the i64 field it is an invalid value instead.
  check_all<Token>({
      {R"({"access_token":"a","expires_in":-1})",
       "expires_in: invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"({"access_token":"a","expires_in":18446744073709551616})",
       "expires_in: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 "
       "column 53"},
      {R"({"access_token":"a","offset":9223372036854775808})",
       "offset: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 48"},
      {R"({"access_token":"a","ratio":"x"})",
       "ratio: invalid type: string \"x\", expected f64 at line 1 column 31"},
  });
  // i32 accepts exactly -2147483648..2147483647. Values just outside are invalid values, and 12.0
  // is rejected as floating point.
  check_all<StackFrame>({
      {R"({"declaringClass":"a.B","lineNumber":-2147483648})", "<decoded>"},
      {R"({"declaringClass":"a.B","lineNumber":3000000000})",
       "lineNumber: invalid value: integer `3000000000`, expected i32 at line 1 column 47"},
      {R"({"declaringClass":"a.B","lineNumber":-2147483649})",
       "lineNumber: invalid value: integer `-2147483649`, expected i32 at line 1 column 48"},
      {R"({"declaringClass":"a.B","lineNumber":12.0})",
       "lineNumber: invalid type: floating point `12.0`, expected i32 at line 1 column 41"},
  });
}

TEST(RecordFieldTest, StringsBooleansOptionals) {
  // Strings and booleans take no coercion from other JSON types. An optional accepts null but not
  // a wrong type. "nil" fails at column 42, the i that no longer matches null. List element errors
  // add the index to the path: exception[1] is the 5 at column 48.
  check_all<TestCase>({
      {R"({"name":"n","successful":false})", "<decoded>"},
      {R"({"name":null,"successful":false})",
       "name: invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"n","successful":"true"})",
       "successful: invalid type: string \"true\", expected a boolean at line 1 column 31"},
      {R"({"name":"n","successful":1})",
       "successful: invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {R"({"name":"n","successful":null})",
       "successful: invalid type: null, expected a boolean at line 1 column 29"},
      {R"({"name":"n","successful":true,"message":5})",
       "message: invalid type: integer `5`, expected a string at line 1 column 41"},
      {R"({"name":"n","successful":true,"message":nil})",
       "message: expected ident at line 1 column 42"},
      {R"({"name":"n","successful":true,"exception":["a",5]})",
       "exception[1]: invalid type: integer `5`, expected a string at line 1 column 48"},
      {R"({"name":"n","successful":true,"exception":"a"})",
       "exception: invalid type: string \"a\", expected a sequence at line 1 column 45"},
  });
  // An explicit null and an absent key both leave the optional empty.
  auto absent = decode_json<TestCase>(R"({"name":"n","successful":true,"message":null})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->message.has_value());
  EXPECT_FALSE(absent->exception.has_value());
  // Empty strings and empty lists are present values, unlike null or absence.
  auto empty =
      decode_json<TestCase>(R"({"name":"","successful":true,"message":"","exception":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->message, "");
  EXPECT_EQ(empty->exception, std::vector<std::string>{});
}

TEST(RecordFieldTest, ListsAndMaps) {
  auto list = decode_json<std::vector<Organization>>("[]");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // A type error on a top-level container is reported at column 0, before its first character.
  // Element failures carry their index, here [1] for the second organization.
  check_all<std::vector<Organization>>({
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"name":"a","information":"b","slug":"c","logo_path":"d","pinned":true},)"
       R"({"name":"a","information":"b","logo_path":"d","pinned":false}])",
       "[1]: missing field `slug` at line 1 column 134"},
      {R"(["org"])",
       "[0]: invalid type: string \"org\", expected struct Organization at line 1 column 6"},
  });
  // In a map a repeated key keeps its last value, so "a" ends up as {2, 3}.
  auto map = decode_json<std::map<std::string, std::vector<std::uint32_t>>>(
      R"({"a":[1],"b":[],"a":[2,3]})");
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, std::vector<std::uint32_t>>{{"a", {2, 3}}, {"b", {}}}));
  // A map key is used verbatim as the path step, space included. Column 15 is the last character
  // of -1.
  check_all<std::map<std::string, std::uint32_t>>({
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"a":1,"b c":-1})", "b c: invalid value: integer `-1`, expected u32 at line 1 column 15"},
  });
}

TEST(RecordFieldTest, RawValuesKept) {
  // BufferedValue keeps the object as written, duplicate "a" keys and their order included. Unlike
  // a map, the later key does not replace the earlier one.
  auto r = decode_json<RawHolder>(R"({"raw":{"a":[1,-2,"x",null,1.5],"a":true},"name":"n"})");
  ASSERT_TRUE(r) << r.error().message();
  using BV = BufferedValue;
  // Numbers are kept by kind: unsigned, negative and floating point are told apart.
  EXPECT_EQ(r->raw,
            BV::of_object({{"a", BV::of_array({BV::of_unsigned(1), BV::of_negative(-2),
                                               BV::of_string("x"), BV::null(), BV::of_float(1.5)})},
                           {"a", BV::of_bool(true)}}));
}

TEST(RecordEnumTest, VariantsFromText) {
  // A variant is either its name as a string or a one-key map to null. Names match exactly, so
  // "OK" fails. The unknown-variant message lists the names in description order.
  check_all<SubmissionProcessing>({
      {R"({"status":"ok","sandbox_status":"created"})", "<decoded>"},
      {R"({"status":{"ok":null},"sandbox_status":{"created":null}})", "<decoded>"},
      {R"({"status":"OK","sandbox_status":"created"})",
       "status: unknown variant `OK`, expected one of `processing`, `fail`, `ok`, `error`, "
       "`hidden` at line 1 column 14"},
      {R"({"status":{"ok":1},"sandbox_status":"created"})",
       "status.ok: invalid type: integer `1`, expected unit at line 1 column 17"},
      {R"({"status":{"ok":null,"fail":null}})", "status: expected value at line 1 column 20"},
      {R"({"status":{}})", "status: expected value at line 1 column 12"},
      {R"({"status":{5:null}})",
       "status: invalid type: integer `5`, expected variant identifier at line 1 column 12"},
      {R"({"status":5})", "status: expected value at line 1 column 11"},
      {R"({"status":"ok"})", "missing field `sandbox_status` at line 1 column 15"},
  });
  // Key order is free, and snake_case names map onto their enumerators.
  auto r = decode_json<SubmissionProcessing>(
      R"({"sandbox_status":"processing_on_sandbox","status":"hidden"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, SubmissionStatus::Hidden);
  EXPECT_EQ(r->sandbox_status, SandboxState::ProcessingOnSandbox);
}

TEST(RecordEnumTest, StructVariantFromText) {
  auto range = decode_json<FeedbackKind>(R"({"IntRange":{"lower":1,"upper":5}})");
  ASSERT_TRUE(range) << range.error().message();
  EXPECT_EQ(range->value, (std::variant<std::monostate, IntRange>{IntRange{1, 5}}));
  // "Text" is a unit variant given as a string. IntRange takes a map or a two-element array, and
  // its type and length errors use the text set by IntRange's expecting. A bare "IntRange" string
  // fails with no position. An unknown key lists both names joined by "or".
  check_all<FeedbackKind>({
      {R"("Text")", "<decoded>"},
      {R"({"IntRange":[1,5]})", "<decoded>"},
      {R"("IntRange")", "invalid type: unit variant, expected struct variant"},
      {R"({"IntRange":[1]})",
       "IntRange: invalid length 1, expected struct variant "
       "SubmissionFeedbackKindDerived::IntRange with 2 elements "
       "at line 1 column 15"},
      {R"({"IntRange":{"lower":1}})", "IntRange: missing field `upper` at line 1 column 23"},
      {R"({"IntRange":1})",
       "IntRange: invalid type: integer `1`, expected struct variant "
       "SubmissionFeedbackKindDerived::IntRange at line 1 "
       "column 13"},
      {R"({"Other":1})",
       "unknown variant `Other`, expected `Text` or `IntRange` at line 1 column 8"},
  });
}

TEST(RecordFlattenTest, CourseFieldsInTheInnerObject) {
  // Course's keys sit directly in the inner object beside unlockables and exercises, with no key
  // of their own.
  const std::string course_keys =
      R"("id":1,"name":"n","title":"t","description":null,"details_url":"d","unlock_url":"u",)"
      R"("reviews_url":"r","comet_url":"c","spyware_urls":["s"])";
  auto in_order = decode_json<CourseDetailsWrapper>(R"({"course":{)" + course_keys +
                                                    R"(,"unlockables":["x"],"exercises":[]}})");
  ASSERT_TRUE(in_order) << in_order.error().message();
  EXPECT_EQ(in_order->course.course.name, "n");
  EXPECT_EQ(in_order->course.unlockables, std::vector<std::string>{"x"});
  // Any key order decodes, and an unknown key with a nested value is ignored inside a flattened
  // record too.
  auto mixed = decode_json<CourseDetailsWrapper>(
      R"({"course":{"exercises":[],"spyware_urls":["s"],"unknown":{"deep":[1,2]},"name":"n","unlockables":["x"],)"
      R"("title":"t","details_url":"d","unlock_url":"u","reviews_url":"r","comet_url":"c","id":1}})");
  ASSERT_TRUE(mixed) << mixed.error().message();
  EXPECT_EQ(mixed->course, in_order->course);
  // The wrapper also takes its one field as a one-element array.
  auto as_array = decode_json<CourseDetailsWrapper>(R"([{)" + course_keys +
                                                    R"(,"unlockables":[],"exercises":[]}])");
  ASSERT_TRUE(as_array) << as_array.error().message();

  const std::string prefix = R"({"course":{)";
  const std::string tail = R"(,"unlockables":[],"exercises":[]}})";
  // The course is assembled after the inner object has been read: its
  // failures carry the inner record's path and lie at that object's end.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {prefix + course_keys + R"(,"name":"m")" + tail, "duplicate field `name`"},
           {prefix + course_keys + R"(,"description":"again")" + tail,
            "duplicate field `description`"},
           // Its own fields are checked first.
           {prefix + course_keys + R"(,"name":"m","unlockables":[]}})",
            "missing field `exercises`"},
       }) {
    // Each text ends in "}}", so text.size() - 1 is the column of the inner closing brace, where
    // the course is assembled.
    EXPECT_EQ(error_of<CourseDetailsWrapper>(text),
              "course: " + message + " at line 1 column " + std::to_string(text.size() - 1));
  }
  // Course's failures lose their own key: a bad id reads "course:", not "course.id:". Duplicates
  // of the inner record's own fields are still caught at once, even in cut text, and errors inside
  // its own fields keep full paths such as course.exercises[0].
  check_all<CourseDetailsWrapper>({
      {prefix + R"("name":"n","unlockables":[],"exercises":[]}})",
       "course: missing field `id` at line 1 column 54"},
      {prefix + R"("id":"5","name":"n","unlockables":[],"exercises":[]}})",
       "course: invalid type: string \"5\", expected u32 at line 1 column 63"},
      {prefix + R"("id":-1,"name":"n","unlockables":[],"exercises":[]}})",
       "course: invalid value: integer `-1`, expected u32 at line 1 column 62"},
      {prefix + R"("spyware_urls":null,"unlockables":[],"exercises":[]}})",
       "course: invalid type: null, expected a sequence at line 1 column 63"},
      {R"({"course":{"unlockables":[],"unlockables")",
       "course: duplicate field `unlockables` at line 1 column 41"},
      {R"({"course":{"name":"n","unlockables":[],"exercises":[{"id":1,"name":"e"}]}})",
       "course.exercises[0]: missing field `checksum` at line 1 column 71"},
      {R"({"course":[]})",
       "course: invalid type: sequence, expected struct CourseDetailsInner at line 1 column 10"},
      {R"({"course":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}",
       "course.x" +
           [] {
             std::string p;
             for (int i = 0; i < 125; ++i) p += "[0]";
             return p;
           }() +
           ": recursion limit exceeded at line 1 column 141"},
      {R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"course":{)" + course_keys +
           tail,
       "<decoded>"},
      {R"({})", "missing field `course` at line 1 column 2"},
  });
}

TEST(RecordFlattenTest, RemainingKeysIntoAMap) {
  // projects-dir is an alias of projects_dir. Keys no field claims go into the flattened map, and
  // the later "b" replaces the earlier one.
  auto r = decode_json<Settings>(R"({"b":1,"projects-dir":"/p","a":{"x":[]},"b":"last"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->projects_dir, "/p");
  using BV = BufferedValue;
  EXPECT_EQ(r->settings, (std::map<std::string, BV>{{"a", BV::of_object({{"x", BV::of_array({})}})},
                                                    {"b", BV::of_string("last")}}));
  // Both names of one field count as a duplicate, reported under the primary name at the end of
  // the second key, column 35. A type error uses the key as written. The record is named
  // VelkConfig in errors, from its description.
  check_all<Settings>({
      {R"({"projects_dir":"/p"})", "<decoded>"},
      {R"({"projects_dir":"/p","projects-dir":"/q"})",
       "duplicate field `projects_dir` at line 1 column 35"},
      {R"({"a":1})", "missing field `projects_dir` at line 1 column 7"},
      {R"({"projects-dir":5})",
       "projects-dir: invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"(["/p"])", "invalid type: sequence, expected struct VelkConfig at line 1 column 0"},
  });
}

TEST(RecordUntaggedTest, AlternativesFromText) {
  // The first alternative, SubmissionProcessing, matches, so index 0 is used; its unknown "login"
  // key is ignored.
  auto processing =
      decode_json<StatusReply>(R"({"status":"ok","sandbox_status":"created","login":"x"})");
  ASSERT_TRUE(processing) << processing.error().message();
  EXPECT_EQ(processing->value.index(), 0u);
  // This text fails SubmissionProcessing and matches the second alternative.
  auto finished = decode_json<StatusReply>(
      R"({"api_version":8,"user_id":1,"login":"l","status":"fail","points":["p"],)"
      R"("test_cases":[{"name":"t","successful":false}],"validations":{"strategy":"WARN","validation_errors":null}})");
  ASSERT_TRUE(finished) << finished.error().message();
  ASSERT_EQ(finished->value.index(), 1u);
  const auto& f = std::get<SubmissionFinished>(finished->value);
  EXPECT_EQ(f.status, SubmissionStatus::Fail);
  EXPECT_EQ(f.validations->strategy, StyleLevel::Warn);

  // Only mismatches of content are folded into the one summary message. A malformed text still
  // fails with its path and position.
  check_all<StatusReply>({
      // Neither alternative: one message, no path, no position.
      {R"({"status":"ok"})",
       "data did not match any variant of untagged enum SubmissionProcessingStatus"},
      {R"({"api_version":8,"user_id":1,"login":"l","status":"ok","points":[5]})",
       "data did not match any variant of untagged enum SubmissionProcessingStatus"},
      // A syntax fault is reported as such.
      {R"({"status":"ok","x":[1 2]})", "x: expected `,` or `]` at line 1 column 23"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
  // Buffering spends the nesting budget.
  EXPECT_EQ(error_of<StatusReply>(R"({"status":"ok","sandbox_status":"created","x":)" +
                                  std::string(130, '[')),
            [] {
              std::string p = "x";
              for (int i = 0; i < 126; ++i) p += "[0]";
              return p + ": recursion limit exceeded at line 1 column 173";
            }());
}

}  // namespace
}  // namespace velk
