/*
 * Renders a `FacadeError` as text in three forms: the user-facing message, the cause handed to
 * `source`, and a nested debug form, plus the bare name of each kind. Each method switches on
 * `kind_` and reads the fields that the kind's factory filled (`path_`, `text_`, `what_`, `id_`,
 * `holder_id_`). `wrapped` pulls the error out of the payload variant and unboxes `BoxedError`, so
 * the three methods treat held and boxed errors alike. `debug` puts the wrapped error's own debug
 * form inside its output, so a chain of errors prints in full.
 */
#include "velkit/facade_error.h"

#include <fmt/format.h>

#include "decode/messages.h"
#include "util/text.h"

namespace velk {

// Every name is spelled exactly as its enumerator and opens the output of `debug`. Each listed
// kind returns inside the switch, so the trailing return serves only a value outside the
// enumerators.
std::string_view facade_error_kind_name(FacadeError::Kind kind) {
  using K = FacadeError::Kind;
  switch (kind) {
    case K::TempFile:
      return "TempFile";
    case K::TempDir:
      return "TempDir";
    case K::InvalidParam:
      return "InvalidParam";
    case K::Zstd:
      return "Zstd";
    case K::ZstdDecode:
      return "ZstdDecode";
    case K::TarIntoInner:
      return "TarIntoInner";
    case K::TarFinish:
      return "TarFinish";
    case K::TarAppend:
      return "TarAppend";
    case K::TarExtract:
      return "TarExtract";
    case K::MutexError:
      return "MutexError";
    case K::NoProjectDirInZip:
      return "NoProjectDirInZip";
    case K::ZipWrite:
      return "ZipWrite";
    case K::ZipExtract:
      return "ZipExtract";
    case K::SubmissionParse:
      return "SubmissionParse";
    case K::DeserializeCredentials:
      return "DeserializeCredentials";
    case K::DeserializeJson:
      return "DeserializeJson";
    case K::DeserializeYaml:
      return "DeserializeYaml";
    case K::NoLocalDataDir:
      return "NoLocalDataDir";
    case K::NoConfigDir:
      return "NoConfigDir";
    case K::NonEmptyDir:
      return "NonEmptyDir";
    case K::DirectoryExists:
      return "DirectoryExists";
    case K::ProjectsDirNotString:
      return "ProjectsDirNotString";
    case K::MovingProjectsDirToItself:
      return "MovingProjectsDirToItself";
    case K::NoProjectsDir:
      return "NoProjectsDir";
    case K::NoProjectExercise:
      return "NoProjectExercise";
    case K::Base64PasswordNotUtf8:
      return "Base64PasswordNotUtf8";
    case K::Base64Decode:
      return "Base64Decode";
    case K::SettingsCannotContainNull:
      return "SettingsCannotContainNull";
    case K::SettingNumberTooHigh:
      return "SettingNumberTooHigh";
    case K::NoPlugin:
      return "NoPlugin";
    case K::InvalidNotebook:
      return "InvalidNotebook";
    case K::InvalidZipPath:
      return "InvalidZipPath";
    case K::NoParentDir:
      return "NoParentDir";
    case K::InvalidCachePath:
      return "InvalidCachePath";
    case K::InvalidDirectory:
      return "InvalidDirectory";
    case K::ExerciseMissingOnServer:
      return "ExerciseMissingOnServer";
    case K::Canonicalize:
      return "Canonicalize";
    case K::Velk:
      return "Velk";
    case K::Plugin:
      return "Plugin";
    case K::FileError:
      return "FileError";
    case K::WalkDir:
      return "WalkDir";
    case K::Zip:
      return "Zip";
    case K::Yaml:
      return "Yaml";
    case K::TomlSerialize:
      return "TomlSerialize";
    case K::TomlDeserialize:
      return "TomlDeserialize";
    case K::Json:
      return "Json";
    case K::Jwt:
      return "Jwt";
    case K::Hmac:
      return "Hmac";
    case K::SkelvoClient:
      return "SkelvoClient";
    case K::PersistTempFile:
      return "PersistTempFile";
    case K::InvalidName:
      return "InvalidName";
    case K::DeserializeToml:
      return "DeserializeToml";
    case K::ExerciseUpdate:
      return "ExerciseUpdate";
    case K::FolderOfAnotherExercise:
      return "FolderOfAnotherExercise";
    case K::FolderOfUnlistedExercise:
      return "FolderOfUnlistedExercise";
  }
  return "?";
}

namespace {

// A JSON number as JSON writes it.
std::string json_number(const Number& n) {
  // Unsigned and negative numbers print as integers through `to_string`, so an unsigned 300 gives
  // "300". Floats go through `format_float`.
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return std::to_string(n.unsigned_value);
    case Number::Kind::Negative:
      return std::to_string(n.negative_value);
    case Number::Kind::Float:
      return format_float(n.float_value);
  }
  return {};
}

}  // namespace

