#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "client/client_error.h"
#include "decode/decode_error.h"
#include "decode/number.h"
#include "decode/toml_writer.h"
#include "framework/framework_error.h"
#include "plugins/plugin_dispatch_error.h"
#include "util/file_error.h"
#include "util/temp_file.h"
#include "util/walk_error.h"
#include "velkit/parameter_error.h"

namespace velk {

/// The one error of the library facade. The variants from `Velk` on are
/// transparent: they show the wrapped error's message and hand on that
/// error's cause. The others show their own message, which never includes
/// the text of the error they name as their cause.
///
/// The zip, YAML, JSON, base64, UTF-8 and JSON-web-token errors are held
/// boxed; the neighbours' own errors are held as they are.
class FacadeError final : public Error {
 public:
  enum class Kind {
    TempFile,
    TempDir,
    InvalidParam,
    Zstd,
    ZstdDecode,
    TarIntoInner,
    TarFinish,
    TarAppend,
    TarExtract,
    MutexError,
    NoProjectDirInZip,
    ZipWrite,
    ZipExtract,
    SubmissionParse,
    DeserializeCredentials,
    DeserializeJson,
    DeserializeYaml,
    NoLocalDataDir,
    NoConfigDir,
    NonEmptyDir,
    DirectoryExists,
    ProjectsDirNotString,
    MovingProjectsDirToItself,
    NoProjectsDir,
    NoProjectExercise,
    Base64PasswordNotUtf8,
    Base64Decode,
    SettingsCannotContainNull,
    SettingNumberTooHigh,
    NoPlugin,
    InvalidNotebook,
    InvalidZipPath,
    NoParentDir,
    InvalidCachePath,
    InvalidDirectory,
    ExerciseMissingOnServer,
    Canonicalize,
    // Transparent from here on.
    Velk,
    Plugin,
    FileError,
    WalkDir,
    Zip,
    Yaml,
    TomlSerialize,
    TomlDeserialize,
    Json,
    Jwt,
    Hmac,
    SkelvoClient,
    PersistTempFile,
    // Ours from here on: a course or exercise name that cannot be a
    // directory name of its own; a TOML file of ours that cannot be read, by
    // its path; the exercise an update failed on, by its names; a folder a
    // download left alone because it belongs to another exercise, one the
    // server lists or one it does not.
    InvalidName,
    DeserializeToml,
    ExerciseUpdate,
    FolderOfAnotherExercise,
    FolderOfUnlistedExercise,
  };

  using Path = std::filesystem::path;

