/*
 * Loads an exercise's settings file into `VelkProjectYml`. `describe` gives the field table that
 * the YAML decoder fills, with readers of its own for path lists, the Python version and
 * `no-tests`. `read_project_settings` reads at most kMaxProjectSettingsBytes and decodes them; a
 * missing file yields no settings, which `load_project_settings` turns into defaults. A read
 * failure becomes a `DecodeError` with an empty field path. A too-large file is therefore reported
 * as a deserialize error naming the path.
 */
#include "framework/velk_project_yml.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <variant>

#include "decode/record.h"
#include "decode/yaml_source.h"
#include "util/file_util.h"
#include "util/input_file.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_framework::velk_project_yml";

constexpr std::string_view kPythonVerExpecting =
    "A string in one of the following formats: {major_ver}, {major_ver}.{minor_ver}, or "
    "{major_ver}.{minor_ver}.{patch_ver} where each version is a non-negative integer";

DecodeError io_failure(const IoError& error) {
  return DecodeError(FieldPath(), ReaderError{error.message(), std::nullopt});
}

// ---------------------------------------------------------------------------
// Value readers

bool read_paths(Source& source, std::vector<std::filesystem::path>& out) {
  std::vector<std::string> texts;
  // `out` is cleared only after the whole list has been read, so a failed read leaves it as it
  // was.
  if (!read_value(source, texts)) return false;
  out.clear();
  out.reserve(texts.size());
  for (auto& text : texts) out.emplace_back(std::move(text));
  return true;
}

bool read_python_ver(Source& source, PythonVer& out) {
  // The raw text, so that 3.10 is never read as the fraction 3.1.
  std::string text;
  if (!source.read_string(text, kPythonVerExpecting)) return false;
  auto version = parse_python_version(text);
  // A version that does not parse is reported at this value through the source, with the parse
  // error's message.
  if (!version) return source.fail(version.error().message());
  out = *version;
  return true;
}

/// One point name as written: an integer (shown in decimal) or a text.
struct IntOrString {
  std::string text;

  static bool decode(Source& source, IntOrString& out) {
    std::variant<std::int64_t, std::string> value;
    // Takes either an integer or a string, so the points [1, "a"] become the texts "1" and "a".
    if (!read_untagged<std::int64_t, std::string>(source, "IntOrString", value)) return false;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      out.text = std::to_string(*number);
    } else {
      out.text = std::move(std::get<std::string>(value));
    }
    return true;
  }
};

/// The mapping form of `no-tests` (or a sequence holding the points list).
struct NoTestsPoints {
  std::vector<IntOrString> points;

  static const RecordDesc& describe() {
    static const RecordDesc desc("NoTestsPoints", {field<&NoTestsPoints::points>("points")});
    return desc;
  }
};

/// `no-tests` as written: a flag, or the points of a passing exercise.
using NoTestsWrapper = std::variant<bool, NoTestsPoints>;

bool read_no_tests(Source& source, NoTests& out) {
  NoTestsWrapper wrapper;
  // true or false gives that flag with no points. A mapping always sets the flag, so no-tests:
  // {points: [1, x]} gives flag true with the points "1" and "x".
  if (!read_untagged<bool, NoTestsPoints>(source, "NoTestsWrapper", wrapper)) return false;
  if (const bool* flag = std::get_if<bool>(&wrapper)) {
    out = NoTests{*flag, {}};
    return true;
  }
  auto& points = std::get<NoTestsPoints>(wrapper).points;
  out = NoTests{true, {}};
  out.points.reserve(points.size());
  for (auto& point : points) out.points.push_back(std::move(point.text));
  return true;
}

// ---------------------------------------------------------------------------
// Debug rendering

std::string debug_paths(const std::vector<std::filesystem::path>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_path(paths[i]);
  }
  return out + "]";
}

template <typename T, typename F>
std::string debug_optional(const std::optional<T>& value, F&& show) {
  // Renders an optional as Some(...) or None, with `show` formatting a present value.
  return value ? fmt::format("Some({})", show(*value)) : std::string("None");
}

std::string debug_number(std::uint32_t n) { return std::to_string(n); }

}  // namespace

std::string NoTests::debug() const {
  // The list gets no closing bracket here; the format string below adds it.
  std::string list = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) list += ", ";
    list += debug_quote(points[i]);
  }
  return fmt::format("NoTests {{ flag: {}, points: {}] }}", flag, list);
}

std::string PythonVer::debug() const {
  return fmt::format("PythonVer {{ major: {}, minor: {}, patch: {} }}", major,
                     debug_optional(minor, debug_number), debug_optional(patch, debug_number));
}

