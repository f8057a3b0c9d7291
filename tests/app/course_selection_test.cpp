/*
 * Tests how course selection turns exercise paths into a projects dir, course and exercise name,
 * and when it accepts them. Paths are normalized before being split. An argument counts only if
 * its course has a record saved under the projects dir. An empty projects dir yields an error
 * naming it. Course details sort by title, ignoring case and keeping the input order of ties. The
 * RecordedProjects fixture creates two course directories but saves a record for just one.
 */
#include "app/commands/course_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "velkit/projects_config.h"

namespace velk {

// A failed comparison shows the fields, not the record's bytes.
inline void PrintTo(const ExerciseLocation& l, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "ExerciseLocation{projects_dir: " << PrintToString(l.projects_dir)
      << ", course_name: " << PrintToString(l.course_name)
      << ", exercise_name: " << PrintToString(l.exercise_name) << "}";
}

namespace {

TEST(ExerciseLocation, SplitsTheLastTwoComponents) {
  // The last component is the exercise, the one before it the course, and everything before that
  // the projects dir.
  auto location = exercise_location_from_path("/p/projects/course/ex");
  ASSERT_TRUE(location);
  EXPECT_EQ(*location, (ExerciseLocation{"/p/projects", "course", "ex"}));
  // With nothing left before the course, the projects dir becomes ".".
  auto relative = exercise_location_from_path("course/ex");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, (ExerciseLocation{".", "course", "ex"}));
}

TEST(ExerciseLocation, OtherFormsOfTheSameDirectoryGiveTheSameSplit) {
  const struct {
    const char* path;
    ExerciseLocation location;
  } cases[] = {
      {"/p/projects/course/ex/", {"/p/projects", "course", "ex"}},
      {"/p/projects/course/ex//", {"/p/projects", "course", "ex"}},
      {"/p/projects/course/./ex", {"/p/projects", "course", "ex"}},
      {"/p/projects//course/ex/.", {"/p/projects", "course", "ex"}},
      {"/p/projects/other/../course/ex", {"/p/projects", "course", "ex"}},
      {"course/ex/", {".", "course", "ex"}},
      {"./course/ex", {".", "course", "ex"}},
  };
  for (const auto& c : cases) {
    auto location = exercise_location_from_path(c.path);
    ASSERT_TRUE(location) << c.path;
    EXPECT_EQ(*location, c.location) << c.path;
  }
}

TEST(ExerciseLocation, MissingOrInvalidComponentsHaveNoName) {
  // Fewer than two named components, a trailing "..", or an invalid component all give the same
  // error.
  for (const char* path :
       {"ex", "ex/", "/", "//", "", ".", "course/ex/..", "course/\xff", "\xfe/ex"}) {
    auto location = exercise_location_from_path(path);
    ASSERT_FALSE(location) << path;
    EXPECT_EQ(location.error().render(), "could not get exercise name") << path;
  }
}

class RecordedProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    config.projects_dir = dir.path() / "projects";
    std::filesystem::create_directories(config.projects_dir / "course" / "ex");
    std::filesystem::create_directories(config.projects_dir / "other" / "ex");
    CourseConfig record;
    record.course = "course";
    record.exercises["ex"] = ProjectsDirExercise{.id = 1, .checksum = "c"};
    // Only "course" gets a record; "other/ex" exists on disk but stays unrecorded.
    ASSERT_TRUE(save_course_config(record, config.projects_dir));
  }
  testing::TempDir dir;
  VelkConfig config;
};

TEST_F(RecordedProjects, OnlyDirectoriesOfRecordedCoursesCount) {
  EXPECT_EQ(is_recorded_exercise_dir(config.projects_dir / "course" / "ex"), true);
  // The exercise name itself is not looked up.
  EXPECT_EQ(is_recorded_exercise_dir(config.projects_dir / "course" / "unknown"), true);
  EXPECT_EQ(is_recorded_exercise_dir(config.projects_dir / "other" / "ex"), false);
}

TEST_F(RecordedProjects, ARecordedArgumentIsTakenInItsNormalForm) {
  const std::string good = (config.projects_dir / "course" / "ex").string();
  EXPECT_EQ(exercise_path_from_arg(good, config), std::filesystem::path(good));
  for (const char* suffix : {"/", "//", "/."})
    EXPECT_EQ(exercise_path_from_arg(good + suffix, config), std::filesystem::path(good)) << suffix;
  EXPECT_EQ(exercise_path_from_arg((config.projects_dir / "course/./ex").string(), config),
            std::filesystem::path(good));
  // A directory under an unrecorded course fails the record check, while a single-component
  // argument fails earlier, at splitting.
  auto bad = exercise_path_from_arg((config.projects_dir / "other" / "ex").string(), config);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "Invalid exercise path given");
  auto nameless = exercise_path_from_arg("ex", config);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().render(), "could not get exercise name");
}

TEST_F(RecordedProjects, ARelativeArgumentIsLookedUpFromTheCurrentDirectory) {
  const testing::ScopedCwd cwd(config.projects_dir);
  // A relative argument is checked from the current directory and returned still relative, without
  // a trailing separator.
  EXPECT_EQ(exercise_path_from_arg("course/ex", config), std::filesystem::path("course/ex"));
  EXPECT_EQ(exercise_path_from_arg("course/ex/", config), std::filesystem::path("course/ex"));
  auto bad = exercise_path_from_arg("other/ex", config);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "Invalid exercise path given");
}

TEST(ChooseExercise, AnEmptyProjectsDirectoryNamesTheDirectory) {
  testing::TempDir dir;
  VelkConfig config;
  config.projects_dir = dir.path();
  auto chosen = choose_exercise_from_projects_dir(config);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().render(),
            "No courses found from current or project directory. Project directory set to " +
                dir.path().string());
}

// "Alpha", "alpha" and "Alpha" tie once lower-cased, so a1, a2 and a3 keep their input order
// before "beta".
TEST(CourseDetailsOrder, TitlesSortIgnoringCaseAndKeepEqualOnesInOrder) {
  std::vector<CourseDetailsInner> details(4);
  const char* titles[][2] = {{"b1", "beta"}, {"a1", "Alpha"}, {"a2", "alpha"}, {"a3", "Alpha"}};
  for (std::size_t i = 0; i < 4; ++i) {
    details[i].course.name = titles[i][0];
    details[i].course.title = titles[i][1];
  }
  sort_course_details_by_title(details);
  std::vector<std::string> names;
  for (const auto& d : details) names.push_back(d.course.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "a3", "b1"}));
}

// The two titles with an upper- and lower-case initial letter outside ASCII are lower-cased alike:
// "zeta" sorts before both, and "äänikirjat" before "äänitekniikka" because 'k' precedes 't'.
TEST(CourseDetailsOrder, TitlesOutsideAsciiAreLowerCasedToo) {
  std::vector<CourseDetailsInner> details(3);
  const char* titles[][2] = {{"upper", "Äänitekniikka"}, {"zeta", "Zeta"},
                             {"lower", "äänikirjat"}};
  for (std::size_t i = 0; i < 3; ++i) {
    details[i].course.name = titles[i][0];
    details[i].course.title = titles[i][1];
  }
  sort_course_details_by_title(details);
  std::vector<std::string> names;
  for (const auto& d : details) names.push_back(d.course.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "lower", "upper"}));
}

}  // namespace
}  // namespace velk
