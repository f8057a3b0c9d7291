#include "client/exercise.h"

#include <gtest/gtest.h>

#include "sample_records.h"

namespace velk {
namespace {

using client_test::at_column;
using client_test::at_end;
using client_test::JsonFields;
using client_test::kDecoded;

TEST(ExerciseTest, AllFieldsAndTheArrayForm) {
  const JsonFields e = client_test::sample_exercise();
  auto full = decode_json<Exercise>(e.plus("extra", R"({"nested":[1,{"a":null}]})").object());
  ASSERT_TRUE(full) << full.error().message();
  const Exercise expected{1002,
                          "part01-01_hello",
                          false,
                          "end of 2031",
                          "2031-12-31T23:59:59.000+02:00",
                          "2031-06-30",
                          "mid 2031",
                          "abc123",
                          "https://h/r",
                          "https://h/z",
                          true,
                          false,
                          true,
                          false,
                          false,
                          true,
                          100,
                          {"-Xss64m"},
                          "fail",
                          true,
                          false,
                          "https://h/s/5",
                          5,
                          "https://h/sol"};
  EXPECT_EQ(*full, expected);
  auto array = decode_json<Exercise>(e.array());
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(*array, expected);

  // Optional fields left out, or null (in both forms), have no value.
  JsonFields nulls = e;
  for (auto key : client_test::kExerciseOptionalKeys) nulls = nulls.with(std::string(key), "null");
  Exercise bare = expected;
  bare.deadline_description = bare.deadline = bare.soft_deadline = bare.soft_deadline_description =
      bare.valgrind_strategy = bare.latest_submission_url = bare.solution_zip_url = std::nullopt;
  bare.memory_limit = bare.latest_submission_id = std::nullopt;
  for (const std::string& text :
       {e.without(client_test::kExerciseOptionalKeys).object(), nulls.object(), nulls.array()}) {
    auto r = decode_json<Exercise>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(*r, bare) << text;
  }
}

TEST(ExerciseTest, FieldRules) {
  const JsonFields e = client_test::sample_exercise();
  // The field under test goes last, so that its value ends one before the end.
  const auto last = [&e](const std::string& key, const std::string& raw) {
    return e.without({key}).plus(key, raw).object();
  };
  const auto value_error = [&](const std::string& key, const std::string& raw,
                               const std::string& message) {
    const std::string text = last(key, raw);
    return client_test::DecodeCase{text, key + ": " + message + at_column(text.size() - 1)};
  };
  const std::string no_locked_no_checksum = e.without({"locked", "checksum"}).object();
  const std::string no_id = e.without({"id", "name", "locked"}).object();
  const std::string no_params = e.without({"runtime_params"}).object();
  const std::string deadline_twice =
      last("deadline", "null").substr(0, last("deadline", "null").size() - 1) +
      R"(,"deadline":"x"})";
  const std::string short_array = e.array_dropping_last(1);
  client_test::expect_json_errors<Exercise>({
      {last("deadline", R"("")"), std::string(kDecoded)},
      {last("memory_limit", "4294967295"), std::string(kDecoded)},
      {last("runtime_params", "[]"), std::string(kDecoded)},
      value_error("memory_limit", "-1", "invalid value: integer `-1`, expected u32"),
      value_error("memory_limit", "4294967296",
                  "invalid value: integer `4294967296`, expected u32"),
      value_error("memory_limit", "1.5", "invalid type: floating point `1.5`, expected u32"),
      value_error("memory_limit", R"("128")", "invalid type: string \"128\", expected u32"),
      value_error("latest_submission_id", "true", "invalid type: boolean `true`, expected u32"),
      value_error("runtime_params", "null", "invalid type: null, expected a sequence"),
      value_error("locked", "null", "invalid type: null, expected a boolean"),
      value_error("returnable", "1", "invalid type: integer `1`, expected a boolean"),
      value_error("checksum", "null", "invalid type: null, expected a string"),
      {no_params, "missing field `runtime_params`" + at_end(no_params)},
      {no_locked_no_checksum, "missing field `locked`" + at_end(no_locked_no_checksum)},
      {no_id, "missing field `id`" + at_end(no_id)},
      {deadline_twice, "duplicate field `deadline`" + at_column(deadline_twice.size() - 5)},
      {short_array,
       "invalid length 23, expected struct Exercise with 24 elements" + at_end(short_array)},
      {e.array().substr(0, e.array().size() - 1) + ",null]",
       "trailing characters" + at_column(e.array().size() + 1)},
  });
  const std::string third_bad = client_test::in_array(e.object() + "," + e.object() + R"(,"e3")");
  client_test::expect_json_errors<std::vector<Exercise>>({
      {"[]", std::string(kDecoded)},
      {third_bad, "[2]: invalid type: string \"e3\", expected struct Exercise" +
                      at_column(third_bad.size() - 1)},
  });
}

}  // namespace
}  // namespace velk
