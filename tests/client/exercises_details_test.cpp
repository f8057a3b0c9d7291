#include "client/exercises_details.h"

#include <gtest/gtest.h>

#include "record_cases.h"

namespace velk {
namespace {

using client_test::at_column;
using client_test::JsonFields;
using client_test::kDecoded;

const JsonFields kDetails = {{"id", "1002"},
                             {"course_name", R"("python-intro")"},
                             {"exercise_name", R"("part01-01_hello")"},
                             {"checksum", R"("abc")"},
                             {"hide_submission_results", "false"}};

std::string wrap(const std::string& elements) { return R"({"exercises":[)" + elements + "]}"; }

TEST(ExercisesDetailsTest, ListInReplyOrderRepeatsKept) {
  const std::string text =
      wrap(kDetails.object() + "," + kDetails.with("hide_submission_results", "true").array() +
           "," + kDetails.plus("extra", R"({"a":[1,{"b":[]}]})").object()) +
      " not looked at";
  auto r = decode_json<ExercisesDetailsWrapper>(text);
  ASSERT_TRUE(r) << r.error().message();
  const ExercisesDetails d{1002, "python-intro", "part01-01_hello", "abc", false};
  ExercisesDetails hidden = d;
  hidden.hide_submission_results = true;
  EXPECT_EQ(r->exercises, (std::vector<ExercisesDetails>{d, hidden, d}));

  for (const char* empty : {R"({"exercises":[]})", "[[]]"}) {
    auto e = decode_json<ExercisesDetailsWrapper>(empty);
    ASSERT_TRUE(e) << empty;
    EXPECT_TRUE(e->exercises.empty());
  }
}

TEST(ExercisesDetailsTest, FieldRules) {
  const auto element = [](const JsonFields& f) { return wrap(f.object()); };
  const auto last = [](const std::string& key, const std::string& raw) {
    return wrap(kDetails.without({key}).plus(key, raw).object());
  };
  const std::string no_checksum = element(kDetails.without({"checksum"}));
  const std::string no_id_no_checksum = element(kDetails.without({"id", "checksum"}));
  const std::string negative = last("id", "-1");
  const std::string too_big = last("id", "4294967296");
  const std::string hide_string = last("hide_submission_results", R"("false")");
  const std::string hide_null = last("hide_submission_results", "null");
  const std::string four = wrap(kDetails.array_dropping_last(1));
  const std::string name_twice = element(kDetails.plus("checksum", R"("x")"));
  // The value of the field under test ends two before the reply's end.
  const auto value_end = [](const std::string& text) { return at_column(text.size() - 3); };
  client_test::expect_json_errors<ExercisesDetailsWrapper>({
      {last("id", "4294967295"), std::string(kDecoded)},
      {R"({"exercises":null})",
       "exercises: invalid type: null, expected a sequence at line 1 column 17"},
      {"{}", "missing field `exercises` at line 1 column 2"},
      {"[]",
       "invalid length 0, expected struct ExercisesDetailsWrapper with 1 element at line 1 column "
       "2"},
      {no_checksum, "exercises[0]: missing field `checksum`" + at_column(no_checksum.size() - 2)},
      {no_id_no_checksum,
       "exercises[0]: missing field `id`" + at_column(no_id_no_checksum.size() - 2)},
      {negative,
       "exercises[0].id: invalid value: integer `-1`, expected u32" + value_end(negative)},
      {too_big,
       "exercises[0].id: invalid value: integer `4294967296`, expected u32" + value_end(too_big)},
      {hide_string,
       "exercises[0].hide_submission_results: invalid type: string \"false\", expected a boolean" +
           value_end(hide_string)},
      {hide_null, "exercises[0].hide_submission_results: invalid type: null, expected a boolean" +
                      value_end(hide_null)},
      {four, "exercises[0]: invalid length 4, expected struct ExercisesDetails with 5 elements" +
                 at_column(four.size() - 2)},
      {name_twice, "exercises[0]: duplicate field `checksum`" + at_column(name_twice.size() - 7)},
      {R"({"exercises":[5]})",
       "exercises[0]: invalid type: integer `5`, expected struct ExercisesDetails at line 1 column "
       "15"},
  });
}

}  // namespace
}  // namespace velk
