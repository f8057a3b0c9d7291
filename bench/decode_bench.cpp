// Decoding speed of the JSON record reader: a 20 MB reply holding an array
// of exercise records (24 fields each, strings, flags, optionals, a list),
// read into typed records, skipped field by field, and buffered whole.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/json.h"
#include "decode/json_writer.h"
#include "decode/record.h"

namespace {

using namespace velk;

// Typed form of one record in reply(). It has one member for each of the 24 keys written there,
// with optional members for values that can be null.
struct Exercise {
  std::uint32_t id = 0;
  std::string name;
  bool locked = false;
  std::optional<std::string> deadline_description;
  std::optional<std::string> deadline;
  std::optional<std::string> soft_deadline;
  std::optional<std::string> soft_deadline_description;
  std::string checksum;
  std::string return_url;
  std::string zip_url;
  bool returnable = false;
  bool requires_review = false;
  bool attempted = false;
  bool completed = false;
  bool reviewed = false;
  bool all_review_points_given = false;
  std::optional<std::uint32_t> memory_limit;
  std::vector<std::string> runtime_params;
  std::optional<std::string> valgrind_strategy;
  bool code_review_requests_enabled = false;
  bool run_tests_locally_action_enabled = false;
  std::optional<std::string> latest_submission_url;
  std::optional<std::uint32_t> latest_submission_id;
  std::optional<std::string> solution_zip_url;

  // The description is built once, as a function-local static. Each entry binds a member pointer
  // to its JSON key.
  static const RecordDesc& describe() {
    static const RecordDesc desc(
        "Exercise",
        {
            field<&Exercise::id>("id"),
            field<&Exercise::name>("name"),
            field<&Exercise::locked>("locked"),
            field<&Exercise::deadline_description>("deadline_description"),
            field<&Exercise::deadline>("deadline"),
            field<&Exercise::soft_deadline>("soft_deadline"),
            field<&Exercise::soft_deadline_description>("soft_deadline_description"),
            field<&Exercise::checksum>("checksum"),
            field<&Exercise::return_url>("return_url"),
            field<&Exercise::zip_url>("zip_url"),
            field<&Exercise::returnable>("returnable"),
            field<&Exercise::requires_review>("requires_review"),
            field<&Exercise::attempted>("attempted"),
            field<&Exercise::completed>("completed"),
            field<&Exercise::reviewed>("reviewed"),
            field<&Exercise::all_review_points_given>("all_review_points_given"),
            field<&Exercise::memory_limit>("memory_limit"),
            field<&Exercise::runtime_params>("runtime_params"),
            field<&Exercise::valgrind_strategy>("valgrind_strategy"),
            field<&Exercise::code_review_requests_enabled>("code_review_requests_enabled"),
            field<&Exercise::run_tests_locally_action_enabled>("run_tests_locally_action_enabled"),
            field<&Exercise::latest_submission_url>("latest_submission_url"),
            field<&Exercise::latest_submission_id>("latest_submission_id"),
            field<&Exercise::solution_zip_url>("solution_zip_url"),
        });
    return desc;
  }
};

// Only the id: every other key is skipped.
struct ExerciseId {
  // Decoding the same 20 MB reply into this type measures how fast the reader passes over the 23
  // unmapped keys in each record.
  std::uint32_t id = 0;
  static const RecordDesc& describe() {
    static const RecordDesc desc("ExerciseId", {field<&ExerciseId::id>("id")});
    return desc;
  }
};

// Builds the reply once and keeps it for the whole run. Ids start at 1000. Some values vary by
// index: locked when i % 7 == 0, attempted when i % 3 == 0, completed when i % 5 == 0. For
// example, i = 15 gives the name "part1-15_sum_of_numbers".
const std::string& reply() {
  static const std::string text = [] {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    // The size check runs before each record is added, so the text ends at 20,000,000 bytes or
    // more, exceeding that by less than one record.
    for (std::uint32_t i = 0; out.size() < 20'000'000; ++i) {
      const std::string base =
          "https://courses.example.org/api/v8/core/exercises/" + std::to_string(1000 + i);
      w.begin_object()
          .key("id")
          .number(1000 + i)
          .key("name")
          .string("part" + std::to_string(i % 14) + "-" + std::to_string(i) + "_sum_of_numbers")
          .key("locked")
          .boolean(i % 7 == 0)
          .key("deadline_description")
          .string("2024-03-05 23:59:00 +0200")
          .key("deadline")
          .string("2024-03-05T23:59:00.000+02:00")
          .key("soft_deadline")
          .null()
          .key("soft_deadline_description")
          .null()
          .key("checksum")
          .string("4c2a7ff3e9d1b8c6a5f0e4d3c2b1a09" + std::to_string(i % 10))
          .key("return_url")
          .string(base + "/submissions")
          .key("zip_url")
          .string(base + "/download")
          .key("returnable")
          .boolean(true)
          .key("requires_review")
          .boolean(false)
          .key("attempted")
          .boolean(i % 3 == 0)
          .key("completed")
          .boolean(i % 5 == 0)
          .key("reviewed")
          .boolean(false)
          .key("all_review_points_given")
          .boolean(true)
          .key("memory_limit")
          .number(std::uint64_t{512})
          .key("runtime_params")
          .begin_array()
          .string("-Xss64M")
          .end_array()
          .key("valgrind_strategy")
          .string("fail")
          .key("code_review_requests_enabled")
          .boolean(true)
          .key("run_tests_locally_action_enabled")
          .boolean(true)
          .key("latest_submission_url")
          .string("https://courses.example.org/api/v8/core/submissions/" +
                  std::to_string(7000000 + i))
          .key("latest_submission_id")
          .number(7000000 + i)
          .key("solution_zip_url")
          .string(base + "/solution/download")
          .end_object();
    }
    // Closes the array only after the loop, so the whole text is a single JSON array.
    w.end_array();
    return out;
  }();
  return text;
}

// Decodes the full reply into a vector of T on every iteration. A failure reports the decoder's
// own message as the error.
template <typename T>
void BM_Decode(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto r = decode_json<std::vector<T>>(text);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Throughput comes from the full text size per iteration, whatever T maps.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Runs buffer_json over the same text, with no typed records, for comparison with the two decoding
// runs.
void BM_Buffer(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto r = buffer_json(text);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same template times two record shapes over one reply: the full record and the id-only
// record.
BENCHMARK(BM_Decode<Exercise>)->Name("decode_records_20MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode<ExerciseId>)->Name("decode_skipping_20MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer)->Name("buffer_tree_20MB")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
