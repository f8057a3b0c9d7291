#include "client/course.h"

#include <gtest/gtest.h>

#include "sample_records.h"

namespace velk {
namespace {

using client_test::at_column;
using client_test::at_end;
using client_test::JsonFields;
using client_test::kDecoded;

const Course kSample{101, "python-intro", "Intro", "About", "d", "u", "r", "c", {"s1", "s2"}};

TEST(CourseTest, ObjectAndArrayForms) {
  const JsonFields course = client_test::sample_course();
  auto list = decode_json<std::vector<Course>>(
      client_test::in_array(
          course.object() + "," + course.with("description", "null").array() + "," +
          course.without({"description"}).plus("more", R"({"a":[1,{"b":[]}]})").object()) +
      "x");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 3U);
  EXPECT_EQ((*list)[0], kSample);
  Course without = kSample;
  without.description.reset();
  EXPECT_EQ((*list)[1], without);
  EXPECT_EQ((*list)[2], without);
}

TEST(CourseTest, FieldRules) {
  const JsonFields c = client_test::sample_course();
  const auto last = [&c](const std::string& key, const std::string& raw) {
    return c.without({key}).plus(key, raw).object();
  };
  const std::string dup_description =
      c.without({"description"}).plus("description", "null").plus("description", R"("x")").object();
  const std::string short_array = c.array_dropping_last(1);
  // Without the description every later value moves up one place.
  const std::string no_description = c.without({"description"}).array();
  const std::string no_spyware = c.without({"spyware_urls"}).object();
  const std::string no_name_no_spyware = c.without({"name", "spyware_urls"}).object();
  const std::string null_spyware = last("spyware_urls", "null");
  const std::string string_id = last("id", R"("5")");
  client_test::expect_json_errors<Course>({
      {dup_description, "duplicate field `description`" + at_column(dup_description.size() - 5)},
      {no_spyware, "missing field `spyware_urls`" + at_end(no_spyware)},
      {no_name_no_spyware, "missing field `name`" + at_end(no_name_no_spyware)},
      {null_spyware, "spyware_urls: invalid type: null, expected a sequence" +
                         at_column(null_spyware.size() - 1)},
      {last("spyware_urls", "[1]"),
       "spyware_urls[0]: invalid type: integer `1`, expected a string" +
           at_column(last("spyware_urls", "[1]").size() - 2)},
      {string_id, "id: invalid type: string \"5\", expected u32" + at_column(string_id.size() - 1)},
      {short_array,
       "invalid length 8, expected struct Course with 9 elements" + at_end(short_array)},
      {no_description,
       "[7]: invalid type: sequence, expected a string" + at_column(no_description.find("[\"s1"))},
      {"true", "invalid type: boolean `true`, expected struct Course at line 1 column 4"},
  });
  client_test::expect_json_errors<std::vector<Course>>({
      {"[]", std::string(kDecoded)},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
  });
}

// The details reply: the course's keys stand beside "unlockables" and
// "exercises" in the inner object.
class CourseDetailsTest : public ::testing::Test {
 protected:
  JsonFields inner_ =
      client_test::sample_course()
          .plus("unlockables", R"(["u1"])")
          .plus("exercises", client_test::in_array(client_test::sample_exercise().object()));
  static std::string wrap(const std::string& inner) { return R"({"course":)" + inner + "}"; }
};

TEST_F(CourseDetailsTest, FlattenedCourseInAnyOrder) {
  auto in_order = decode_json<CourseDetailsWrapper>(wrap(inner_.object()));
  ASSERT_TRUE(in_order) << in_order.error().message();
  EXPECT_EQ(in_order->course.course, kSample);
  EXPECT_EQ(in_order->course.unlockables, std::vector<std::string>{"u1"});
  ASSERT_EQ(in_order->course.exercises.size(), 1U);
  EXPECT_EQ(in_order->course.exercises[0].checksum, "abc123");

  // "exercises" first and "id" last, a key of neither record, the array form
  // of the wrapper and text after the reply change nothing.
  const std::string shuffled = inner_.without({"exercises", "id", "unlockables"})
                                   .plus("unknown", R"({"deep":[[{"x":null}]]})")
                                   .plus("unlockables", R"(["u1"])")
                                   .plus("id", "101")
                                   .object();
  const std::string reordered =
      R"({"exercises":[)" + client_test::sample_exercise().object() + "]," + shuffled.substr(1);
  for (const std::string& text :
       {wrap(reordered), client_test::in_array(inner_.object()) + " trailing"}) {
    auto r = decode_json<CourseDetailsWrapper>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(r->course, in_order->course);
  }
}

TEST_F(CourseDetailsTest, OwnKeysFailFirstAndCourseFaultsNameTheInnerRecord) {
  const std::string dup_name = wrap(inner_.plus("name", R"("again")").object());
  const std::string dup_name_no_exercises =
      wrap(inner_.without({"exercises"}).plus("name", R"("again")").object());
  const std::string no_id = wrap(inner_.without({"id"}).object());
  const std::string string_id = wrap(inner_.with("id", R"("5")").object());
  const std::string negative_id = wrap(inner_.with("id", "-1").object());
  const std::string null_description_twice =
      wrap(inner_.with("description", "null").plus("description", "null").object());
  const std::string null_unlockables = wrap(inner_.with("unlockables", "null").object());
  const std::string no_checksum = wrap(
      inner_
          .with("exercises", client_test::in_array(
                                 client_test::sample_exercise().without({"checksum"}).object()))
          .object());
  const std::string cut_after_key = R"({"course":{"unlockables":[],"unlockables")";
  // A course fault lies at the inner object's closing brace, with the path
  // of the inner record only.
  const auto inner_end = [](const std::string& text) { return at_column(text.size() - 1); };
  client_test::expect_json_errors<CourseDetailsWrapper>({
      {dup_name, "course: duplicate field `name`" + inner_end(dup_name)},
      {dup_name_no_exercises,
       "course: missing field `exercises`" + inner_end(dup_name_no_exercises)},
      {no_id, "course: missing field `id`" + inner_end(no_id)},
      {string_id, "course: invalid type: string \"5\", expected u32" + inner_end(string_id)},
      {negative_id, "course: invalid value: integer `-1`, expected u32" + inner_end(negative_id)},
      {null_description_twice,
       "course: duplicate field `description`" + inner_end(null_description_twice)},
      {cut_after_key, "course: duplicate field `unlockables`" + at_end(cut_after_key)},
      {null_unlockables,
       "course.unlockables: invalid type: null, expected a sequence at line 1 column " +
           std::to_string(null_unlockables.find(R"("unlockables":null)") + 18)},
      {no_checksum, "course.exercises[0]: missing field `checksum` at line 1 column " +
                        std::to_string(no_checksum.rfind("}]") + 1)},
      {wrap("[]"),
       "course: invalid type: sequence, expected struct CourseDetailsInner at line 1 column 10"},
      {"[]",
       "invalid length 0, expected struct CourseDetailsWrapper with 1 element at line 1 "
       "column 2"},
      {"{}", "missing field `course` at line 1 column 2"},
      {wrap(inner_.object()).substr(0, wrap(inner_.object()).size() - 1) + R"(,"course")",
       "duplicate field `course`" + at_column(wrap(inner_.object()).size() + 8)},
  });
}

TEST_F(CourseDetailsTest, UnknownKeysAreBufferedOnlyInTheInnerObject) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string in_inner = wrap(inner_.plus("x", deep).object());
  std::string path = "course.x";
  for (int i = 0; i < 125; ++i) path += "[0]";
  EXPECT_EQ(client_test::json_error<CourseDetailsWrapper>(in_inner),
            path + ": recursion limit exceeded" + at_column(in_inner.find(R"("x":)") + 4 + 126));
  // Skipped, not buffered: in the wrapper, and in a course of the course list.
  EXPECT_EQ(client_test::json_error<CourseDetailsWrapper>(R"({"x":)" + deep + R"(,"course":)" +
                                                          inner_.object() + "}"),
            kDecoded);
  EXPECT_EQ(client_test::json_error<std::vector<Course>>(
                client_test::in_array(client_test::sample_course().plus("x", deep).object())),
            kDecoded);
}

}  // namespace
}  // namespace velk
