/*
 * Checks two parts of the download command. The first is which course exercises get picked for
 * download. The second is how a download run's outcome becomes either a success text or an error
 * report. Small helpers build CourseExercise and DownloadedExercise values with only the fields
 * under test set. A case table pairs each DownloadOutcome with the expected text or error message.
 * The last test puts a failure message into a report and asks mentions_failed_file_creation
 * whether it recognises a file-creation failure.
 */
#include "app/commands/download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/update.h"

namespace velk {
namespace {

CourseExercise exercise(std::uint32_t id, bool disabled, bool unlocked) {
  CourseExercise result;
  result.id = id;
  result.disabled = disabled;
  result.unlocked = unlocked;
  return result;
}

TEST(DownloadableExerciseIdsTest, KeepsOnlyEnabledUnlockedInListOrder) {
  const std::vector<CourseExercise> list{exercise(9, false, true), exercise(3, true, true),
                                         exercise(5, false, false), exercise(1, false, true),
                                         exercise(7, true, false)};
  // Of the five entries only 9 and 1 are neither disabled nor locked, and the result keeps their
  // list order instead of sorting, so 9 comes before 1; an empty list gives an empty result.
  EXPECT_EQ(downloadable_exercise_ids(list), (std::vector<std::uint32_t>{9, 1}));
  EXPECT_TRUE(downloadable_exercise_ids({}).empty());
}

DownloadedExercise named(std::string name) {
  DownloadedExercise result;
  result.course_name = "course";
  result.exercise_name = std::move(name);
  return result;
}

TEST(DescribeDownloadOutcomeTest, Texts) {
  const std::filesystem::path target = "/p/q";
  const std::vector<FailedDownload> two_failures{
      {named("ex1"), {"outer one", "inner one"}}, {named("ex2"), {"outer two", "inner two"}}};
  const std::string report =
      "\nFailed to download exercise: 'ex1'\n    with message: 'outer one'\n    with message: "
      "'inner one'\nFailed to download exercise: 'ex2'\n    with message: 'outer two'\n    with "
      "message: 'inner two'";
  // ok says whether describe_download_outcome should return a value; text is then either that
  // value or the error's message.
  struct Case {
    const char* name;
    DownloadOutcome outcome;
    bool testmode;
    bool ok;
    std::string text;
  };
  // Successes report the target path, or a fixed text in test mode; failures list every failed
  // exercise with each of its messages, and add the save path only when at least one exercise was
  // downloaded.
  const Case cases[] = {
      {"real", AllDownloaded{}, false, true, "Exercises downloaded successfully to /p/q"},
      // Skipped exercises are not mentioned: an up-to-date course reads the same.
      {"all skipped", AllDownloaded{{}, {named("a")}}, false, true,
       "Exercises downloaded successfully to /p/q"},
      {"test mode", AllDownloaded{}, true, true, "Download was successful!"},
      {"failures with a success", SomeFailed{{named("ok")}, {}, two_failures}, false, false,
       report + "\n\nSuccessful downloads saved to /p/q"},
      {"failures only", SomeFailed{{}, {named("s")}, two_failures}, false, false, report},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = describe_download_outcome(c.outcome, target, c.testmode);
    ASSERT_EQ(text.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*text, c.text);
    } else {
      EXPECT_EQ(text.error().message(), c.text);
      // A failed outcome carries the whole report in its own message, with no chained causes.
      EXPECT_TRUE(text.error().causes().empty());
    }
  }
}

TEST(DescribeDownloadOutcomeTest, AFailedCreationInTheReportAsksForTheElevatedCopy) {
  auto with = [](std::string message) {
    return describe_download_outcome(
        SomeFailed{{}, {}, {{named("e"), {"outer", std::move(message)}}}}, "/t", false);
  };
  EXPECT_TRUE(mentions_failed_file_creation(with("Failed to create file at /t/x").error()));
  // The match is case sensitive: the same text starting with a small letter is not recognised.
  EXPECT_FALSE(mentions_failed_file_creation(with("failed to create file at /t/x").error()));
}

}  // namespace
}  // namespace velk
