/*
 * Tests the untagged SubmissionProcessingStatus, which decodes raw JSON text into either a
 * SubmissionProcessing or a SubmissionFinished. It also tests the SubmissionProcessing record on
 * its own and the messages for each sandbox state. The processing alternative is tried first, so
 * any text holding a valid status and sandbox_status decodes as processing, even a complete
 * finished record. Text that fits neither alternative gives one fixed message, while syntax and
 * nesting errors report a path and a position instead.
 */
#include "client/submission_processing.h"

#include <gtest/gtest.h>

#include "sample_records.h"

namespace velk {
namespace {

using client_test::kDecoded;

// Both alternatives failing collapses into this one message, with no detail from either attempt.
constexpr std::string_view kNeither =
    "data did not match any variant of untagged enum SubmissionProcessingStatus";

TEST(SubmissionProcessingStatusTest, ProcessingIsTriedFirst) {
  struct Case {
    std::string json;
    std::optional<SubmissionProcessing> processing;  // none: a finished record
  };
  const std::string finished = client_test::sample_finished().object();
  // In the last row sandbox_status is 5, so the processing form fails. The finished form ignores
  // that key, and the row decodes as finished.
  const Case cases[] = {
      {R"({"status":"processing","sandbox_status":"created"})",
       SubmissionProcessing{SubmissionStatus::Processing, SandboxState::Created}},
      {R"(["processing",{"sending_to_sandbox":null}])",
       SubmissionProcessing{SubmissionStatus::Processing, SandboxState::SendingToSandbox}},
      {R"({"sandbox_status":"processing_on_sandbox","status":{"hidden":null},"x":[1]})",
       SubmissionProcessing{SubmissionStatus::Hidden, SandboxState::ProcessingOnSandbox}},
      // Whatever else it holds, a valid status and sandbox state is processing.
      {finished.substr(0, finished.size() - 1) + R"(,"sandbox_status":"created"})",
       SubmissionProcessing{SubmissionStatus::Ok, SandboxState::Created}},
      {finished, std::nullopt},
      {client_test::sample_finished().with("sandbox_status", "5").object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // decode_json takes text rather than a buffered value, so syntax errors are reported here too.
    auto r = decode_json<SubmissionProcessingStatus>(c.json);
    ASSERT_TRUE(r) << r.error().message();
    if (c.processing) {
      ASSERT_TRUE(std::holds_alternative<SubmissionProcessing>(r->value));
      EXPECT_EQ(std::get<SubmissionProcessing>(r->value), *c.processing);
    } else {
      ASSERT_TRUE(std::holds_alternative<SubmissionFinished>(r->value));
      // The sample's login is enough to show the finished alternative was chosen.
      EXPECT_EQ(std::get<SubmissionFinished>(r->value).login, "student");
    }
  }
}

// Mismatches of shape or type give kNeither. Malformed JSON instead gives the parser's message
// with the path to the bad spot, and empty input fails at column 0.
TEST(SubmissionProcessingStatusTest, NeitherRecordOrNoJson) {
  client_test::expect_json_errors<SubmissionProcessingStatus>({
      {R"({"status":"ok"})", std::string(kNeither)},
      {client_test::sample_finished_required().without({"login"}).object(), std::string(kNeither)},
      {R"({"status":"ok","sandbox_status":{"created":1}})", std::string(kNeither)},
      {"[]", std::string(kNeither)},
      {R"({"status":"ok","x":[1 2]})", "x: expected `,` or `]` at line 1 column 23"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
  // Buffering spends the nesting budget, even under a key of no field.
  const std::string deep = R"({"status":"ok","sandbox_status":"created","x":)" +
                           std::string(130, '[') + std::string(130, ']') + "}";
  // The prefix before the brackets is 46 characters. Its outer object counts as one level, and the
  // 127th '[' at column 46 + 127 = 173 fails, so the path holds x and then 126 steps of [0].
  std::string path = "x";
  for (int i = 0; i < 126; ++i) path += "[0]";
  EXPECT_EQ(client_test::json_error<SubmissionProcessingStatus>(deep),
            path + ": recursion limit exceeded at line 1 column 173");
}

// Decoded on its own, the record accepts any status such as "ok". The sandbox state is a lowercase
// name or a single-key map with a null value, and the array form needs exactly two elements.
TEST(SubmissionProcessingTest, RecordAndSandboxStateRules) {
  client_test::expect_buffered_errors<SubmissionProcessing>({
      {R"({"status":"ok","sandbox_status":"created"})", std::string(kDecoded)},
      {R"({"status":"ok","sandbox_status":{"created":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"status":"ok","sandbox_status":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"status":"ok","sandbox_status":"running"})",
       "unknown variant `running`, expected one of `created`, `sending_to_sandbox`, "
       "`processing_on_sandbox`"},
      {R"({"status":"ok","sandbox_status":5})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"x":1})", "missing field `status`"},
      {R"({"status":"ok"})", "missing field `sandbox_status`"},
      {R"({"status":"ok","status":"ok","sandbox_status":"created"})", "duplicate field `status`"},
      {R"(["ok"])", "invalid length 1, expected struct SubmissionProcessing with 2 elements"},
      {R"(["ok","created",null])", "invalid length 3, expected 2 elements in sequence"},
      {R"("ok")", "invalid type: string \"ok\", expected struct SubmissionProcessing"},
  });
  // Each sandbox state has a fixed display message.
  EXPECT_EQ(sandbox_state_message(SandboxState::Created), "Created on sandbox");
  EXPECT_EQ(sandbox_state_message(SandboxState::SendingToSandbox), "Sending to sandbox");
  EXPECT_EQ(sandbox_state_message(SandboxState::ProcessingOnSandbox), "Processing on sandbox");
}

}  // namespace
}  // namespace velk
