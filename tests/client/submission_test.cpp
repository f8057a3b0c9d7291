/*
 * Tests decoding lists of Submission records from raw JSON text, in both object form and
 * 24-element array form, with date fields parsed as RFC 3339 times. The first test decodes both
 * forms of one sample together and checks every field, then shows that seven fields may be left
 * out or be null. The second test checks error messages, which give the element path, the field
 * and the column where decoding stopped. That column is computed from the length of the test text.
 */
#include "client/submission.h"

#include <gtest/gtest.h>

#include "sample_records.h"
#include "support/must.h"

namespace velk {
namespace {

using client_test::at_column;
using client_test::JsonFields;
using client_test::kDecoded;

DateTime at(std::string_view text) { return velk::testing::must(DateTime::parse(text)); }

TEST(SubmissionTest, BothFormsWithTheirDates) {
  const JsonFields s = client_test::sample_submission();
  // One array holds both forms of the sample. The trailing " x" after the closing bracket does not
  // make the decode fail.
  auto list = decode_json<std::vector<Submission>>(
      client_test::in_array(s.object() + "," + s.array()) + " x");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2U);
  for (const Submission& r : *list) {
    EXPECT_EQ(r.id, 500U);
    EXPECT_EQ(r.pretest_error, "none");
    EXPECT_EQ(r.created_at, at("2024-01-15T08:00:00Z"));
    // created_at equals the expected UTC instant yet keeps an offset of 7200 seconds, so DateTime
    // equality compares instants while the offset is kept as well.
    EXPECT_EQ(r.created_at.offset_seconds(), 7200);
    EXPECT_EQ(r.exercise_name, "part01-01_hello");
    EXPECT_EQ(r.course_id, 101U);
    EXPECT_TRUE(r.processed);
    EXPECT_FALSE(r.all_tests_passed);
    EXPECT_EQ(r.points, "1.1 1.2");
    EXPECT_EQ(r.processing_tried_at, at("2024-01-15T10:00:01Z"));
    EXPECT_EQ(r.processing_began_at, at("2024-01-15T10:00:02Z"));
    EXPECT_EQ(r.processing_completed_at, at("2024-01-15T10:00:03Z"));
    EXPECT_EQ(r.times_sent_to_sandbox, 1U);
    EXPECT_EQ(r.processing_attempts_started_at, at("2024-01-15T10:00:00Z"));
    EXPECT_EQ(r.params_json, R"({"a":1})");
    EXPECT_TRUE(r.requests_review);
    EXPECT_EQ(r.message_for_reviewer, "please");
    EXPECT_TRUE(r.paste_available);
    EXPECT_EQ(r.message_for_paste, "help");
    EXPECT_EQ(r.paste_key, "k3y");
  }

  // The seven optional fields, left out or null.
  const std::vector<std::string_view> optional = {"pretest_error",
                                                  "points",
                                                  "processing_tried_at",
                                                  "processing_began_at",
                                                  "processing_completed_at",
                                                  "params_json",
                                                  "paste_key"};
  // Each optional key is set to null, and the three texts below cover keys left out, nulls in
  // object form and nulls in array form.
  JsonFields nulls = s;
  for (auto key : optional) nulls = nulls.with(std::string(key), "null");
  for (const std::string& text : {s.without(optional).object(), nulls.object(), nulls.array()}) {
    auto r = decode_json<Submission>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_FALSE(r->pretest_error || r->points || r->processing_tried_at ||
                 r->processing_began_at || r->processing_completed_at || r->params_json ||
                 r->paste_key)
        << text;
  }
}

TEST(SubmissionTest, FieldRules) {
  const JsonFields s = client_test::sample_submission();
  // Moves the key to the end of the object so that its value sits just before the closing "}]" of
  // the wrapping array.
  const auto last = [&s](const std::string& key, const std::string& raw) {
    return client_test::in_array(s.without({key}).plus(key, raw).object());
  };
  // The field under test ends two before the reply's end.
  const auto value_error = [&](const std::string& key, const std::string& raw,
                               const std::string& message) {
    const std::string text = last(key, raw);
    // The column is text.size() - 2, which is the last character of the value: for "-1" it points
    // at the "1" just before "}]".
    return client_test::DecodeCase{text,
                                   "[0]." + key + ": " + message + at_column(text.size() - 2)};
  };
  constexpr std::string_view kDate = "an RFC 3339 formatted date and time string";
  const std::string no_created = client_test::in_array(s.without({"created_at"}).object());
  const std::string short_array = client_test::in_array(s.array_dropping_last(1));
  // "+24:00!" reports trailing input while "+24:00" alone reports out of range, so leftover
  // characters are caught before the offset range. A missing field is reported at the element's
  // closing brace, size - 1, and so is a short array.
  client_test::expect_json_errors<std::vector<Submission>>({
      {"[]", std::string(kDecoded)},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {last("id", "4294967295"), std::string(kDecoded)},
      value_error("id", "4294967296", "invalid value: integer `4294967296`, expected u32"),
      value_error("id", "-1", "invalid value: integer `-1`, expected u32"),
      value_error("created_at", "1705305600",
                  "invalid type: integer `1705305600`, expected " + std::string(kDate)),
      value_error("created_at", "null", "invalid type: null, expected " + std::string(kDate)),
      value_error("created_at", R"("2024-02-30T00:00:00Z")", "input is out of range"),
      value_error("created_at", R"("2024-01-15")", "premature end of input"),
      value_error("processing_attempts_started_at", R"("2024-01-15T10:00:00Z!")", "trailing input"),
      value_error("processing_attempts_started_at", R"("2024-01-15T10:00:00+24:00!")",
                  "trailing input"),
      value_error("created_at", R"("2024-01-15T10:00:00+24:00")", "input is out of range"),
      value_error("processing_tried_at", R"("")", "premature end of input"),
      value_error("processing_began_at", R"("2024-01-15 at ten")",
                  "input contains invalid characters"),
      // A sequence is refused at its opening bracket.
      {last("points", R"(["1.1"])"), "[0].points: invalid type: sequence, expected a string" +
                                         at_column(last("points", R"(["1.1"])").size() - 9)},
      value_error("message_for_paste", "null", "invalid type: null, expected a string"),
      value_error("message_for_reviewer", "null", "invalid type: null, expected a string"),
      {no_created, "[0]: missing field `created_at`" + at_column(no_created.size() - 1)},
      {short_array, "[0]: invalid length 23, expected struct Submission with 24 elements" +
                        at_column(short_array.size() - 1)},
      {R"([5])", "[0]: invalid type: integer `5`, expected struct Submission at line 1 column 2"},
  });
}

}  // namespace
}  // namespace velk
