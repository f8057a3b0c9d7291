/*
 * Tests that an interpreter's version is cached by the identity of the file the command runs: its
 * resolved path, its size and its modification time in seconds and nanoseconds. A global
 * environment points XDG_DATA_HOME at a temp folder for the whole binary, so cached versions land
 * there. counting_interpreter is a shell script that logs each version query, and queries() counts
 * those log lines. A cache entry is reused only for an unchanged identity and a readable, valid
 * entry; otherwise the query runs again and the entry is rewritten.
 */
#include "plugins/python3/python_version_cache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "plugins/fixture_exercise.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/file_util.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Every Python run of this test binary remembers its interpreter's version
// below the local data folder: that folder is one of this run, never the
// real home's.
class PrivateDataHome : public ::testing::Environment {
 public:
  // SetUp and TearDown run once around all tests of the binary.
  void SetUp() override {
    dir_ = std::make_unique<testing::TempDir>();
    env_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", dir_->path().string());
  }
  void TearDown() override {
    // Resets in reverse order of creation: XDG_DATA_HOME is restored before its folder is deleted.
    env_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<testing::TempDir> dir_;
  std::unique_ptr<testing::ScopedEnv> env_;
};
// Registration happens during static initialisation, and gtest takes ownership of the environment
// object. The pointer is kept only for that side effect.
[[maybe_unused]] ::testing::Environment* const kPrivateDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

// An interpreter that adds a line to `calls` at every version query.
PythonInterpreter counting_interpreter(const testing::TempDir& dir, std::string_view version) {
  // The script answers a "-c" call by appending "query" to the calls file and printing the
  // version. Any other call exits 0 silently. The "\\n" in the C++ literal reaches printf as a
  // backslash escape, so "3\\n11\\n2\\n" prints three lines: 3, 11 and 2.
  const fs::path path = testing::write_executable(
      dir / "bin/python",
      fmt::format("#!/bin/sh\n"
                  "if [ \"$1\" = -c ]; then echo query >> '{}'; printf '{}'; exit 0; fi\n"
                  "exit 0\n",
                  (dir / "calls").string(), version));
  return PythonInterpreter{PythonInterpreter::Kind::CustomPath, path.string()};
}

// One line is written per query, so the newline count is the query count; with no calls file it is
// 0.
std::size_t queries(const testing::TempDir& dir) {
  auto text = read_file_to_string(dir / "calls");
  if (!text) return 0;
  return static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
}

// Sets both access and modification time to whole seconds. A failed ASSERT ends only this helper,
// not the calling test.
void set_mtime(const fs::path& path, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Three runs of the same unchanged interpreter must query its version only once.
TEST(PythonVersionCacheTest, AnUnchangedInterpreterIsAskedOnce) {
  const testing::TempDir dir;
  const auto interpreter = counting_interpreter(dir, "3\\n11\\n2\\n");
  dir.write("ex/.velkproject.yml", "");
  for (int run = 0; run < 3; ++run) {
    auto output = run_python3_module_with(interpreter, dir / "ex", {});
    ASSERT_TRUE(output.has_value()) << error_chain(output.error());
  }
  EXPECT_EQ(queries(dir), 1u);
}

// The cache answers only for exactly the file it was asked about; anything
// else about the entry sends the query again.
TEST(PythonVersionCacheTest, WhatMakesTheQueryRunAgain) {
  const struct {
    const char* name;
    std::function<void(const fs::path& interpreter, const fs::path& entry_dir)> change;
    std::size_t queries;
  } cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, 1},
      {"modified", [](const fs::path& p, const fs::path&) { set_mtime(p, 1'000'000'000); }, 2},
      {"grown",
       [](const fs::path& p, const fs::path&) {
         // Appending changes the file size; resetting the mtime afterwards shows that a size
         // change alone forces a new query.
         std::ofstream(p, std::ios::app) << "# updated\n";
         set_mtime(p, 1'500'000'000);  // the same time as before
       },
       2},
      {"damaged entry",
       [](const fs::path&, const fs::path& d) {
         // Each entry in the cache folder is overwritten with text that is not a full entry.
         for (const auto& e : fs::directory_iterator(d))
           std::ignore = write_to_file("3\n", e.path());
       },
       2},
      {"entry with a bad version",
       [](const fs::path&, const fs::path& d) {
         for (const auto& e : fs::directory_iterator(d)) {
           std::string text = *read_file_to_string(e.path());
           // The entry holds the version as text; turning the last "3.11.2" into "3.x.2" makes it
           // unparsable while leaving the rest of the entry intact.
           text.replace(text.rfind("3.11.2"), 6, "3.x.2");
           std::ignore = write_to_file(text, e.path());
         }
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const auto interpreter = counting_interpreter(dir, "3\\n11\\n2\\n");
    // A fixed starting mtime lets the "grown" case put back exactly the same time, so only the
    // size differs.
    set_mtime(interpreter.path, 1'500'000'000);
    const fs::path cache = dir / "cache";
    std::size_t asked = 0;
    // The identity is computed afresh on each call, so a change made between calls is seen. The
    // query lambda only counts how often it is called.
    auto ask = [&] {
      return cached_python_version(identify_interpreter(interpreter), cache,
                                   [&]() -> std::expected<PythonVersion, Python3RunError> {
                                     ++asked;
                                     return PythonVersion{3, 11, 2};
                                   });
    };
    auto first = ask();
    ASSERT_TRUE(first.has_value()) << error_chain(first.error());
    c.change(interpreter.path, cache);
    auto second = ask();
    ASSERT_TRUE(second.has_value()) << error_chain(second.error());
    EXPECT_EQ(*second, (PythonVersion{3, 11, 2}));
    EXPECT_EQ(asked, c.queries);
    // The entry was written anew: a third run asks nobody.
    auto third = ask();
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(asked, c.queries);
  }
}

// With no cache folder, or a cache path that is a regular file, every call runs the query. That
// gives 2 + 2 calls, plus 2 calls with a default-constructed identity, for 6 in all.
TEST(PythonVersionCacheTest, WithoutAUsableCacheTheQuerySimplyRuns) {
  const testing::TempDir dir;
  const auto interpreter = counting_interpreter(dir, "3\\n12\\n0\\n");
  dir.write("cache-is-a-file", "");
  int calls = 0;
  auto query = [&]() -> std::expected<PythonVersion, Python3RunError> {
    ++calls;
    return PythonVersion{3, 12, 0};
  };
  const auto identity = identify_interpreter(interpreter);
  ASSERT_TRUE(identity.has_value());
  for (const auto& cache : {std::optional<fs::path>(), std::optional(dir / "cache-is-a-file")}) {
    for (int run = 0; run < 2; ++run) {
      auto version = cached_python_version(identity, cache, query);
      ASSERT_TRUE(version.has_value());
    }
  }
  // Calls with a default-constructed identity also fall through to the query each time.
  for (int run = 0; run < 2; ++run) std::ignore = cached_python_version({}, dir / "cache", query);
  EXPECT_EQ(calls, 6);
  // A failed query is not remembered.
  auto failing = []() -> std::expected<PythonVersion, Python3RunError> {
    return std::unexpected(Python3RunError::version_print_error(""));
  };
  // A failing query returns its error, and the cache folder is not even created.
  EXPECT_FALSE(cached_python_version(identity, dir / "cache2", failing).has_value());
  EXPECT_FALSE(fs::exists(dir / "cache2"));
}

// The identity follows a PATH lookup through the symlink to the canonical real file, and takes its
// size and nanosecond mtime from stat. If the command is not found on PATH, or a custom path does
// not exist, there is no identity.
TEST(PythonVersionCacheTest, TheIdentityIsTheFileTheCommandRuns) {
  const testing::TempDir dir;
  const fs::path real = testing::write_executable(dir / "real/python3.11", "#!/bin/sh\n");
  fs::create_directories(dir / "bin");
  fs::create_symlink(real, dir / "bin/python3");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  {
    // Looked up on the search path, the link resolved.
    const testing::ScopedEnv path("PATH", (dir / "bin").string());
    const auto identity = identify_interpreter(PythonInterpreter{});
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->resolved_path, fs::canonical(real).string());
    EXPECT_EQ(identity->size, static_cast<std::uintmax_t>(st.st_size));
    EXPECT_EQ(identity->modified_seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(identity->modified_nanoseconds, st.st_mtim.tv_nsec);
  }
  {
    const testing::ScopedEnv path("PATH", (dir / "nothing-here").string());
    EXPECT_FALSE(identify_interpreter(PythonInterpreter{}).has_value());
  }
  EXPECT_FALSE(
      identify_interpreter({PythonInterpreter::Kind::CustomPath, (dir / "missing").string()})
          .has_value());
}

}  // namespace
}  // namespace velk
