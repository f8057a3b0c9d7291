// Speed of the library's own files: decoding and writing a large course
// record, and loading a projects directory of many courses (under its lock,
// with nothing to prune) and the settings file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decode/toml_source.h"
#include "decode/toml_writer.h"
#include "velkit/projects_config.h"
#include "velkit/velk_config.h"

namespace {

using namespace velk;
namespace fs = std::filesystem;

// Exercise names are grouped 20 to a part: i = 45 gives "part2-45_exercise". Ids start at 100000,
// and the index appended to each checksum keeps them all distinct.
CourseConfig make_course(const std::string& name, int exercises) {
  CourseConfig course{name, {}};
  for (int i = 0; i < exercises; ++i) {
    course.exercises["part" + std::to_string(i / 20) + "-" + std::to_string(i) + "_exercise"] =
        ProjectsDirExercise{static_cast<std::uint32_t>(100000 + i),
                            "0123456789abcdef0123456789abcdef" + std::to_string(i)};
  }
  return course;
}

// A scratch directory under the system's temp directory, removed afterwards.
struct Scratch {
  fs::path path;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "velk-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the writable buffer in place and creates that directory.
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
};

// Writes a course with the library's own writer, then reads the file back. The decode benchmark
// therefore parses exactly what the writer produces. The scratch folder goes away on return, after
// the read.
std::string course_text(int exercises) {
  Scratch scratch;
  if (!save_course_config(make_course("course", exercises), scratch.path)) std::abort();
  std::ifstream in(scratch.path / "course" / "course_config.toml");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_DecodeCourseRecord(benchmark::State& state) {
  const std::string text = course_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto course = decode_toml<CourseConfig>(text);
    if (!course) std::abort();
    benchmark::DoNotOptimize(course);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeCourseRecord)->Arg(100)->Arg(2000);

// Saves into the same folder on every iteration, so each run after the first overwrites the
// earlier file.
void BM_SaveCourseRecord(benchmark::State& state) {
  Scratch scratch;
  const CourseConfig course = make_course("course", static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!save_course_config(course, scratch.path)) std::abort();
  }
}
BENCHMARK(BM_SaveCourseRecord)->Arg(100)->Arg(2000);

// Courses, exercises per course.
void BM_LoadProjectsDir(benchmark::State& state) {
  Scratch scratch;
  const int courses = static_cast<int>(state.range(0));
  // Argument pairs {20, 100} and {1, 5000} give 2,000 and 5,000 exercises. A folder is created for
  // every recorded exercise before the course is saved.
  for (int c = 0; c < courses; ++c) {
    CourseConfig course =
        make_course("course" + std::to_string(c), static_cast<int>(state.range(1)));
    for (const auto& entry : course.exercises) {
      fs::create_directories(scratch.path / course.course / entry.first);
    }
    if (!save_course_config(course, scratch.path)) std::abort();
  }
  for (auto _ : state) {
    auto config = load_projects_config(scratch.path);
    if (!config) std::abort();
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_LoadProjectsDir)->Args({20, 100})->Args({1, 5000})->Unit(benchmark::kMillisecond);

void BM_LoadSettings(benchmark::State& state) {
  Scratch scratch;
  ::setenv("VELKIT_DEFAULT_PROJECTS_DIR", (scratch.path / "projects").c_str(), 1);
  const fs::path location = scratch.path / "velk-bench" / "config.toml";
  auto config = load_velk_config("bench", location);
  if (!config) std::abort();
  // Stores 20 integer settings, key0 to key19, and saves them, so each timed load reads a file
  // that holds them.
  for (int i = 0; i < 20; ++i) config->insert_setting("key" + std::to_string(i), TomlValue(i));
  if (!save_velk_config(*config)) std::abort();
  for (auto _ : state) {
    auto loaded = load_velk_config("bench", location);
    if (!loaded) std::abort();
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadSettings);

}  // namespace

BENCHMARK_MAIN();
