/*
 * Checks the text helpers behind the exercises and courses commands. Covered are the completion
 * label of one exercise, the exercise listing grouped under deadline headers, and the sorted
 * course listing. The exercise helper builds an unlocked exercise from point names. Each test
 * compares a helper's output with an exact list of strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/courses.h"
#include "app/commands/exercises.h"

namespace velk {
namespace {

CourseExercise exercise(std::string name, std::vector<std::string> available,
                        std::vector<std::string> awarded) {
  CourseExercise made;
  made.name = std::move(name);
  for (auto& point : available) made.available_points.push_back(ExercisePoint{.name = point});
  made.awarded_points = std::move(awarded);
  // Unlocked by default, so an exercise is listed unless a test locks it.
  made.unlocked = true;
  return made;
}

TEST(CompletionState, FollowsTheAwardedShareOfTheAvailablePoints) {
  struct Case {
    std::vector<std::string> available;
    std::vector<std::string> awarded;
    std::string_view state;
  };
  const Case cases[] = {
      {{"p1", "p2"}, {"p1"}, "Attempted"},
      {{"p1", "p2"}, {"p2", "p1"}, "Completed"},
      {{}, {}, "Completed"},
      {{"p1"}, {}, "Not completed"},
      {{"p1"}, {"other"}, "Not completed"},
  };
  // Completion compares names, not counts: an awarded point not among the available ones leaves
  // the exercise not completed, and an exercise with no points counts as completed.
  for (const auto& c : cases)
    EXPECT_EQ(completion_state(exercise("e", c.available, c.awarded)), c.state)
        << c.available.size() << " available, " << c.awarded.size() << " awarded";
}

TEST(ExerciseListing, RepeatsDeadlineHeadersOnlyWhenTheyChange) {
  auto a = exercise("a", {}, {});
  a.deadline = "2030-01-01";
  auto b = exercise("b", {"p"}, {});
  b.deadline = "2030-01-01";
  auto locked = exercise("c", {}, {});
  locked.unlocked = false;
  locked.deadline = "1999";
  auto disabled = exercise("d", {}, {});
  disabled.disabled = true;
  disabled.soft_deadline = "1999";
  auto e = exercise("e", {"p"}, {"p"});
  e.deadline = "2031-01-01";
  e.soft_deadline = "2030-12-01";
  auto f = exercise("f", {}, {});
  f.deadline = "2031-01-01";
  // Listed in name order whatever the server's order.
  std::vector<CourseExercise> exercises{f, disabled, e, locked, b, a};
  // Locked c and disabled d are left out. a and b share a deadline, so one header pair covers
  // both. e brings a new deadline and soft deadline. f keeps e's deadline but has no soft
  // deadline, so only the soft-deadline header is repeated.
  const std::vector<std::string> expected{
      "Deadline: 2030-01-01", "Soft deadline: none",  "  Completed: a",
      "  Not completed: b",   "Deadline: 2031-01-01", "Soft deadline: 2030-12-01",
      "  Completed: e",       "Soft deadline: none",  "  Completed: f",
  };
  EXPECT_EQ(exercise_listing_lines(exercises), expected);
}

TEST(ExerciseListing, NothingListedLeavesNoHeaders) {
  auto locked = exercise("x", {}, {});
  locked.unlocked = false;
  // With no exercise to list, not even a header line is produced.
  EXPECT_TRUE(exercise_listing_lines({locked}).empty());
}

TEST(CourseListing, AnEmptyLineThenTheNamesInByteOrder) {
  std::vector<Course> courses;
  for (std::string name : {"b", "B", "a"}) {
    Course course;
    course.name = std::move(name);
    courses.push_back(std::move(course));
  }
  // Byte order puts capital B before a and b; an empty course list still yields the leading empty
  // line.
  EXPECT_EQ(course_listing_lines(courses), (std::vector<std::string>{"", "B", "a", "b"}));
  EXPECT_EQ(course_listing_lines({}), std::vector<std::string>{""});
}

}  // namespace
}  // namespace velk