  static FacadeError temp_file(IoError e) { return {Kind::TempFile, std::move(e)}; }
  static FacadeError temp_dir(IoError e) { return {Kind::TempDir, std::move(e)}; }
  static FacadeError invalid_param(std::string text, ParameterError e) {
    return {Kind::InvalidParam, std::move(e), {}, std::move(text)};
  }
  static FacadeError zstd(IoError e) { return {Kind::Zstd, std::move(e)}; }
  static FacadeError zstd_decode(IoError e) { return {Kind::ZstdDecode, std::move(e)}; }
  static FacadeError tar_into_inner(IoError e) { return {Kind::TarIntoInner, std::move(e)}; }
  static FacadeError tar_finish(IoError e) { return {Kind::TarFinish, std::move(e)}; }
  static FacadeError tar_append(Path path, IoError e) {
    return {Kind::TarAppend, std::move(e), std::move(path)};
  }
  static FacadeError tar_extract(Path path, IoError e) {
    return {Kind::TarExtract, std::move(e), std::move(path)};
  }
  static FacadeError mutex_error() { return {Kind::MutexError, {}}; }
  static FacadeError no_project_dir_in_zip(Path path) {
    return {Kind::NoProjectDirInZip, {}, std::move(path)};
  }
  static FacadeError zip_write(IoError e) { return {Kind::ZipWrite, std::move(e)}; }
  /// `zip_error` is the zip reader's error.
  static FacadeError zip_extract(Path path, BoxedError zip_error) {
    return {Kind::ZipExtract, std::move(zip_error), std::move(path)};
  }
  static FacadeError submission_parse(Path path, FacadeError inner) {
    return {Kind::SubmissionParse, box_error(std::move(inner)), std::move(path)};
  }
  static FacadeError deserialize_credentials(Path path, DecodeError e) {
    return {Kind::DeserializeCredentials, std::move(e), std::move(path)};
  }
  static FacadeError deserialize_json(Path path, DecodeError e) {
    return {Kind::DeserializeJson, std::move(e), std::move(path)};
  }
  static FacadeError deserialize_yaml(Path path, DecodeError e) {
    return {Kind::DeserializeYaml, std::move(e), std::move(path)};
  }
  static FacadeError no_local_data_dir() { return {Kind::NoLocalDataDir, {}}; }
  static FacadeError no_config_dir() { return {Kind::NoConfigDir, {}}; }
  static FacadeError non_empty_dir(Path path) { return {Kind::NonEmptyDir, {}, std::move(path)}; }
  static FacadeError directory_exists(Path path) {
    return {Kind::DirectoryExists, {}, std::move(path)};
  }
  static FacadeError projects_dir_not_string() { return {Kind::ProjectsDirNotString, {}}; }
  static FacadeError moving_projects_dir_to_itself() {
    return {Kind::MovingProjectsDirToItself, {}};
  }
  static FacadeError no_projects_dir() { return {Kind::NoProjectsDir, {}}; }
  static FacadeError no_project_exercise() { return {Kind::NoProjectExercise, {}}; }
  /// `e` is the UTF-8 conversion error.
  static FacadeError base64_password_not_utf8(BoxedError e) {
    return {Kind::Base64PasswordNotUtf8, std::move(e)};
  }
  /// `e` is the base64 decoding error.
  static FacadeError base64_decode(BoxedError e) { return {Kind::Base64Decode, std::move(e)}; }
  static FacadeError settings_cannot_contain_null() {
    return {Kind::SettingsCannotContainNull, {}};
  }
  static FacadeError setting_number_too_high(Number n) { return {Kind::SettingNumberTooHigh, n}; }
  static FacadeError no_plugin() { return {Kind::NoPlugin, {}}; }
  static FacadeError invalid_notebook(std::string text) {
    return {Kind::InvalidNotebook, {}, {}, std::move(text)};
  }
  static FacadeError invalid_zip_path(Path zip_path, std::string file_path) {
    return {Kind::InvalidZipPath, {}, std::move(zip_path), std::move(file_path)};
  }
  static FacadeError no_parent_dir(Path path) { return {Kind::NoParentDir, {}, std::move(path)}; }
  static FacadeError invalid_cache_path(Path path) {
    return {Kind::InvalidCachePath, {}, std::move(path)};
  }
  static FacadeError invalid_directory(Path path) {
    return {Kind::InvalidDirectory, {}, std::move(path)};
  }
  static FacadeError exercise_missing_on_server(std::uint32_t id) {
    FacadeError e{Kind::ExerciseMissingOnServer, {}};
    e.id_ = id;
    return e;
  }
  static FacadeError canonicalize(Path path, IoError e) {
    return {Kind::Canonicalize, std::move(e), std::move(path)};
  }
  static FacadeError velk(FrameworkError e) { return {Kind::Velk, std::move(e)}; }
  static FacadeError plugin(PluginDispatchError e) { return {Kind::Plugin, std::move(e)}; }
  static FacadeError file_error(velk::FileError e) { return {Kind::FileError, std::move(e)}; }
  static FacadeError walk_dir(WalkError e) { return {Kind::WalkDir, std::move(e)}; }
  /// `e` is the zip reader's error.
  static FacadeError zip(BoxedError e) { return {Kind::Zip, std::move(e)}; }
  /// `e` is the YAML reader's error.
  static FacadeError yaml(BoxedError e) { return {Kind::Yaml, std::move(e)}; }
  static FacadeError toml_serialize(TomlWriteError e) {
    return {Kind::TomlSerialize, std::move(e)};
  }
  /// A TOML decoding error with the path of the failing value.
  static FacadeError toml_deserialize(DecodeError e) {
    return {Kind::TomlDeserialize, std::move(e)};
  }
  /// `e` is the JSON reader's or writer's error.
  static FacadeError json(BoxedError e) { return {Kind::Json, std::move(e)}; }
  /// `e` is the JSON-web-token error.
  static FacadeError jwt(BoxedError e) { return {Kind::Jwt, std::move(e)}; }
  /// An HMAC key of a length the digest cannot take.
  static FacadeError hmac() { return {Kind::Hmac, {}}; }
  static FacadeError skelvo_client(SkelvoClientError e) {
    return {Kind::SkelvoClient, std::move(e)};
  }
  static FacadeError persist_temp_file(TempFile::PersistError e) {
    return {Kind::PersistTempFile, std::move(e)};
  }
  /// `what` names the kind of name ("course", "exercise").
  static FacadeError invalid_name(std::string what, std::string name) {
    FacadeError e{Kind::InvalidName, {}, {}, std::move(name)};
    e.what_ = std::move(what);
    return e;
  }