std::string VelkProjectYml::debug() const {
  return fmt::format(
      "VelkProjectYml {{ extra_student_files: {}, extra_exercise_files: {}, force_update: {}, "
      "tests_timeout_ms: {}, no_tests: {}, fail_on_valgrind_error: {}, "
      "minimum_python_version: {}, sandbox_image: {} }}",
      debug_paths(extra_student_files), debug_paths(extra_exercise_files),
      debug_paths(force_update), debug_optional(tests_timeout_ms, debug_number),
      debug_optional(no_tests, [](const NoTests& n) { return n.debug(); }),
      debug_optional(fail_on_valgrind_error,
                     [](bool b) { return std::string(b ? "true" : "false"); }),
      debug_optional(minimum_python_version, [](const PythonVer& v) { return v.debug(); }),
      debug_optional(sandbox_image, [](const std::string& s) { return debug_quote(s); }));
}

const RecordDesc& VelkProjectYml::describe() {
  // The three path lists fall back to empty when absent. The other fields have no fallback in this
  // table. The no-tests key is spelled with a hyphen, unlike the rest.
  static const RecordDesc desc(
      "VelkProjectYml",
      {
          field<&VelkProjectYml::extra_student_files, &read_paths>("extra_student_files")
              .or_default(),
          field<&VelkProjectYml::extra_exercise_files, &read_paths>("extra_exercise_files")
              .or_default(),
          field<&VelkProjectYml::force_update, &read_paths>("force_update").or_default(),
          field<&VelkProjectYml::tests_timeout_ms>("tests_timeout_ms"),
          field<&VelkProjectYml::no_tests, &read_no_tests>("no-tests"),
          field<&VelkProjectYml::fail_on_valgrind_error>("fail_on_valgrind_error"),
          field<&VelkProjectYml::minimum_python_version, &read_python_ver>(
              "minimum_python_version"),
          field<&VelkProjectYml::sandbox_image>("sandbox_image"),
      });
  return desc;
}

std::expected<PythonVer, ParseIntError> parse_python_version(std::string_view text) {
  std::array<std::optional<std::uint32_t>, 3> parts;
  std::size_t start = 0;
  // Reads up to three dot-separated parts: "3" gives {3, none, none} and "3.10" gives {3, 10,
  // none}. The first part is always set when the loop ends without an error.
  for (auto& part : parts) {
    const std::size_t dot = text.find('.', start);
    // When no dot follows, substr with npos takes the rest of the text.
    auto value = parse_u32(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!value) return std::unexpected(value.error());
    part = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return PythonVer{*parts[0], parts[1], parts[2]};
}

std::expected<VelkProjectYml, DecodeError> read_project_yml_document(std::string_view bytes) {
  return decode_yaml<VelkProjectYml>(bytes);
}

std::expected<std::string, IoError> read_project_settings_bytes(ByteReader& reader) {
  // Reading stops at the limit and fails with this message, instead of loading a larger file into
  // memory.
  return read_to_end(
      reader, kMaxProjectSettingsBytes,
      IoError::custom(IoErrorKind::InvalidData, "the settings file holds more than 1 MiB"));
}

std::expected<VelkProjectYml, DecodeError> read_project_yml_document(ByteReader& reader) {
  auto bytes = read_project_settings_bytes(reader);
  if (!bytes) return std::unexpected(io_failure(bytes.error()));
  return read_project_yml_document(*bytes);
}

std::expected<std::optional<VelkProjectYml>, FrameworkError> read_project_settings(
    const std::filesystem::path& exercise_dir) {
  const std::filesystem::path path = exercise_dir / kProjectSettingsFileName;
  std::error_code ec;
  // status follows links, so a dangling link, or any status error, counts as no settings file.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    log(LogLevel::Trace, kLogTarget, "no config found at {}", display_path(path));
    return std::nullopt;
  }
  log(LogLevel::Debug, kLogTarget, "reading .velkproject.yml from {}", display_path(path));
  // A directory opens fine here but is no file that could be read.
  if (std::filesystem::is_directory(status)) {
    return std::unexpected(
        FrameworkError::file_error(FileError::file_open(path, IoError::from_errno(EISDIR))));
  }
  auto file = InputFile::open(path);
  if (!file) {
    return std::unexpected(
        FrameworkError::file_error(FileError::file_open(path, std::move(file.error()))));
  }
  auto bytes = read_project_settings_bytes(*file);
  if (!bytes) {
    return std::unexpected(
        FrameworkError::yaml_deserialize(path, box_error(io_failure(bytes.error()))));
  }
  auto settings = read_project_yml_document(*bytes);
  if (!settings) {
    return std::unexpected(
        FrameworkError::yaml_deserialize(path, box_error(std::move(settings.error()))));
  }
  log(LogLevel::Trace, kLogTarget, "read {}", settings->debug());
  return std::move(*settings);
}

std::expected<VelkProjectYml, FrameworkError> load_project_settings(
    const std::filesystem::path& exercise_dir) {
  auto read = read_project_settings(exercise_dir);
  if (!read) return std::unexpected(std::move(read.error()));
  // A missing settings file gives default-constructed settings.
  return read->value_or(VelkProjectYml{});
}

}  // namespace velk
