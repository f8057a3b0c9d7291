// Decoding the service's biggest replies with the real records: a course's
// details with many exercises (the flattened course keys are buffered), a
// course's exercise list (what every download reads first), a
// long list of earlier submissions (five date-time texts each), and a
// finished status reply through the untagged reader (buffered, then read as
// either record).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "client/course.h"
#include "client/course_exercise.h"
#include "client/submission.h"
#include "client/submission_processing.h"
#include "decode/json.h"

namespace {

// Every {0} takes the same index: the id, a name padded to five digits and a 64-digit hex
// checksum, so each exercise differs but keeps its size. Doubled braces are literal JSON braces
// for fmt.
std::string exercise(int i) {
  return fmt::format(
      R"({{"id":{0},"name":"part{0:05}_exercise","locked":false,"deadline_description":null,)"
      R"("deadline":"2031-12-31T23:59:59.000+02:00","soft_deadline":null,)"
      R"("soft_deadline_description":null,"checksum":"{0:064x}","return_url":"https://h/api/v8/core/exercises/{0}/submissions",)"
      R"("zip_url":"https://h/api/v8/core/exercises/{0}/download","returnable":true,"requires_review":false,)"
      R"("attempted":true,"completed":false,"reviewed":false,"all_review_points_given":true,)"
      R"("memory_limit":100,"runtime_params":["-Xss64m"],"valgrind_strategy":"fail",)"
      R"("code_review_requests_enabled":false,"run_tests_locally_action_enabled":true,)"
      R"("latest_submission_url":null,"latest_submission_id":null,"solution_zip_url":null}})",
      i);
}

// Wraps the exercises, comma-separated, in one course object; at 2000 exercises this becomes the
// large reply.
std::string course_details(int exercises) {
  std::string list;
  for (int i = 0; i < exercises; ++i) {
    if (i > 0) list += ',';
    list += exercise(i);
  }
  return R"({"course":{"id":101,"name":"python-intro","title":"Intro","description":"About",)"
         R"("details_url":"d","unlock_url":"u","reviews_url":"r","comet_url":"c",)"
         R"("spyware_urls":["s"],"unlockables":[],"exercises":[)" +
         list + "]}}";
}

std::string course_exercises(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    // The first element gets no leading comma. Ids start at 10000 and point ids at 1000000, so the
    // numbers keep their width across all 5000 items.
    out += fmt::format(
        R"({}{{"id":{},"available_points":[{{"id":{},"exercise_id":{},"name":"1.{}",)"
        R"("requires_review":false}}],"awarded_points":[],"name":"ex{:05}","publish_time":null,)"
        R"("solution_visible_after":null,"deadline":null,"soft_deadline":null,"disabled":false,)"
        R"("unlocked":true}})",
        i ? "," : "", 10000 + i, 1000000 + i, 10000 + i, i, i);
  }
  return out + "]";
}

std::string submissions(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    // The minute is i % 60, so every created_at stays a valid time. The processing timestamps mix
    // fractional, whole-second and space-separated "UTC" forms.
    out += fmt::format(
        R"({}{{"id":{},"user_id":1,"pretest_error":null,"created_at":"2024-01-15T10:{:02}:00.000+02:00",)"
        R"("exercise_name":"e","course_id":101,"processed":true,"all_tests_passed":false,"points":"1.1",)"
        R"("processing_tried_at":"2024-01-15T10:00:01.5Z","processing_began_at":"2024-01-15T10:00:02Z",)"
        R"("processing_completed_at":"2024-01-15T10:00:03Z","times_sent_to_sandbox":1,)"
        R"("processing_attempts_started_at":"2024-01-15 10:00:00 UTC","params_json":null,)"
        R"("requires_review":false,"requests_review":false,"reviewed":false,"message_for_reviewer":"",)"
        R"("newer_submission_reviewed":false,"review_dismissed":false,"paste_available":false,)"
        R"("message_for_paste":"","paste_key":null}})",
        i ? "," : "", i, i % 60);
  }
  return out + "]";
}

// Each failed test case carries a two-line exception list; the feedback questions and validations
// are fixed.
std::string finished_status(int test_cases) {
  std::string cases;
  for (int i = 0; i < test_cases; ++i) {
    cases += fmt::format(
        R"({}{{"name":"TestSuite: test_{}","successful":false,"message":"expected 1 but was 2",)"
        R"("exception":["AssertionError: 1 != 2","  at line {}"],"detailed_message":null}})",
        i ? "," : "", i, i);
  }
  return R"({"api_version":8,"all_tests_passed":false,"user_id":1,"login":"l","course":"c",)"
         R"("exercise_name":"e","status":"fail","points":[],"submission_url":"u","submitted_at":"t",)"
         R"("reviewed":false,"requests_review":false,"missing_review_points":[],"test_cases":[)" +
         cases +
         R"(],"feedback_questions":[{"id":1,"question":"q","kind":"intrange[1..5]"}],)"
         R"("validations":{"strategy":"WARN","validation_errors":{"a.py":[]}}})";
}

// Decodes the same body on every iteration; a failing decode skips the benchmark with the
// decoder's message.
template <typename T>
void decode(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto r = velk::decode_json<T>(body);
    if (!r) state.SkipWithError(r.error().message().c_str());
    // Keeps the compiler from discarding the otherwise unused result.
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  // Reports the reply size beside the timing, so the four runs can be compared per KiB.
  state.counters["reply_KiB"] = static_cast<double>(body.size()) / 1024;
}

void BM_CourseDetails(benchmark::State& state) {
  decode<velk::CourseDetailsWrapper>(state, course_details(static_cast<int>(state.range(0))));
}
void BM_CourseExercises(benchmark::State& state) {
  decode<std::vector<velk::CourseExercise>>(state,
                                            course_exercises(static_cast<int>(state.range(0))));
}
void BM_Submissions(benchmark::State& state) {
  decode<std::vector<velk::Submission>>(state, submissions(static_cast<int>(state.range(0))));
}
void BM_FinishedStatus(benchmark::State& state) {
  decode<velk::SubmissionProcessingStatus>(state,
                                           finished_status(static_cast<int>(state.range(0))));
}

}  // namespace

// Sizes per reply type: 2000 exercises here, then 5000 list items, 2000 submissions and 500 test
// cases.
BENCHMARK(BM_CourseDetails)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseExercises)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Submissions)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishedStatus)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