// For a `BoxedError` the result is its pointee. For any payload type derived from `Error` it is
// that value's address. For `monostate` and `Number` it is null. The pointer points into
// `payload_` and lives only as long as this error does.
const Error* FacadeError::wrapped() const {
  return std::visit(
      [](const auto& value) -> const Error* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, BoxedError>) {
          return value.get();
        } else if constexpr (std::is_base_of_v<Error, T>) {
          return &value;
        } else {
          return nullptr;
        }
      },
      payload_);
}

std::string FacadeError::message() const {
  using K = Kind;
  // The path is rendered once up front, even for kinds that never print it. For kinds built
  // without a path it is the rendering of an empty path.
  const std::string p = display_path(path_);
  switch (kind_) {
    case K::TempFile:
      return "Failed to create temporary file";
    case K::TempDir:
      return "Failed to create temporary directory";
    case K::InvalidParam:
      return fmt::format("Invalid parameter key/value: {}", text_);
    case K::Zstd:
      return "Error compressing data with zstd";
    case K::ZstdDecode:
      return "Error decoding data with zstd";
    case K::TarIntoInner:
      return "Error retrieving file handle from tar builder";
    case K::TarFinish:
      return "Error finishing tar";
    case K::TarAppend:
      return fmt::format("Error appending path {} to tar", p);
    case K::TarExtract:
      return fmt::format("Error extracting tar to {}", p);
    case K::MutexError:
      return "Failed to aquire mutex";
    case K::NoProjectDirInZip:
      return "No project directory found in archive during unzip";
    case K::ZipWrite:
      return "Error while writing file to zip";
    case K::ZipExtract:
      return fmt::format("Error extracting zip to {}", p);
    case K::SubmissionParse:
      return fmt::format("Failed to parse file {}", p);
    case K::DeserializeCredentials:
      return fmt::format(
          "Failed to deserialize credentials file at {}. The file has been removed, please try "
          "again",
          p);
    case K::DeserializeJson:
      return fmt::format("Failed to deserialize JSON from file at {}", p);
    case K::DeserializeYaml:
      return fmt::format("Failed to deserialize YAML from file at {}", p);
    case K::DeserializeToml:
      return fmt::format("Failed to deserialize TOML from file at {}", p);
    // The factory stores the exercise in `text_` and the course in `what_`. The message therefore
    // names the exercise first, then the course.
    case K::ExerciseUpdate:
      return fmt::format("Failed to update exercise {} of course {}", debug_quote(text_),
                         debug_quote(what_));
    case K::NoLocalDataDir:
      return "No local data directory found";
    case K::NoConfigDir:
      return "No config directory found";
    case K::NonEmptyDir:
      return fmt::format("Expected directory at {} to be empty", p);
    case K::DirectoryExists:
      return fmt::format("Directory {} already exists", p);
    case K::ProjectsDirNotString:
      return "The value for projects-dir must be a string.";
    case K::MovingProjectsDirToItself:
      return "Attempted to move the projects-dir to the directory it's already in";
    case K::NoProjectsDir:
      return "No projects-dir found";
    case K::NoProjectExercise:
      return "Exercise in project-config not found";
    case K::Base64PasswordNotUtf8:
      return "Decoded password was not valid UTF-8";
    case K::Base64Decode:
      return "Failed to decode with base64";
    case K::SettingsCannotContainNull:
      return "Settings files cannot contain null values";
    case K::SettingNumberTooHigh:
      // `std::get` depends on the payload holding a `Number` for this kind, and only
      // `setting_number_too_high` builds this kind.
      return fmt::format("The number given was too high: {}",
                         json_number(std::get<Number>(payload_)));
    case K::NoPlugin:
      return "Failed to detect exercise language";
    case K::InvalidNotebook:
      return fmt::format("Invalid Jupyter notebook: {}", text_);
    case K::InvalidZipPath:
      return fmt::format("Invalid path in zip at {}: {}", p, text_);
    case K::NoParentDir:
      return fmt::format("Failed to find parent directory of {}", p);
    case K::InvalidCachePath:
      return fmt::format(
          "Cache path {} was invalid. Not a valid UTF-8 string or did not contain a cache version "
          "after a dash",
          p);
    case K::InvalidDirectory:
      return fmt::format("Path {} contained a dash '-' which is currently not allowed", p);
    case K::ExerciseMissingOnServer:
      return fmt::format("Server did not return details for local exercise with id {}", id_);
    // The path comes first, then the exercise that holds the folder by id and by its server name
    // (from `text_`), then the exercise `id_` that was left unpacked.
    case K::FolderOfAnotherExercise:
      return fmt::format(
          "The folder {} belongs to exercise {} {} of this course, so exercise {} was not unpacked "
          "there: move that folder elsewhere and download again",
          p, holder_id_, debug_quote(text_), id_);
    case K::FolderOfUnlistedExercise:
      return fmt::format(
          "The folder {} belongs to exercise {} of this course, which the server does not list, "
          "so exercise {} was not unpacked there: move that folder elsewhere and download again",
          p, holder_id_, id_);
    case K::Canonicalize:
      return fmt::format("Failed to canonicalize path {}", p);
    case K::Hmac:
      return "Invalid Length";
    // `what_` holds the kind of name, as given by the caller, and `text_` holds the rejected name,
    // which is quoted.
    case K::InvalidName:
      return fmt::format(
          "Invalid {} name {}: it must be a single directory name, not empty, \".\" or \"..\", and "
          "without \"/\", \"\\\" or control characters",
          what_, debug_quote(text_));
    // These kinds show the wrapped error's message unchanged. If the payload holds no error, the
    // message is empty.
    case K::Velk:
    case K::Plugin:
    case K::FileError:
    case K::WalkDir:
    case K::Zip:
    case K::Yaml:
    case K::TomlSerialize:
    case K::TomlDeserialize:
    case K::Json:
    case K::Jwt:
    case K::SkelvoClient:
    case K::PersistTempFile: {
      const Error* inner = wrapped();
      return inner != nullptr ? inner->message() : std::string();
    }
  }
  return {};
}