  static FacadeError deserialize_toml(Path path, DecodeError e) {
    return {Kind::DeserializeToml, std::move(e), std::move(path)};
  }
  /// `e`, the failure of downloading or unpacking that exercise.
  static FacadeError exercise_update(std::string course, std::string exercise, FacadeError e) {
    FacadeError out{Kind::ExerciseUpdate, box_error(std::move(e)), {}, std::move(exercise)};
    out.what_ = std::move(course);
    return out;
  }

  /// Exercise `id` was not unpacked into `path`: the course record gives
  /// that folder to exercise `holder`, which the server lists as `holder_name`.
  static FacadeError folder_of_another_exercise(Path path, std::uint32_t id, std::uint32_t holder,
                                                std::string holder_name) {
    FacadeError e{Kind::FolderOfAnotherExercise, {}, std::move(path), std::move(holder_name)};
    e.id_ = id;
    e.holder_id_ = holder;
    return e;
  }
  /// Exercise `id` was not unpacked into `path`: the course record gives
  /// that folder to exercise `holder`, which the server does not list, and
  /// `id`'s archive is not the one recorded there.
  static FacadeError folder_of_unlisted_exercise(Path path, std::uint32_t id,
                                                 std::uint32_t holder) {
    FacadeError e{Kind::FolderOfUnlistedExercise, {}, std::move(path)};
    e.id_ = id;
    e.holder_id_ = holder;
    return e;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The path of the variants that carry one (`InvalidZipPath`: the zip path).
  [[nodiscard]] const Path& path() const { return path_; }
  [[nodiscard]] const IoError* io_error() const { return std::get_if<IoError>(&payload_); }
  [[nodiscard]] const velk::FileError* file_error() const {
    return std::get_if<velk::FileError>(&payload_);
  }
  [[nodiscard]] const DecodeError* decode_error() const {
    return std::get_if<DecodeError>(&payload_);
  }
  [[nodiscard]] const FrameworkError* framework_error() const {
    return std::get_if<FrameworkError>(&payload_);
  }
  [[nodiscard]] const PluginDispatchError* plugin_dispatch_error() const {
    return std::get_if<PluginDispatchError>(&payload_);
  }
  [[nodiscard]] const SkelvoClientError* skelvo_client_error() const {
    return std::get_if<SkelvoClientError>(&payload_);
  }
  /// The boxed error of the variants that hold one.
  [[nodiscard]] const Error* boxed() const {
    const auto* b = std::get_if<BoxedError>(&payload_);
    return b ? b->get() : nullptr;
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  /// The variant's name with its payloads' debug forms, nested through every
  /// wrapped error.
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, IoError, ParameterError, DecodeError, FrameworkError,
                               PluginDispatchError, SkelvoClientError, velk::FileError, WalkError,
                               TomlWriteError, TempFile::PersistError, BoxedError, Number>;

  /// The error the payload holds, if any: the cause, or for the transparent
  /// variants the error they stand for.
  [[nodiscard]] const Error* wrapped() const;

  FacadeError(Kind kind, Payload payload, Path path = {}, std::string text = {})
      : kind_(kind), payload_(std::move(payload)), path_(std::move(path)), text_(std::move(text)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  std::string text_;
  std::string what_;
  std::uint32_t id_ = 0;
  std::uint32_t holder_id_ = 0;
};

[[nodiscard]] std::string_view facade_error_kind_name(FacadeError::Kind kind);

}  // namespace velk
