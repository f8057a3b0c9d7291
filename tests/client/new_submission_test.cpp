#include "client/new_submission.h"

#include <gtest/gtest.h>

#include "record_cases.h"

namespace velk {
namespace {

using client_test::kDecoded;

TEST(NewSubmissionTest, Forms) {
  auto object = decode_json<NewSubmission>(
      R"({"submission_url":"u","extra":[{}],"paste_url":"p","show_submission_url":"s"})");
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(*object, (NewSubmission{"s", "p", "u"}));
  auto array = decode_json<NewSubmission>(R"(["s","p","u"])");
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(*array, *object);

  client_test::expect_json_errors<NewSubmission>({
      {R"({"show_submission_url":"s","paste_url":"","submission_url":"u"})", std::string(kDecoded)},
      {R"(["s","p"])",
       "invalid length 2, expected struct NewSubmission with 3 elements at line 1 column 9"},
      {R"({"show_submission_url":"s","submission_url":"u"})",
       "missing field `paste_url` at line 1 column 48"},
      {R"({"submission_url":"u"})", "missing field `show_submission_url` at line 1 column 22"},
      {R"({"paste_url":"p","paste_url":"p"})", "duplicate field `paste_url` at line 1 column 28"},
      {R"({"show_submission_url":null})",
       "show_submission_url: invalid type: null, expected a string at line 1 column 27"},
      {R"("s")", "invalid type: string \"s\", expected struct NewSubmission at line 1 column 3"},
  });
}

}  // namespace
}  // namespace velk
