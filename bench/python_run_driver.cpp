// Runs one exercise's tests the way the program does (plugin detection, the
// dispatch's test run) and prints the outcome: the velk side of
// python_run_compare.py.
#include <cstdio>

#include "plugins/plugin_dispatch.h"
#include "util/error.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXERCISE_DIR\n", argv[0]);
    return 2;
  }
  auto instance = velk::create_language_plugin(argv[1]);
  if (!instance) {
    std::fprintf(stderr, "%s\n", velk::error_chain(instance.error()).c_str());
    return 1;
  }
  auto result = velk::run_plugin_tests(*instance, argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s\n", velk::error_chain(result.error()).c_str());
    return 1;
  }
  std::printf("%s %zu tests\n", std::string(velk::run_outcome_name(result->status)).c_str(),
              result->test_results.size());
  return 0;
}
