/*
 * Turns plain text into runner arguments: JVM options from a string or from the environment, and
 * one argument per test description.
 */
#include "plugins/java/junit_runner_args.h"

#include <algorithm>
#include <cstdlib>

#include "util/text.h"
#include "util/unicode_text.h"

namespace velk {

std::vector<std::string> jvm_options_arguments(std::optional<std::string_view> value) {
  std::vector<std::string> out;
  if (!value || !is_valid_utf8(*value)) return out;
  std::string_view rest = *value;
  for (;;) {
    const size_t cut = rest.find(" +");
    const std::string_view piece = trim_unicode_white_space(rest.substr(0, cut));
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) return out;
    // Skips the two-character separator; for example "-Xmx1g +-Da=b" yields "-Xmx1g" and "-Da=b".
    rest.remove_prefix(cut + 2);
  }
}

std::vector<std::string> jvm_options_from_environment() {
  const char* value = std::getenv("JVM_OPTIONS");
  if (value == nullptr) return {};
  return jvm_options_arguments(std::string_view(value));
}

std::string junit_test_argument(const TestDesc& test) {
  std::string out = test.name;
  std::ranges::replace(out, ' ', '.');
  out += '{';
  // For example, the name "Foo Test" with points p1 and p2 gives "Foo.Test{p1,p2}", and no points
  // gives "Foo.Test{}".
  for (size_t i = 0; i < test.points.size(); ++i) {
    if (i > 0) out += ',';
    out += test.points[i];
  }
  out += '}';
  return out;
}

}  // namespace velk
