/*
 * Lists an exercise's test methods by driving the Java-side scanner inside the context's machine,
 * decodes its JSON answer into `TestMethod` records, and turns those into an exercise description.
 * `scan_tests` makes one scanner instance, sets the class path, adds one `java.io.File` per
 * source, calls `findTests`, clears the sources and converts the answer to JSON, stopping at the
 * first failed step. Every failure goes through `failure`, which reads and then empties the
 * captured stdout and stderr files, so the next report holds only what Java prints after this one.
 */
#include "plugins/java/test_scanner.h"

#include <fmt/format.h>

#include "decode/json.h"
#include "util/file_util.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kScannerClass = "lab.velk.testscanner.TestScanner";

// A failed call: the error carries what Java printed since the files were
// last emptied, and they are emptied for the next report.
JavaRunError failure(const JvmContext& context, BoxedError cause) {
  auto out = read_file_to_string_lossy(context.stdout_file());
  if (!out) return JavaRunError::file_error(std::move(out.error()));
  auto err = read_file_to_string_lossy(context.stderr_file());
  if (!err) return JavaRunError::file_error(std::move(err.error()));
  (void)create_file(context.stdout_file());
  (void)create_file(context.stderr_file());
  return JavaRunError::java_bridge(std::move(*out), std::move(*err), std::move(cause));
}

// Built with `push_back` rather than a braced list, because an initializer list hands out only
// const elements, which would force a copy of the `Arg`.
std::vector<java::Arg> one_arg(java::Arg arg) {
  std::vector<java::Arg> args;
  args.push_back(std::move(arg));
  return args;
}

}  // namespace

const RecordDesc& TestMethod::describe() {
  static const RecordDesc desc("TestMethod", {
                                                 field<&TestMethod::class_name>("className"),
                                                 field<&TestMethod::method_name>("methodName"),
                                                 field<&TestMethod::points>("points"),
                                             });
  return desc;
}

std::expected<std::vector<TestMethod>, DecodeError> decode_test_methods(std::string_view json) {
  // `require_end` turns any text after the array, other than white space, into a decoding error.
  return decode_json<std::vector<TestMethod>>(json, JsonOptions{.require_end = true});
}

std::expected<std::vector<TestMethod>, JavaRunError> scan_tests(
    const JvmContext& context, std::string class_path, std::vector<std::filesystem::path> sources) {
  java::Jvm& jvm = context.jvm();
  // Boxes any error type, whether from a Java call or from decoding, into the same `JavaBridge`
  // failure.
  auto fail = [&](auto error) {
    return std::unexpected(failure(context, box_error(std::move(error))));
  };
  auto scanner = jvm.new_instance(kScannerClass, {});
  if (!scanner) return fail(std::move(scanner.error()));
  if (auto set =
          jvm.invoke(*scanner, "setClassPath", one_arg(java::Arg::text(std::move(class_path))));
      !set)
    return fail(std::move(set.error()));
  for (const auto& source : sources) {
    auto file =
        jvm.new_instance("java.io.File", one_arg(java::Arg::text(utf8_lossy(source.native()))));
    if (!file) return fail(std::move(file.error()));
    if (auto added =
            jvm.invoke(*scanner, "addSource", one_arg(java::Arg::instance(std::move(*file))));
        !added)
      return fail(std::move(added.error()));
  }
  auto found = jvm.invoke(*scanner, "findTests", {});
  if (!found) return fail(std::move(found.error()));
  // A failure to clear discards the tests already found, even though `findTests` succeeded.
  if (auto cleared = jvm.invoke(*scanner, "clearSources", {}); !cleared)
    return fail(std::move(cleared.error()));
  auto json = jvm.to_json(*found);
  if (!json) return fail(std::move(json.error()));
  auto methods = decode_test_methods(*json);
  if (!methods) return fail(std::move(methods.error()));
  return std::move(*methods);
}

// The names take the same "<class> <method>" form as the Java runner's result names, e.g. "FooTest
// bar".
ExerciseDesc to_exercise_desc(std::string name, std::vector<TestMethod> methods) {
  ExerciseDesc desc{.name = std::move(name), .tests = {}};
  desc.tests.reserve(methods.size());
  for (auto& method : methods) {
    desc.tests.push_back(TestDesc{
        .name = fmt::format("{} {}", method.class_name, method.method_name),
        .points = std::move(method.points),
    });
  }
  return desc;
}

}  // namespace velk
