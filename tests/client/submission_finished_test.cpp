/*
 * Tests decoding of the finished-submission record from buffered JSON built with the
 * sample_records helpers. read() decodes one text and turns a decode failure into a test failure
 * plus a default record, so the later expectations still run. The first test checks every field of
 * the full sample in both object and array form, then which fields stay empty when only the
 * required keys are present. The second test checks refused inputs and their exact messages for
 * the record and for its TestCase entries.
 */
#include "client/submission_finished.h"

#include <gtest/gtest.h>

#include "sample_records.h"
#include "support/must.h"

namespace velk {
namespace {

using client_test::JsonFields;
using client_test::kDecoded;

SubmissionFinished read(const std::string& text) {
  auto r = decode_buffered<SubmissionFinished>(velk::testing::must(buffer_json(text)));
  // A failed decode is reported here with its input, and the function still returns so that field
  // checks can add their own failures.
  if (!r) ADD_FAILURE() << text << ": " << r.error().message();
  return r.value_or(SubmissionFinished{});
}

TEST(SubmissionFinishedTest, AllFieldsAndTheRequiredOnes) {
  const SubmissionFinished full = read(client_test::sample_finished().object());
  EXPECT_EQ(full.api_version, 8U);
  EXPECT_EQ(full.all_tests_passed, true);
  EXPECT_EQ(full.login, "student");
  EXPECT_EQ(full.course, "python-intro");
  EXPECT_EQ(full.status, SubmissionStatus::Ok);
  EXPECT_EQ(full.points, std::vector<std::string>{"1.1"});
  EXPECT_EQ(full.valgrind, "");
  EXPECT_EQ(full.solution_url, "https://h/solution");
  EXPECT_EQ(full.submitted_at, "2024-01-15T10:00:00Z");
  EXPECT_EQ(full.processing_time, 12U);
  EXPECT_EQ(full.paste_url, "https://h/paste/k");
  EXPECT_EQ(full.message_for_paste, "help");
  EXPECT_EQ(full.test_cases,
            (std::vector<TestCase>{{"t", true, std::nullopt, std::nullopt, std::nullopt}}));
  ASSERT_TRUE(full.feedback_questions);
  EXPECT_EQ(*full.feedback_questions,
            (std::vector<SubmissionFeedbackQuestion>{
                {1, "q", SubmissionFeedbackKind{SubmissionFeedbackKind::Text{}}}}));
  EXPECT_EQ(full.feedback_answer_url, "https://h/feedback");
  EXPECT_EQ(full.error, "e");
  ASSERT_TRUE(full.validations);
  EXPECT_EQ(full.validations->strategy, StyleValidationLevel::Warn);
  // The array form of the same sample must give an equal record, which ties its element order to
  // the object's keys.
  EXPECT_EQ(read(client_test::sample_finished().array()), full);

  // The twelve required keys alone; a key of no field is passed over.
  const SubmissionFinished bare =
      read(client_test::sample_finished_required().plus("sandbox_status", "[1,{}]").object());
  // The base here holds only the required keys, plus "sandbox_status", whose array value would not
  // fit any field.
  EXPECT_EQ(bare.status, SubmissionStatus::Ok);
  // All eleven optional fields are checked in one expression, so a failure does not say which
  // field was set.
  EXPECT_FALSE(bare.all_tests_passed || bare.valgrind || bare.solution_url ||
               bare.processing_time || bare.paste_url || bare.message_for_paste ||
               bare.test_cases || bare.feedback_questions || bare.feedback_answer_url ||
               bare.error || bare.validations);

  const JsonFields base = client_test::sample_finished_required();
  // null and an empty array differ: null leaves test_cases absent, while [] gives a present empty
  // list.
  EXPECT_FALSE(read(base.with("test_cases", "null").object()).test_cases);
  EXPECT_EQ(read(base.with("test_cases", "[]").object()).test_cases, std::vector<TestCase>{});
  EXPECT_FALSE(read(base.with("all_tests_passed", "null").object()).all_tests_passed);
  // The u32 maximum is accepted, and the next row of FieldRules shows 4294967296 refused.
  EXPECT_EQ(read(base.with("processing_time", "4294967295").object()).processing_time, 4294967295U);
  // Status also accepts a single-key map with a null value and lowercase names such as "hidden".
  EXPECT_EQ(read(base.with("status", R"({"ok":null})").object()).status, SubmissionStatus::Ok);
  EXPECT_EQ(read(base.with("status", R"("hidden")").object()).status, SubmissionStatus::Hidden);
}

TEST(SubmissionFinishedTest, FieldRules) {
  const JsonFields base = client_test::sample_finished_required();
  // Replaces one key of the required base and renders the result as an object, so each row changes
  // a single field.
  const auto with = [&base](const std::string& key, const std::string& raw) {
    return base.with(key, raw).object();
  };
  const JsonFields all = client_test::sample_finished();
  // A null in a required field is refused rather than treated as absent. Whole-valued floats such
  // as 2.0 are still refused as u32. When several required keys are missing, only the earliest of
  // api_version, user_id, login and missing_review_points is named. The array form needs exactly
  // 23 elements.
  client_test::expect_buffered_errors<SubmissionFinished>({
      {with("reviewed", "null"), "invalid type: null, expected a boolean"},
      {with("login", "null"), "invalid type: null, expected a string"},
      {with("processing_time", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {with("processing_time", "-1"), "invalid value: integer `-1`, expected u32"},
      {with("processing_time", "1.5"), "invalid type: floating point `1.5`, expected u32"},
      {with("processing_time", "2.0"), "invalid type: floating point `2.0`, expected u32"},
      {with("status", R"({"ok":1})"), "invalid type: integer `1`, expected unit"},
      {with("status", "{}"), "invalid value: map, expected map with a single key"},
      {with("status", R"({"ok":null,"fail":null})"),
       "invalid value: map, expected map with a single key"},
      {with("status", R"("OK")"),
       "unknown variant `OK`, expected one of `processing`, `fail`, `ok`, `error`, `hidden`"},
      {with("status", "2"), "invalid type: integer `2`, expected string or map"},
      {with("points", R"("1.1")"), "invalid type: string \"1.1\", expected a sequence"},
      {with("points", "[1]"), "invalid type: integer `1`, expected a string"},
      {with("test_cases", R"([{"name":"t"}])"), "missing field `successful`"},
      {base.plus("login", R"("student")").object(), "duplicate field `login`"},
      {base.without({"api_version", "user_id", "login"}).object(), "missing field `api_version`"},
      {base.without({"user_id", "login"}).object(), "missing field `user_id`"},
      {base.without({"login", "missing_review_points"}).object(), "missing field `login`"},
      {base.without({"missing_review_points"}).object(), "missing field `missing_review_points`"},
      {all.array_dropping_last(1),
       "invalid length 22, expected struct SubmissionFinished with 23 elements"},
      {all.plus("extra", "null").array(), "invalid length 24, expected 23 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct SubmissionFinished"},
  });
  // Only name and successful are required, exception must be a list of strings, and the array form
  // needs exactly five elements.
  client_test::expect_buffered_errors<TestCase>({
      {R"({"name":"t","successful":false})", std::string(kDecoded)},
      {R"({"name":"t","successful":false,"message":"m","exception":["a","b"],"detailed_message":"d"})",
       std::string(kDecoded)},
      {R"({"name":"t"})", "missing field `successful`"},
      {R"({"name":"t","successful":false,"exception":"a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"(["t",true,null,null])", "invalid length 4, expected struct TestCase with 5 elements"},
      {R"(["t",true,null,null,null,null])", "invalid length 6, expected 5 elements in sequence"},
      {"[]", "invalid length 0, expected struct TestCase with 5 elements"},
      {R"("t")", "invalid type: string \"t\", expected struct TestCase"},
  });
}

}  // namespace
}  // namespace velk
