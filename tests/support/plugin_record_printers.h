#pragma once

// How a failed comparison shows the records of a test run: field by field,
// where GoogleTest would otherwise dump their bytes. Included by every test
// that compares them whole, so that each sees the same printer.

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "framework/plugin/exercise_desc.h"
#include "framework/plugin/run_result.h"
#include "framework/plugin/test_timeout.h"

namespace velk {

inline void PrintTo(RunOutcome outcome, std::ostream* os) { *os << run_outcome_name(outcome); }

inline void PrintTo(const TestResult& test, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "TestResult{name: " << PrintToString(test.name)
      << ", successful: " << (test.successful ? "true" : "false")
      << ", points: " << PrintToString(test.points) << ", message: " << PrintToString(test.message)
      << ", exception: " << PrintToString(test.exception) << "}";
}

inline void PrintTo(const RunResult& result, std::ostream* os) {
  *os << "RunResult{status: " << run_outcome_name(result.status) << ", test_results: [";
  for (const auto& test : result.test_results) {
    *os << "\n  ";
    PrintTo(test, os);
  }
  // The logs in name order, so that two results print alike.
  const std::map<std::string, std::string> logs(result.logs.begin(), result.logs.end());
  *os << (result.test_results.empty() ? "]" : "\n]") << ", logs: " << ::testing::PrintToString(logs)
      << "}";
}

inline void PrintTo(const TestTimeout& timeout, std::ostream* os) {
  *os << "TestTimeout{seconds: " << timeout.seconds << ", nanoseconds: " << timeout.nanoseconds
      << "}";
}

inline void PrintTo(const TestDesc& test, std::ostream* os) {
  *os << "TestDesc{name: " << ::testing::PrintToString(test.name)
      << ", points: " << ::testing::PrintToString(test.points) << "}";
}

inline void PrintTo(const ExerciseDesc& exercise, std::ostream* os) {
  *os << "ExerciseDesc{name: " << ::testing::PrintToString(exercise.name)
      << ", tests: " << ::testing::PrintToString(exercise.tests) << "}";
}

}  // namespace velk
