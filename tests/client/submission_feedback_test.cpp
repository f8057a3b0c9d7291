/*
 * Tests decoding of feedback-question kinds, feedback questions and style-validation results from
 * buffered JSON, checking both accepted values and the exact message for refused ones. Each case
 * first turns JSON text into a buffered value with buffer_json and then decodes it with
 * decode_buffered. A kind has a structured form: "Text", a single-key map, or IntRange as a map or
 * a pair. It also has a lowercase text form that parse_feedback_kind_text handles. A kind that
 * fits neither form is refused with one fixed message. Table rows carry their input into the
 * failure output through SCOPED_TRACE or a streamed string.
 */
#include "client/submission_feedback.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "support/must.h"

namespace velk {

// A failed comparison shows the fields, not the record's bytes.
inline void PrintTo(const SubmissionFeedbackQuestion& q, std::ostream* os) {
  *os << "SubmissionFeedbackQuestion{id: " << q.id
      << ", question: " << ::testing::PrintToString(q.question) << ", kind: ";
  // Any kind that is not an IntRange prints as Text, and each branch also writes the closing brace
  // of the question.
  if (const auto* range = std::get_if<SubmissionFeedbackKind::IntRange>(&q.kind.value)) {
    *os << "IntRange{" << range->lower << ", " << range->upper << "}}";
  } else {
    *os << "Text}";
  }
}

namespace {

using client_test::kDecoded;
using Kind = SubmissionFeedbackKind;

// The nullopt rows below all expect this one message, whether the failure was a bad case, a bad
// payload or a wrong shape, so it never says which form failed.
constexpr std::string_view kNoKind =
    "data did not match any variant of untagged enum SubmissionFeedbackKindWrapper";

// Builds an IntRange with no order check, so range(9, 2) is a valid expectation for a lower bound
// above the upper.
Kind range(std::uint32_t lower, std::uint32_t upper) { return Kind{Kind::IntRange{lower, upper}}; }
const Kind kText{Kind::Text{}};

TEST(FeedbackKindTest, StructuredFormThenTextForm) {
  struct Case {
    std::string json;
    std::optional<Kind> kind;  // none: the untagged failure
  };
  // Variant names are case-sensitive ("TEXT" is refused). Text takes only null as its payload, and
  // an IntRange map ignores an unknown "step" key. A map naming two variants is refused, and a
  // negative bound is refused because the bounds are u32.
  const Case cases[] = {
      {R"("Text")", kText},
      {R"("text")", kText},
      {R"({"Text":null})", kText},
      {R"({"IntRange":{"lower":1,"upper":5}})", range(1, 5)},
      {R"({"IntRange":{"upper":5,"lower":1,"step":2}})", range(1, 5)},
      {R"({"IntRange":[1,5]})", range(1, 5)},
      {R"({"IntRange":{"lower":9,"upper":2}})", range(9, 2)},
      {R"("intrange[1..5]")", range(1, 5)},
      {R"("TEXT")", std::nullopt},
      {R"(" text")", std::nullopt},
      {R"("Text ")", std::nullopt},
      {R"({"Text":1})", std::nullopt},
      {R"({"Text":{}})", std::nullopt},
      {R"({"Text":null,"IntRange":[1,5]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"IntRange":[1,5,3]})", std::nullopt},
      {R"({"IntRange":[1]})", std::nullopt},
      {R"({"IntRange":null})", std::nullopt},
      {R"({"IntRange":{"lower":1}})", std::nullopt},
      {R"({"IntRange":{"lower":-1,"upper":5}})", std::nullopt},
      {R"("IntRange")", std::nullopt},
      {R"({"Range":[1,5]})", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
      {"[1,5]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Every row is valid JSON, so buffering must succeed and any refusal comes from the kind
    // decoder alone.
    auto value = buffer_json(c.json);
    ASSERT_TRUE(value);
    auto kind = decode_buffered<Kind>(*value);
    if (c.kind) {
      // If a row that should decode fails, the decoder's own message is shown.
      ASSERT_TRUE(kind) << kind.error().message();
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      // The message is compared as well as the failure, so a refusal through some other path with
      // a different message would fail the row.
      EXPECT_EQ(kind.error().message(), kNoKind);
    }
  }
}

// Calls the text parser directly. "text" must match the whole string ("texts" and "Text" fail),
// while an intrange[a..b] pattern may sit anywhere in the string.
TEST(FeedbackKindTest, TextFormTakesTheLeftmostRange) {
  struct Case {
    std::string text;
    std::optional<Kind> kind;
  };
  // Leading zeros are read as decimal, so 007 gives 7. 4294967295, the u32 maximum, is accepted
  // and one more is refused. Signs, spaces, a third dot or a missing bound or bracket all stop the
  // pattern from matching.
  const Case cases[] = {
      {"text", kText},
      {"intrange[1..5]", range(1, 5)},
      {"intrange[5..1]", range(5, 1)},
      {"intrange[007..10]", range(7, 10)},
      {"how much? intrange[0..10] please", range(0, 10)},
      {"intrange[1..2]intrange[3..4]", range(1, 2)},
      {"intrange[0..4294967295]", range(0, 4294967295U)},
      {"Text", std::nullopt},
      {"texts", std::nullopt},
      {"intrange[4294967296..5]", std::nullopt},
      {"intrange[-1..5]", std::nullopt},
      {"intrange[+1..5]", std::nullopt},
      {"intrange[1...5]", std::nullopt},
      {"intrange[1 ..5]", std::nullopt},
      {"intrange[ 1..5]", std::nullopt},
      {"intrange[1..5", std::nullopt},
      {"IntRange[1..5]", std::nullopt},
      {"intrange[1..]", std::nullopt},
      // Matched by the pattern, refused by the number parse.
      {"intrange[\u0661..\u0665]", std::nullopt},
      {"intrange[1..\u0665]", std::nullopt},
      // Only the leftmost match is tried.
      {"intrange[99999999999..1] intrange[1..2]", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing the whole optional catches both a wrong success and a wrong failure, and the
    // streamed text names the row.
    EXPECT_EQ(parse_feedback_kind_text(c.text), c.kind) << c.text;
  }
}

// A question decodes from a three-element array in the order id, question, kind, or from an object
// whose keys come in any order and whose unknown keys are ignored.
TEST(FeedbackQuestionTest, Rules) {
  auto array = decode_buffered<SubmissionFeedbackQuestion>(
      velk::testing::must(buffer_json(R"([3,"How hard?","intrange[1..5]"])")));
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(*array, (SubmissionFeedbackQuestion{3, "How hard?", range(1, 5)}));
  // Rows that expect kDecoded are inputs that must decode. A short array and a long array produce
  // two different length messages, and a bad kind passes kNoKind up unchanged.
  client_test::expect_buffered_errors<SubmissionFeedbackQuestion>({
      {R"([1,"q","text"])", std::string(kDecoded)},
      {R"({"kind":{"Text":null},"question":"q","id":1,"other":[{}]})", std::string(kDecoded)},
      {R"([1,"q"])",
       "invalid length 2, expected struct SubmissionFeedbackQuestion with 3 elements"},
      {R"([1,"q","text",4])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"id":1,"question":"q"})", "missing field `kind`"},
      {R"({"question":"q"})", "missing field `id`"},
      {R"({"id":1,"question":"q","question":"q","kind":"text"})", "duplicate field `question`"},
      {R"({"id":1,"question":"q","kind":"Texts"})", std::string(kNoKind)},
      {R"("q")", "invalid type: string \"q\", expected struct SubmissionFeedbackQuestion"},
  });
}

// The strategy accepts an uppercase name or a single-key map with a null value. The errors come as
// a map from path to a list of entries, and each entry can be an object or an array.
TEST(StyleValidationTest, Rules) {
  auto full = decode_buffered<VelkStyleValidationResult>(velk::testing::must(
      buffer_json(R"({"strategy":{"FAIL":null},"validation_errors":{)"
                  R"("src/a.py":[{"column":1,"line":2,"message":"m","source_name":"s"}],)"
                  R"("src/b.py":[],"src/a.py":[[3,4,"last","wins"]]}})")));
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->strategy, StyleValidationLevel::Fail);
  // "src/a.py" appears twice, and only the later list survives. Its entry is in array form, in the
  // order column, line, message, source_name.
  EXPECT_EQ(full->validation_errors,
            (std::unordered_map<std::string, std::vector<VelkStyleValidationError>>{
                {"src/a.py", {{3, 4, "last", "wins"}}}, {"src/b.py", {}}}));

  // Four spellings of WARN are tried. Leaving validation_errors out and giving it as null both
  // leave the optional empty.
  for (const char* text :
       {R"({"strategy":"WARN"})", R"({"strategy":"WARN","validation_errors":null})",
        R"(["WARN",null])", R"({"strategy":{"WARN":null}})"}) {
    auto r = decode_buffered<VelkStyleValidationResult>(velk::testing::must(buffer_json(text)));
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(r->strategy, StyleValidationLevel::Warn) << text;
    EXPECT_FALSE(r->validation_errors) << text;
  }
  auto empty = decode_buffered<VelkStyleValidationResult>(
      velk::testing::must(buffer_json(R"({"strategy":"DISABLED","validation_errors":{}})")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->strategy, StyleValidationLevel::Disabled);
  // An empty map is kept as a present but empty value, unlike a missing key or null.
  EXPECT_EQ(empty->validation_errors,
            (std::unordered_map<std::string, std::vector<VelkStyleValidationError>>{}));

  // Names are case-sensitive ("warn" is refused). A map strategy needs exactly one key with a null
  // value. validation_errors must be a map whose values are lists, and the array form needs
  // exactly two elements.
  client_test::expect_buffered_errors<VelkStyleValidationResult>({
      {R"({"strategy":"warn"})",
       "unknown variant `warn`, expected one of `FAIL`, `WARN`, `DISABLED`"},
      {R"({"strategy":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"strategy":{"WARN":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"strategy":{}})", "invalid value: map, expected map with a single key"},
      {R"({"strategy":{"WARN":null,"FAIL":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"validation_errors":{}})", "missing field `strategy`"},
      {R"({"strategy":"FAIL","validation_errors":[]})", "invalid type: sequence, expected a map"},
      {R"({"strategy":"FAIL","validation_errors":{"a.py":null}})",
       "invalid type: null, expected a sequence"},
      {R"(["FAIL"])",
       "invalid length 1, expected struct VelkStyleValidationResult with 2 elements"},
      {R"(["FAIL",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"("FAIL")", "invalid type: string \"FAIL\", expected struct VelkStyleValidationResult"},
  });
  // Line and column must fit u32, so -1 is refused, and an entry has four required fields whether
  // written as an object or as an array.
  client_test::expect_buffered_errors<VelkStyleValidationError>({
      {R"({"column":1,"line":2,"message":"m"})", "missing field `source_name`"},
      {R"({"column":1,"line":-1,"message":"m","source_name":"s"})",
       "invalid value: integer `-1`, expected u32"},
      {R"([1,2,"m"])",
       "invalid length 3, expected struct VelkStyleValidationError with 4 elements"},
      {"7", "invalid type: integer `7`, expected struct VelkStyleValidationError"},
  });
}

}  // namespace
}  // namespace velk
