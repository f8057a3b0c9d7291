// The course download against the fake course server answering every
// request after 50 ms: four workers should overlap their archive requests,
// and an unchanged course should cost only its listing request.
//
//   build/bench/velk_course_download_bench
//
// Compare "DownloadAll" with 100 / 4 x "OneArchiveRequest" (the goal is at
// most 1.3 times that), and "DownloadUnchanged" with "ListingRequest" (the
// goal is less than 50 ms more).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

#include "client/skelvo_client.h"
#include "support/fake_course_server.h"
#include "support/temp_dir.h"
#include "util/byte_writer.h"
#include "velkit/course_download.h"
#include "velkit/download_scenario.h"

namespace {

namespace fs = std::filesystem;
// Number of exercises in the fake course. It sets the ids 1..100 and is the download or skip count
// that BM_DownloadAll and BM_DownloadUnchanged expect.
constexpr std::size_t kExercises = 100;

// Fixture shared by every benchmark in the file. It owns the temp directory that holds the
// scenario and the projects folder, the fake server serving that scenario with a 50 ms delay, and
// the id list.
struct Setup {
  velk::testing::TempDir dir;
  std::unique_ptr<velk::testing::FakeCourseServer> server;
  std::vector<std::uint32_t> ids;

  Setup() {
    // The scenario must be written first, because the server's Options point at dir / "scenario"
    // when it starts.
    velk::testing::write_download_scenario(dir / "scenario",
                                           velk::testing::small_exercises(kExercises));
    server = std::make_unique<velk::testing::FakeCourseServer>(
        velk::testing::FakeCourseServer::Options{dir / "scenario", {"--delay-ms", "50"}});
    // std::iota starting at 1u fills the list with 1, 2, ..., 100, one id per exercise in the
    // scenario.
    ids.resize(kExercises);
    std::iota(ids.begin(), ids.end(), 1u);
  }

  // Builds a new client on each call, aimed at the server's base URL with a trailing "/", and
  // gives it a preset bearer token so requests go out logged in.
  [[nodiscard]] velk::SkelvoClient client() const {
    auto c = velk::SkelvoClient::client_new(*velk::Url::parse(server->base_url() + "/"), "velkterm",
                                            "1.1.2");
    c.set_token(
        velk::LoginToken{"student-preset-token", velk::TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

  // Deletes and recreates dir / "projects" so a download starts from an empty folder.
  // BM_DownloadAll and BM_DownloadUnchanged share this folder, so each call wipes whatever the
  // other left there.
  [[nodiscard]] fs::path fresh_projects() const {
    const fs::path p = dir / "projects";
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }
};

// The function-local static builds the scenario and server on first use, only once for the whole
// run, and destroys them at program exit.
Setup& setup() {
  static Setup s;
  return s;
}

// Baseline: a single archive request for exercise 1, read into a string in memory, with a fixed 10
// iterations.
void BM_OneArchiveRequest(benchmark::State& state) {
  const auto client = setup().client();
  for (auto _ : state) {
    std::string archive;
    velk::StringWriter writer(archive);
    if (!client.download_exercise(1, writer)) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(archive);
  }
}
BENCHMARK(BM_OneArchiveRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Baseline for the unchanged case: one listing request that covers all 100 ids.
void BM_ListingRequest(benchmark::State& state) {
  const auto client = setup().client();
  for (auto _ : state) {
    auto details = client.get_exercises_details(setup().ids);
    if (!details) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(details);
  }
}
BENCHMARK(BM_ListingRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_DownloadAll(benchmark::State& state) {
  const auto client = setup().client();
  for (auto _ : state) {
    // Wiping the projects folder runs with the clock paused, so only the download itself is timed.
    state.PauseTiming();
    const fs::path projects = setup().fresh_projects();
    state.ResumeTiming();
    auto outcome = velk::download_or_update_course_exercises(client, projects, setup().ids, true);
    // The run counts only if it ends in AllDownloaded with exactly 100 downloaded exercises.
    if (!outcome || !std::holds_alternative<velk::AllDownloaded>(*outcome) ||
        std::get<velk::AllDownloaded>(*outcome).downloaded.size() != kExercises)
      state.SkipWithError("download failed");
  }
}
BENCHMARK(BM_DownloadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DownloadUnchanged(benchmark::State& state) {
  const auto client = setup().client();
  const fs::path projects = setup().fresh_projects();
  // An untimed first download fills the projects folder, so every timed run finds all exercises
  // already present.
  if (!velk::download_or_update_course_exercises(client, projects, setup().ids, true)) {
    state.SkipWithError("first download failed");
    return;
  }
  // Clears the server's request log so that the check after the loop sees only requests made by
  // the timed runs.
  setup().server->clear_requests();
  for (auto _ : state) {
    auto outcome = velk::download_or_update_course_exercises(client, projects, setup().ids, true);
    if (!outcome || std::get<velk::AllDownloaded>(*outcome).skipped.size() != kExercises)
      state.SkipWithError("not all skipped");
  }
  // Any request whose path ends in "/download" means an archive was fetched even though the course
  // had not changed.
  for (const auto& r : setup().server->requests()) {
    if (r.path.ends_with("/download")) state.SkipWithError("an archive was requested");
  }
}
BENCHMARK(BM_DownloadUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
