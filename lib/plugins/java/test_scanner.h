#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "decode/record.h"
#include "framework/plugin/exercise_desc.h"
#include "plugins/java/java_run_error.h"
#include "plugins/java/jvm_context.h"

namespace velk {

/// One test method that the Java test scanner found, with its points.
struct TestMethod {
  std::string class_name;   // key "className"
  std::string method_name;  // key "methodName"
  std::vector<std::string> points;

  bool operator==(const TestMethod&) const = default;
  static const RecordDesc& describe();
};

/// The scanner's JSON answer: one array of records (as objects, or as arrays
/// of the three fields in order) and nothing after it but white space.
std::expected<std::vector<TestMethod>, DecodeError> decode_test_methods(std::string_view json);

/// Lists the test methods of the sources (.java and .jar files), whose
/// classes are loaded from `class_path`, with the Java scanner in the
/// context's machine. A failed Java call is `JavaBridge` with what Java
/// printed since the last failure; the capture files are emptied then.
std::expected<std::vector<TestMethod>, JavaRunError> scan_tests(
    const JvmContext& context, std::string class_path, std::vector<std::filesystem::path> sources);

/// The description named `name` with one test per method ("Class method"
/// and its points), in the scanner's order.
[[nodiscard]] ExerciseDesc to_exercise_desc(std::string name, std::vector<TestMethod> methods);

}  // namespace velk