// There are three groups. Kinds with no cause return null. Most transparent kinds skip the error
// they wrap and return its cause, because their message already is that error's message. Every
// other kind returns the wrapped error itself: `ExerciseUpdate` and `SubmissionParse` return the
// boxed `FacadeError`, and the remaining kinds return whatever `wrapped` finds in the payload.
const Error* FacadeError::source() const {
  using K = Kind;
  switch (kind_) {
    // Their payload has no cause to show, or is no error.
    case K::MutexError:
    case K::NoProjectDirInZip:
    case K::NoLocalDataDir:
    case K::NoConfigDir:
    case K::NonEmptyDir:
    case K::DirectoryExists:
    case K::ProjectsDirNotString:
    case K::MovingProjectsDirToItself:
    case K::NoProjectsDir:
    case K::NoProjectExercise:
    case K::SettingsCannotContainNull:
    case K::SettingNumberTooHigh:
    case K::NoPlugin:
    case K::InvalidNotebook:
    case K::InvalidZipPath:
    case K::NoParentDir:
    case K::InvalidCachePath:
    case K::InvalidDirectory:
    case K::ExerciseMissingOnServer:
    case K::FolderOfAnotherExercise:
    case K::FolderOfUnlistedExercise:
    case K::InvalidName:
    case K::TomlSerialize:
    case K::TomlDeserialize:
    case K::Jwt:
    case K::Hmac:
      return nullptr;
    // Handing on the inner error's own source keeps that error from showing up twice in a printed
    // chain.
    case K::Velk:
    case K::Plugin:
    case K::FileError:
    case K::WalkDir:
    case K::Zip:
    case K::Yaml:
    case K::Json:
    case K::SkelvoClient:
    case K::PersistTempFile: {
      const Error* inner = wrapped();
      return inner != nullptr ? inner->source() : nullptr;
    }
    // For example, `ZipExtract` returns its boxed zip error, and `TempFile` returns whatever
    // `wrapped` finds in its `IoError` payload.
    default:
      return wrapped();
  }
}

