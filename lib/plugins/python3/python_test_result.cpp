/*
 * Reads the records that the Python test module writes and converts each one to the framework's
 * `TestResult`. `parse_python_test_results` decodes the whole text with the field table from
 * `describe`. `failed_points_of` gathers the points of every failing record, and
 * `convert_python_test_result` removes those from each record's own points. A point shared by any
 * failed test is therefore awarded by no test. Conversion also shortens four-piece names and
 * assertion-style messages before bounding the result.
 */
#include "plugins/python3/python_test_result.h"

#include <algorithm>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/results_json.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

// The byte length of both phrases; the static_assert keeps them equal.
constexpr size_t kAssertPrefixLength = 19;
constexpr std::string_view kTrueIsNotFalse = "true is not false :";
constexpr std::string_view kFalseIsNotTrue = "false is not true :";
static_assert(kTrueIsNotFalse.size() == kAssertPrefixLength &&
              kFalseIsNotTrue.size() == kAssertPrefixLength);

bool starts_with_assert_phrase(std::string_view message) {
  // Under lower-casing no other character yields the ASCII letters of the
  // phrases (the Kelvin sign gives "k", which they lack), so a message that
  // starts with 19 ASCII bytes is decided by mapping those alone.
  const size_t head = std::min(message.size(), kAssertPrefixLength);
  // Example: "False is not true : 1 != 2" has 19 ASCII leading bytes, so only those are lowered,
  // giving "false is not true :", a match.
  const bool ascii_head =
      std::ranges::all_of(message.substr(0, head), [](unsigned char c) { return c < 0x80; });
  std::string lowered;
  if (ascii_head) {
    lowered.assign(message.substr(0, head));
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    // A non-ASCII character in the head may change length when lowered, so the whole message is
    // lowered.
    lowered = to_lower_full(message);
  }
  // Too short to hold a phrase, such as an empty message: no match.
  if (lowered.size() < kAssertPrefixLength) return false;
  const std::string_view start = std::string_view(lowered).substr(0, kAssertPrefixLength);
  return start == kTrueIsNotFalse || start == kFalseIsNotTrue;
}

std::string short_test_name(std::string name) {
  // Exactly four dotted pieces (package, module, class, method) become
  // "class: method"; empty pieces count.
  if (std::ranges::count(name, '.') != 3) return name;
  // Example: "test.test_calc.TestCalc.test_add" has its second dot after "test_calc" and its third
  // after "TestCalc", giving "TestCalc: test_add". "a...b" gives ": b".
  const size_t second_dot = name.find('.', name.find('.') + 1);
  const size_t third_dot = name.find('.', second_dot + 1);
  return name.substr(second_dot + 1, third_dot - second_dot - 1) + ": " +
         name.substr(third_dot + 1);
}

std::string short_message(std::string message) {
  if (!starts_with_assert_phrase(message)) return message;
  // The cut is made on the original message at byte 19, so "TRUE is not false :  x " becomes "x".
  return std::string(
      trim_unicode_white_space(std::string_view(message).substr(kAssertPrefixLength)));
}

}  // namespace

// Keys are the member names. Only `backtrace` is given `or_default`.
const RecordDesc& PythonTestResult::describe() {
  static const RecordDesc desc("PythonTestResult",
                               {
                                   field<&PythonTestResult::name>("name"),
                                   field<&PythonTestResult::passed>("passed"),
                                   field<&PythonTestResult::points>("points"),
                                   field<&PythonTestResult::message>("message"),
                                   field<&PythonTestResult::backtrace>("backtrace").or_default(),
                               });
  return desc;
}

std::expected<std::vector<PythonTestResult>, DecodeError> parse_python_test_results(
    std::string_view text) {
  std::vector<PythonTestResult> records;
  // The decoder fills `records` through the thunk. On failure its error is passed on and the
  // partial records are dropped.
  if (auto decoded =
          decode_results_text_with(text, &read_thunk<std::vector<PythonTestResult>>, &records);
      !decoded)
    return std::unexpected(std::move(decoded.error()));
  return records;
}

std::unordered_set<std::string> failed_points_of(const std::vector<PythonTestResult>& results) {
  std::unordered_set<std::string> failed;
  for (const auto& result : results) {
    // A point listed by several failing tests is kept once by the set.
    if (!result.passed) failed.insert(result.points.begin(), result.points.end());
  }
  return failed;
}

TestResult convert_python_test_result(PythonTestResult result,
                                      const std::unordered_set<std::string>& failed_points) {
  // Points are dropped before conversion, so a record that passed can still lose a point that
  // another test failed.
  std::erase_if(result.points,
                [&](const std::string& point) { return failed_points.contains(point); });
  return bounded_test_result(TestResult{
      .name = short_test_name(std::move(result.name)),
      .successful = result.passed,
      .points = std::move(result.points),
      .message = short_message(std::move(result.message)),
      .exception = std::move(result.backtrace),
  });
}

}  // namespace velk
