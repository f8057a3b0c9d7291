#include "client/course_exercise.h"

#include <gtest/gtest.h>

#include "record_cases.h"

namespace velk {

// A failed comparison shows the fields, not the record's bytes.
inline void PrintTo(const CourseExercise& e, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "CourseExercise{id: " << e.id << ", available_points: " << e.available_points.size()
      << " points, awarded_points: " << PrintToString(e.awarded_points)
      << ", name: " << PrintToString(e.name) << ", publish_time: " << PrintToString(e.publish_time)
      << ", solution_visible_after: " << PrintToString(e.solution_visible_after)
      << ", deadline: " << PrintToString(e.deadline)
      << ", soft_deadline: " << PrintToString(e.soft_deadline) << ", disabled: " << e.disabled
      << ", unlocked: " << e.unlocked << "}";
}

namespace {

using client_test::at_column;
using client_test::at_end;
using client_test::JsonFields;
using client_test::kDecoded;

const JsonFields kPoint = {
    {"id", "7"}, {"exercise_id", "999"}, {"name", R"("1.1")"}, {"requires_review", "false"}};

JsonFields sample() {
  return {{"id", "1002"},
          {"available_points", client_test::in_array(kPoint.object())},
          {"awarded_points", R"(["1.1"])"},
          {"name", R"("part01-01_hello")"},
          {"publish_time", R"("2024-01-01")"},
          {"solution_visible_after", R"("later")"},
          {"deadline", R"("2031-12-31T23:59:59.000+02:00")"},
          {"soft_deadline", R"("soon")"},
          {"disabled", "true"},
          {"unlocked", "false"}};
}

TEST(CourseExerciseTest, ListWithPointsInBothForms) {
  const JsonFields e = sample();
  const std::string array_form =
      e.with("available_points", client_test::in_array(kPoint.array())).array();
  auto list = decode_json<std::vector<CourseExercise>>(
      client_test::in_array(e.object() + "," + array_form + "," + e.object()) + " more");
  ASSERT_TRUE(list) << list.error().message();
  // Disabled and locked ones stay, repeats too; the point's exercise id is
  // not compared with the exercise's.
  const CourseExercise expected{1002,
                                {ExercisePoint{7, 999, "1.1", false}},
                                {"1.1"},
                                "part01-01_hello",
                                "2024-01-01",
                                "later",
                                "2031-12-31T23:59:59.000+02:00",
                                "soon",
                                true,
                                false};
  EXPECT_EQ(*list, (std::vector<CourseExercise>{expected, expected, expected}));

  auto bare = decode_json<CourseExercise>(
      e.without({"publish_time", "solution_visible_after", "soft_deadline"})
          .with("deadline", "null")
          .with("available_points", "[]")
          .with("awarded_points", "[]")
          .plus("unknown", R"({"x":[1]})")
          .object());
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(*bare, (CourseExercise{1002, {}, {}, "part01-01_hello", {}, {}, {}, {}, true, false}));
}

TEST(CourseExerciseTest, FieldRules) {
  const JsonFields e = sample();
  const auto last = [&e](const std::string& key, const std::string& raw) {
    return e.without({key}).plus(key, raw).object();
  };
  const std::string no_points = e.without({"available_points"}).object();
  const std::string null_points = last("available_points", "null");
  const std::string no_name_no_disabled = e.without({"name", "disabled"}).object();
  const std::string unlocked_twice = e.plus("unlocked", "false").object();
  const std::string big_id = last("id", "4294967296");
  const std::string disabled_string = last("disabled", R"("true")");
  const std::string short_array = e.array_dropping_last(1);
  client_test::expect_json_errors<CourseExercise>({
      {last("id", "4294967295"), std::string(kDecoded)},
      {no_points, "missing field `available_points`" + at_end(no_points)},
      {null_points, "available_points: invalid type: null, expected a sequence" +
                        at_column(null_points.size() - 1)},
      {no_name_no_disabled, "missing field `name`" + at_end(no_name_no_disabled)},
      {unlocked_twice, "duplicate field `unlocked`" + at_column(unlocked_twice.size() - 7)},
      {big_id,
       "id: invalid value: integer `4294967296`, expected u32" + at_column(big_id.size() - 1)},
      {disabled_string, "disabled: invalid type: string \"true\", expected a boolean" +
                            at_column(disabled_string.size() - 1)},
      {short_array,
       "invalid length 9, expected struct CourseExercise with 10 elements" + at_end(short_array)},
      {"null", "invalid type: null, expected struct CourseExercise at line 1 column 4"},
  });

  // A failing point names the exercise, the list and the point.
  const std::string no_exercise_id = client_test::in_array(
      e.with("available_points", client_test::in_array(kPoint.object() + "," +
                                                       kPoint.without({"exercise_id"}).object()))
          .object());
  const std::string point_short_array = client_test::in_array(
      e.with("available_points", client_test::in_array(kPoint.array_dropping_last(1))).object());
  client_test::expect_json_errors<std::vector<CourseExercise>>({
      {"[]", std::string(kDecoded)},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {no_exercise_id, "[0].available_points[1]: missing field `exercise_id` at line 1 column " +
                           std::to_string(no_exercise_id.find("}]") + 1)},
      {point_short_array,
       "[0].available_points[0]: invalid length 3, expected struct ExercisePoint with 4 "
       "elements at line 1 column " +
           std::to_string(point_short_array.find("]]") + 1)},
  });
}

}  // namespace
}  // namespace velk