std::string FacadeError::debug() const {
  using K = Kind;
  const std::string name(facade_error_kind_name(kind_));
  const Error* inner = wrapped();
  // This is computed before the switch even for kinds that never print it. It is empty when the
  // payload holds no error.
  const std::string inner_debug = inner != nullptr ? inner->debug() : std::string();
  switch (kind_) {
    case K::MutexError:
    case K::NoLocalDataDir:
    case K::NoConfigDir:
    case K::ProjectsDirNotString:
    case K::MovingProjectsDirToItself:
    case K::NoProjectsDir:
    case K::NoProjectExercise:
    case K::SettingsCannotContainNull:
    case K::NoPlugin:
      // These kinds carry no field, so the name alone identifies them.
      return name;
    case K::InvalidParam:
      return fmt::format("{}({}, {})", name, debug_quote(text_), inner_debug);
    case K::TarAppend:
    case K::TarExtract:
    case K::ZipExtract:
    case K::SubmissionParse:
    case K::DeserializeCredentials:
    case K::DeserializeJson:
    case K::DeserializeYaml:
    case K::DeserializeToml:
    case K::Canonicalize:
      // Path kinds print the quoted path first, then the wrapped error's debug form, each in
      // parentheses after the name.
      return fmt::format("{}({}, {})", name, quoted_path(path_), inner_debug);
    case K::ExerciseUpdate:
      // The doubled braces are fmt's escape for literal braces. Unlike `message`, this form names
      // the course before the exercise.
      return fmt::format("{} {{ course: {}, exercise: {}, source: {} }}", name, debug_quote(what_),
                         debug_quote(text_), inner_debug);
    case K::NoProjectDirInZip:
    case K::NonEmptyDir:
    case K::DirectoryExists:
    case K::NoParentDir:
    case K::InvalidCachePath:
    case K::InvalidDirectory:
      return fmt::format("{}({})", name, quoted_path(path_));
    case K::SettingNumberTooHigh:
      return fmt::format("{}({})", name, json_number(std::get<Number>(payload_)));
    case K::InvalidNotebook:
      return fmt::format("{}({})", name, debug_quote(text_));
    case K::InvalidZipPath:
      return fmt::format("{} {{ zip_path: {}, file_path: {} }}", name, quoted_path(path_),
                         debug_quote(text_));
    case K::ExerciseMissingOnServer:
      return fmt::format("{}({})", name, id_);
    case K::FolderOfAnotherExercise:
      return fmt::format("{} {{ path: {}, id: {}, holder: {}, holder_name: {} }}", name,
                         quoted_path(path_), id_, holder_id_, debug_quote(text_));
    case K::FolderOfUnlistedExercise:
      return fmt::format("{} {{ path: {}, id: {}, holder: {} }}", name, quoted_path(path_), id_,
                         holder_id_);
    case K::Hmac:
      // `Hmac` holds no payload, so its debug form has a fixed suffix.
      return name + "(InvalidLength)";
    case K::InvalidName:
      return fmt::format("{} {{ what: {}, name: {} }}", name, debug_quote(what_),
                         debug_quote(text_));
    default:
      // The remaining kinds print the name followed by the wrapped error's debug form in
      // parentheses. The parentheses are empty if the payload holds no error.
      return fmt::format("{}({})", name, inner_debug);
  }
}

}  // namespace velk
