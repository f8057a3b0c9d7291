#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "framework/framework_error.h"
#include "util/byte_reader.h"
#include "util/parse_int.h"

namespace velk {

class RecordDesc;

/// The no-tests setting: the flag and the point names its passing test awards.
struct NoTests {
  bool flag = false;
  std::vector<std::string> points;

  bool operator==(const NoTests&) const = default;
  /// "NoTests { flag: true, points: [\"1\"] }".
  [[nodiscard]] std::string debug() const;
};

/// The lowest Python version an exercise accepts; absent parts count as 0.
struct PythonVer {
  uint32_t major = 0;
  std::optional<uint32_t> minor;
  std::optional<uint32_t> patch;

  bool operator==(const PythonVer&) const = default;
  /// "PythonVer { major: 3, minor: Some(8), patch: None }".
  [[nodiscard]] std::string debug() const;
};

/// The per-exercise settings of ".velkproject.yml". Every field is optional
/// in the file; the default value is what an exercise without the file gets.
struct VelkProjectYml {
  std::vector<std::filesystem::path> extra_student_files;
  std::vector<std::filesystem::path> extra_exercise_files;
  std::vector<std::filesystem::path> force_update;
  std::optional<uint32_t> tests_timeout_ms;
  std::optional<NoTests> no_tests;  // key "no-tests"
  std::optional<bool> fail_on_valgrind_error;
  std::optional<PythonVer> minimum_python_version;
  std::optional<std::string> sandbox_image;

  bool operator==(const VelkProjectYml&) const = default;
  /// The type name and every field by name and value, in declaration order.
  [[nodiscard]] std::string debug() const;
  /// How the record is read from a document (see velk_project_yml.cpp).
  static const RecordDesc& describe();
};

inline constexpr std::string_view kProjectSettingsFileName = ".velkproject.yml";

/// The most bytes a settings file may hold. Settings are a few lines; one
/// larger than this is refused rather than read into memory, wherever it
/// comes from (an archive entry of gigabytes of zeros compresses to little).
inline constexpr size_t kMaxProjectSettingsBytes = size_t{1} << 20;

/// The bytes of a settings file read from `reader` to its end; `InvalidData`
/// ("the settings file holds more than 1 MiB") as soon as it yields more than
/// `kMaxProjectSettingsBytes`, having read at most one byte past it.
std::expected<std::string, IoError> read_project_settings_bytes(ByteReader& reader);

/// The settings of the exercise directory: ".velkproject.yml" directly inside
/// it, or the defaults when that file does not exist. `FileError` (`FileOpen`)
/// when it cannot be opened (a directory of that name too), `YamlDeserialize`
/// with the file path when it cannot be read, holds more than
/// `kMaxProjectSettingsBytes` or does not read as settings.
std::expected<VelkProjectYml, FrameworkError> load_project_settings(const std::filesystem::path& exercise_dir);

/// As `load_project_settings`, but nothing when the file does not exist.
std::expected<std::optional<VelkProjectYml>, FrameworkError> read_project_settings(
    const std::filesystem::path& exercise_dir);

/// The settings that the YAML text describes; an empty text or one of only
/// comments gives the defaults. Fails with the reader's error and the path
/// of the failing key.
std::expected<VelkProjectYml, DecodeError> read_project_yml_document(std::string_view bytes);

/// As above, for bytes read from `reader` to its end; a read failure, or
/// settings over `kMaxProjectSettingsBytes`, is the error's message.
std::expected<VelkProjectYml, DecodeError> read_project_yml_document(ByteReader& reader);

/// "major[.minor[.patch]]", each part a decimal 32-bit unsigned integer with
/// an optional "+"; parts after the third are ignored unchecked. Fails with
/// the error of the first bad part.
std::expected<PythonVer, ParseIntError> parse_python_version(std::string_view text);

}  // namespace velk
