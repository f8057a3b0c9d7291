#pragma once

#include <string>
#include <vector>

namespace velk {

/// One test that an exercise holds.
struct TestDesc {
  /// The Ant plugin forms it as the class name, one space, the method name.
  std::string name;
  std::vector<std::string> points;

  bool operator==(const TestDesc&) const = default;
};

/// The tests that an exercise holds, as a test scan finds them.
struct ExerciseDesc {
  std::string name;
  std::vector<TestDesc> tests;

  bool operator==(const ExerciseDesc&) const = default;
};

}  // namespace velk
