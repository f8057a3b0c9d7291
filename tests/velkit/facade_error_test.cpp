/*
 * Checks that each FacadeError variant reports the expected kind, message chain and debug form.
 * rows() builds one table of constructed errors with their expected strings, and a single loop
 * compares them against kind(), error_chain() and debug(). A coverage check over the Kind
 * enumerators then confirms the table reaches every variant up to the last one. PersistTempFile is
 * exempt from the table because it needs a failed persist of a real temporary file, so it gets its
 * own test. Further tests pin how debug() nests a wrapped token error, and how ParameterError
 * shows characters in its message and its escaped debug form.
 */
#include "velkit/facade_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/oauth2_password_grant.h"
#include "util/temp_file.h"
#include "velkit/facade_test_env.h"

namespace velk {
namespace {

// A reader's error (zip, YAML, base64) with an optional
// cause, to check how the boxed variants show and forward it.
class FakeError final : public Error {
 public:
  // debug defaults to "Fake", which is why boxed readers' errors show as "Zip(Fake)" or
  // "Jwt(Fake)" in the expected debug forms rather than any real reader's text.
  FakeError(std::string msg, std::optional<IoError> cause, std::string debug = "Fake")
      : msg_(std::move(msg)), cause_(std::move(cause)), debug_(std::move(debug)) {}
  std::string message() const override { return msg_; }
  // Points into the optional member, so the pointer is only valid while this FakeError lives. A
  // null result ends error_chain's walk, so a fake without a cause adds nothing after its own
  // message.
  const Error* source() const override { return cause_ ? &*cause_ : nullptr; }
  std::string debug() const override { return debug_; }

 private:
  std::string msg_;
  std::optional<IoError> cause_;
  std::string debug_;
};

// With a cause, error_chain shows msg, then ": " and the cause's message, as the Zip row's "i/o
// error: " + kEioText pins.
BoxedError fake(std::string msg, std::optional<IoError> cause = std::nullopt) {
  return box_error(FakeError(std::move(msg), std::move(cause)));
}

// Built once at namespace scope and reused by most rows. kEioDebug is taken from it rather than
// spelled out, so expected debug forms follow whatever IoError::debug prints.
const IoError kEio = IoError::from_errno(EIO);
const std::string kEioText = "Input/output error (os error 5)";
const std::string kEioDebug = kEio.debug();

// The message keeps its trailing "\n". The chain shows it raw, the debug form escapes it as \\n,
// and with no position both line and column print as None.
DecodeError toml_error(FieldPath path) {
  return DecodeError(std::move(path), ReaderError{"missing field `id`\n", std::nullopt});
}

// Two key segments, which print as "exercises.p" in front of the message and in the debug path.
FieldPath exercise_path() {
  return FieldPath({FieldPath::Segment::of_key("exercises"), FieldPath::Segment::of_key("p")});
}

struct Row {
  FacadeError error;
  FacadeError::Kind kind;
  // Debug form expected from FacadeError::debug(), compared verbatim.
  std::string chain;  // message, then ": " and each cause's message
  std::string debug;
};

// tmp is the fixture's directory; the credentials path appears inside both expected strings, so
// they are built from the same path instead of a literal.
std::vector<Row> rows(const std::filesystem::path& tmp) {
  using K = FacadeError::Kind;
  std::vector<Row> r;
  // Moves each error into the table; the kind is passed separately so a wrong kind() shows up
  // apart from a wrong message.
  auto add = [&r](FacadeError e, K k, std::string chain, std::string debug) {
    r.push_back(Row{std::move(e), k, std::move(chain), std::move(debug)});
  };
  add(FacadeError::temp_file(kEio), K::TempFile, "Failed to create temporary file: " + kEioText,
      "TempFile(" + kEioDebug + ")");
  add(FacadeError::temp_dir(kEio), K::TempDir, "Failed to create temporary directory: " + kEioText,
      "TempDir(" + kEioDebug + ")");
  // The invalid character is a space and the message ends with it raw, which is why the expected
  // chain ends in two spaces.
  add(FacadeError::invalid_param("a b", ParameterError::invalid_char(U' ')), K::InvalidParam,
      "Invalid parameter key/value: a b: Invalid character found in key/value:  ",
      "InvalidParam(\"a b\", InvalidChar(' '))");
  add(FacadeError::zstd(kEio), K::Zstd, "Error compressing data with zstd: " + kEioText,
      "Zstd(" + kEioDebug + ")");
  add(FacadeError::zstd_decode(kEio), K::ZstdDecode, "Error decoding data with zstd: " + kEioText,
      "ZstdDecode(" + kEioDebug + ")");
  add(FacadeError::tar_into_inner(kEio), K::TarIntoInner,
      "Error retrieving file handle from tar builder: " + kEioText,
      "TarIntoInner(" + kEioDebug + ")");
  add(FacadeError::tar_finish(kEio), K::TarFinish, "Error finishing tar: " + kEioText,
      "TarFinish(" + kEioDebug + ")");
  add(FacadeError::tar_append("/a/b", kEio), K::TarAppend,
      "Error appending path /a/b to tar: " + kEioText, "TarAppend(\"/a/b\", " + kEioDebug + ")");
  add(FacadeError::tar_extract("/t", kEio), K::TarExtract,
      "Error extracting tar to /t: " + kEioText, "TarExtract(\"/t\", " + kEioDebug + ")");
  add(FacadeError::mutex_error(), K::MutexError, "Failed to aquire mutex", "MutexError");
  // The path is carried, but only the debug form shows it.
  add(FacadeError::no_project_dir_in_zip("/x.zip"), K::NoProjectDirInZip,
      "No project directory found in archive during unzip", "NoProjectDirInZip(\"/x.zip\")");
  add(FacadeError::zip_write(kEio), K::ZipWrite, "Error while writing file to zip: " + kEioText,
      "ZipWrite(" + kEioDebug + ")");
  // The path is shown in the message, but the boxed error's debug form is only the fake's "Fake",
  // so the nested text cannot appear there.
  add(FacadeError::zip_extract("/out", fake("invalid Zip archive: bad header")), K::ZipExtract,
      "Error extracting zip to /out: invalid Zip archive: bad header",
      "ZipExtract(\"/out\", Fake)");
  // The boxed error follows with its own chain.
  add(FacadeError::submission_parse("/s.json",
                                    FacadeError::file_error(FileError::file_read("/s.json", kEio))),
      K::SubmissionParse,
      "Failed to parse file /s.json: Failed to read file at /s.json: " + kEioText,
      "SubmissionParse(\"/s.json\", FileError(FileRead(\"/s.json\", " + kEioDebug + ")))");
  add(FacadeError::deserialize_credentials(
          tmp / "credentials.json",
          DecodeError(FieldPath(), ReaderError{"EOF while parsing a value", TextPosition{1, 0}})),
      K::DeserializeCredentials,
      "Failed to deserialize credentials file at " + (tmp / "credentials.json").string() +
          ". The file has been removed, please try again: EOF while parsing a value at line 1 "
          "column 0",
      "DeserializeCredentials(\"" + (tmp / "credentials.json").string() +
          "\", DecodeError { path: \".\", message: \"EOF while parsing a value\", line: 1, "
          "column: 0 })");
  // An index segment prints as "[2]", both as the message prefix and as the debug path.
  add(FacadeError::deserialize_json(
          "/r.json",
          DecodeError(FieldPath({FieldPath::Segment::of_index(2)}),
                      ReaderError{"invalid type: null, expected a string", std::nullopt})),
      K::DeserializeJson,
      "Failed to deserialize JSON from file at /r.json: [2]: invalid type: null, expected a string",
      "DeserializeJson(\"/r.json\", DecodeError { path: \"[2]\", message: \"invalid type: null, "
      "expected a string\", line: None, column: None })");
  // An anonymous segment prints as "?" in the debug path, yet the expected message has no "?: "
  // prefix, only the reader's text.
  add(FacadeError::deserialize_yaml("/p/.velkproject.yml",
                                    DecodeError(FieldPath({FieldPath::Segment::anonymous()}),
                                                ReaderError{"bad", std::nullopt})),
      K::DeserializeYaml, "Failed to deserialize YAML from file at /p/.velkproject.yml: bad",
      "DeserializeYaml(\"/p/.velkproject.yml\", DecodeError { path: \"?\", message: \"bad\", line: "
      "None, column: None })");
  add(FacadeError::no_local_data_dir(), K::NoLocalDataDir, "No local data directory found",
      "NoLocalDataDir");
  add(FacadeError::no_config_dir(), K::NoConfigDir, "No config directory found", "NoConfigDir");
  add(FacadeError::non_empty_dir("/d"), K::NonEmptyDir, "Expected directory at /d to be empty",
      "NonEmptyDir(\"/d\")");
  add(FacadeError::directory_exists("/d"), K::DirectoryExists, "Directory /d already exists",
      "DirectoryExists(\"/d\")");
  add(FacadeError::projects_dir_not_string(), K::ProjectsDirNotString,
      "The value for projects-dir must be a string.", "ProjectsDirNotString");
  add(FacadeError::moving_projects_dir_to_itself(), K::MovingProjectsDirToItself,
      "Attempted to move the projects-dir to the directory it's already in",
      "MovingProjectsDirToItself");
  add(FacadeError::no_projects_dir(), K::NoProjectsDir, "No projects-dir found", "NoProjectsDir");
  add(FacadeError::no_project_exercise(), K::NoProjectExercise,
      "Exercise in project-config not found", "NoProjectExercise");
  add(FacadeError::base64_password_not_utf8(fake("invalid utf-8 sequence of 1 bytes from index 0")),
      K::Base64PasswordNotUtf8,
      "Decoded password was not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0",
      "Base64PasswordNotUtf8(Fake)");
  add(FacadeError::base64_decode(fake("Invalid padding")), K::Base64Decode,
      "Failed to decode with base64: Invalid padding", "Base64Decode(Fake)");
  add(FacadeError::settings_cannot_contain_null(), K::SettingsCannotContainNull,
      "Settings files cannot contain null values", "SettingsCannotContainNull");
  // The largest unsigned 64-bit value, printed in full with no sign or exponent.
  add(FacadeError::setting_number_too_high(Number::of_unsigned(18446744073709551615u)),
      K::SettingNumberTooHigh, "The number given was too high: 18446744073709551615",
      "SettingNumberTooHigh(18446744073709551615)");
  // Written as -9223372036854775807 - 1 because 9223372036854775808 does not fit a signed 64-bit
  // literal, so negating it could not form the minimum.
  add(FacadeError::setting_number_too_high(Number::of_negative(-9223372036854775807 - 1)),
      K::SettingNumberTooHigh, "The number given was too high: -9223372036854775808",
      "SettingNumberTooHigh(-9223372036854775808)");
  add(FacadeError::setting_number_too_high(Number::of_float(1e300)), K::SettingNumberTooHigh,
      "The number given was too high: 1e300", "SettingNumberTooHigh(1e300)");
  // The message wording does not depend on size: a small float like 0.1 reads "too high" too.
  // Floats print in shortest form, as 0.1 and 1e300.
  add(FacadeError::setting_number_too_high(Number::of_float(0.1)), K::SettingNumberTooHigh,
      "The number given was too high: 0.1", "SettingNumberTooHigh(0.1)");
  add(FacadeError::no_plugin(), K::NoPlugin, "Failed to detect exercise language", "NoPlugin");
  add(FacadeError::invalid_notebook("no cells"), K::InvalidNotebook,
      "Invalid Jupyter notebook: no cells", "InvalidNotebook(\"no cells\")");
  // The message shows the file path raw, including its quote. The debug form escapes the quote and
  // names both fields.
  add(FacadeError::invalid_zip_path("/a.zip", "../x\"y"), K::InvalidZipPath,
      "Invalid path in zip at /a.zip: ../x\"y",
      "InvalidZipPath { zip_path: \"/a.zip\", file_path: \"../x\\\"y\" }");
  add(FacadeError::no_parent_dir("/"), K::NoParentDir, "Failed to find parent directory of /",
      "NoParentDir(\"/\")");
  add(FacadeError::invalid_cache_path("/c"), K::InvalidCachePath,
      "Cache path /c was invalid. Not a valid UTF-8 string or did not contain a cache version "
      "after a dash",
      "InvalidCachePath(\"/c\")");
  add(FacadeError::invalid_directory("/a-b"), K::InvalidDirectory,
      "Path /a-b contained a dash '-' which is currently not allowed",
      "InvalidDirectory(\"/a-b\")");
  // The largest 32-bit id, to check it is printed in full in both forms.
  add(FacadeError::exercise_missing_on_server(4294967295u), K::ExerciseMissingOnServer,
      "Server did not return details for local exercise with id 4294967295",
      "ExerciseMissingOnServer(4294967295)");
  add(FacadeError::canonicalize("/gone", IoError::from_errno(ENOENT)), K::Canonicalize,
      "Failed to canonicalize path /gone: No such file or directory (os error 2)",
      "Canonicalize(\"/gone\", " + IoError::from_errno(ENOENT).debug() + ")");
  // Transparent: the wrapped error's message, then its causes.
  add(FacadeError::velk(FrameworkError::file_error(FileError::file_open("/f", kEio))), K::Velk,
      "File IO error: Failed to open file at /f: " + kEioText,
      "Velk(FileError(FileOpen(\"/f\", " + kEioDebug + ")))");
  add(FacadeError::plugin(PluginDispatchError::plugin_not_found("/e")), K::Plugin,
      "No matching plugin found for /e", "Plugin(PluginNotFound(\"/e\"))");
  // Two transparent layers: the framework error's own cause follows.
  add(FacadeError::plugin(
          PluginDispatchError::velk(FrameworkError::file_error(FileError::file_open("/f", kEio)))),
      K::Plugin, "File IO error: Failed to open file at /f: " + kEioText,
      "Plugin(Velk(FileError(FileOpen(\"/f\", " + kEioDebug + "))))");
  add(FacadeError::file_error(FileError::file_create("/p/f", kEio)), K::FileError,
      "Failed to create file at /p/f: " + kEioText,
      "FileError(FileCreate(\"/p/f\", " + kEioDebug + "))");
  // The expected chain holds kEioText twice: once inside WalkError's own message and once as its
  // cause.
  add(FacadeError::walk_dir(WalkError::io(std::filesystem::path("/w"), kEio)), K::WalkDir,
      "IO error for operation on /w: " + kEioText + ": " + kEioText,
      "WalkDir(" + WalkError::io(std::filesystem::path("/w"), kEio).debug() + ")");
  // The fake's IoError cause follows its message in the chain, while the debug form still shows
  // only "Fake".
  add(FacadeError::zip(fake("i/o error", kEio)), K::Zip, "i/o error: " + kEioText, "Zip(Fake)");
  add(FacadeError::yaml(fake("bad yaml")), K::Yaml, "bad yaml", "Yaml(Fake)");
  // The serializer's message stands alone in the chain with no added prefix.
  add(FacadeError::toml_serialize(TomlWriteError("path contains invalid UTF-8 characters")),
      K::TomlSerialize, "path contains invalid UTF-8 characters",
      "TomlSerialize(TomlWriteError(\"path contains invalid UTF-8 characters\"))");
  add(FacadeError::toml_deserialize(toml_error(exercise_path())), K::TomlDeserialize,
      "exercises.p: missing field `id`\n",
      "TomlDeserialize(DecodeError { path: \"exercises.p\", message: \"missing field `id`\\n\", "
      "line: None, column: None })");
  // No key read yet: the TOML error alone, without a leading ": ".
  add(FacadeError::toml_deserialize(toml_error(FieldPath())), K::TomlDeserialize,
      "missing field `id`\n",
      "TomlDeserialize(DecodeError { path: \".\", message: \"missing field `id`\\n\", line: None, "
      "column: None })");
  // Transparent wrapping: the chain is only the boxed IoError's message.
  add(FacadeError::json(box_error(IoError::from_errno(ENOSPC))), K::Json,
      "No space left on device (os error 28)", "Json(" + IoError::from_errno(ENOSPC).debug() + ")");
  add(FacadeError::jwt(fake("InvalidToken")), K::Jwt, "InvalidToken", "Jwt(Fake)");
  // Takes no argument; the debug form always names InvalidLength.
  add(FacadeError::hmac(), K::Hmac, "Invalid Length", "Hmac(InvalidLength)");
  add(FacadeError::skelvo_client(SkelvoClientError::not_authenticated()), K::SkelvoClient,
      "Authentication required", "SkelvoClient(NotAuthenticated)");
  add(FacadeError::skelvo_client(SkelvoClientError::file_error(FileError::file_read("/s", kEio))),
      K::SkelvoClient, "Failed to read file at /s: " + kEioText,
      "SkelvoClient(FileError(FileRead(\"/s\", " + kEioDebug + ")))");
  // The message and the debug form both escape the quotes in the name; the message also spells out
  // the naming rule.
  add(FacadeError::invalid_name("exercise", "../up"), K::InvalidName,
      "Invalid exercise name \"../up\": it must be a single directory name, not empty, \".\" or "
      "\"..\", and without \"/\", \"\\\" or control characters",
      "InvalidName { what: \"exercise\", name: \"../up\" }");
  add(FacadeError::deserialize_toml("/p/c/course_config.toml", toml_error(exercise_path())),
      K::DeserializeToml,
      "Failed to deserialize TOML from file at /p/c/course_config.toml: exercises.p: missing "
      "field `id`\n",
      "DeserializeToml(\"/p/c/course_config.toml\", DecodeError { path: \"exercises.p\", message: "
      "\"missing field `id`\\n\", line: None, column: None })");
  // The failure keeps its own chain after the exercise's names.
  add(FacadeError::exercise_update(
          "c", "ex \"1\"",
          FacadeError::velk(FrameworkError::file_error(FileError::file_create("/f", kEio)))),
      K::ExerciseUpdate,
      "Failed to update exercise \"ex \\\"1\\\"\" of course \"c\": File IO error: Failed to "
      "create file at /f: " +
          kEioText,
      "ExerciseUpdate { course: \"c\", exercise: \"ex \\\"1\\\"\", source: Velk(FileError("
      "FileCreate(\"/f\", " +
          kEioDebug + "))) }");
  // Arguments are the folder, the exercise that was not unpacked, the holder's id and the holder's
  // name. The message names the holder first and escapes quotes in its name.
  add(FacadeError::folder_of_another_exercise("/p/c/ex", 7, 4294967295u, "new \"name\""),
      K::FolderOfAnotherExercise,
      "The folder /p/c/ex belongs to exercise 4294967295 \"new \\\"name\\\"\" of this course, so "
      "exercise 7 was not unpacked there: move that folder elsewhere and download again",
      "FolderOfAnotherExercise { path: \"/p/c/ex\", id: 7, holder: 4294967295, holder_name: "
      "\"new \\\"name\\\"\" }");
  // Like the row above, but the holder has no name because the server does not list it.
  add(FacadeError::folder_of_unlisted_exercise("/p/c/ex", 7, 5), K::FolderOfUnlistedExercise,
      "The folder /p/c/ex belongs to exercise 5 of this course, which the server does not list, "
      "so exercise 7 was not unpacked there: move that folder elsewhere and download again",
      "FolderOfUnlistedExercise { path: \"/p/c/ex\", id: 7, holder: 5 }");
  return r;
}

class FacadeErrorTest : public testing::FacadeTest {};

TEST_F(FacadeErrorTest, EveryVariantsMessageCauseAndDebugForm) {
  // dir comes from the FacadeTest fixture; the same path feeds the credentials row's expected
  // text.
  auto table = rows(dir.path());
  for (const auto& row : table) {
    SCOPED_TRACE(row.chain);
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(error_chain(row.error), row.chain);
    EXPECT_EQ(row.error.debug(), row.debug);
  }
  // Each of the fifty variants (and our own last ones) is in the table.
  std::vector<bool> seen(static_cast<std::size_t>(FacadeError::Kind::FolderOfUnlistedExercise) + 1);
  for (const auto& row : table) seen[static_cast<std::size_t>(row.kind)] = true;
  // PersistTempFile is checked below: it needs a real temporary file.
  seen[static_cast<std::size_t>(FacadeError::Kind::PersistTempFile)] = true;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // On a gap, the enumerator's name is printed rather than its number.
    EXPECT_TRUE(seen[i]) << facade_error_kind_name(static_cast<FacadeError::Kind>(i));
  }
  // Because seen is sized as the last value plus one, 55 pins FolderOfUnlistedExercise at value
  // 54. Adding a variant after it changes this count, and it must also be added to rows().
  EXPECT_EQ(seen.size(), 55u);
}

// Persisting into a directory that does not exist fails. The failed persist gives the temporary
// file to the error, so the file lasts exactly as long as the error.
TEST_F(FacadeErrorTest, PersistTempFileShowsTheSystemErrorTwiceAndDropsTheFile) {
  auto temp = testing::must(create_named_temp_file_in(dir.path()));
  const auto temp_path = temp.path();
  // persist consumes temp, so temp_path is copied beforehand to check the file afterwards.
  auto persisted = std::move(temp).persist(dir / "missing" / "config.toml");
  ASSERT_FALSE(persisted);
  {
    auto error = FacadeError::persist_temp_file(std::move(persisted.error()));
    EXPECT_EQ(error.kind(), FacadeError::Kind::PersistTempFile);
    // The system error appears twice: once in the persist error's own message and again as its
    // cause.
    EXPECT_EQ(error_chain(error),
              "failed to persist temporary file: No such file or directory (os error 2): No such "
              "file or directory (os error 2)");
    EXPECT_TRUE(error.debug().starts_with("PersistTempFile(PersistError { file: "));
    // Still inside the scope, so the error is alive and holds the file.
    EXPECT_TRUE(std::filesystem::exists(temp_path));
  }
  // The error was destroyed when the scope closed, and the file was removed with it.
  EXPECT_FALSE(std::filesystem::exists(temp_path));
}

// The client's login looks for the service's refusal inside the debug form,
// so every wrapped error's fields must show there.
TEST_F(FacadeErrorTest, DebugFormNestsTheWrappedErrorsFields) {
  // The token error is boxed twice over, as a TokenRequestError inside SkelvoClientError inside
  // FacadeError.
  auto error = FacadeError::skelvo_client(
      SkelvoClientError::token(box_error(TokenRequestError::server_response(
          {"invalid_grant", "The provided authorization grant is invalid", std::nullopt}))));
  EXPECT_EQ(error.debug(),
            "SkelvoClient(Token(ServerResponse { error: \"invalid_grant\", error_description: "
            "Some(\"The provided authorization grant is invalid\"), error_uri: None }))");
  // The chain holds only the wrapper messages; error, error_description and error_uri appear only
  // in the debug form above.
  EXPECT_EQ(error_chain(error), "OAuth2 password exchange error: Server returned error response");
}

TEST(ParameterErrorTest, MessagesAndDebugForms) {
  const struct {
    ParameterError error;
    std::string message;
    std::string debug;
  } cases[] = {
      {ParameterError::empty(), "Parameter key/value was empty", "Empty"},
      {ParameterError::invalid_char(U'&'), "Invalid character found in key/value: &",
       "InvalidChar('&')"},
      {ParameterError::invalid_char(U'\''), "Invalid character found in key/value: '",
       "InvalidChar('\\'')"},
      {ParameterError::invalid_char(U'\n'), "Invalid character found in key/value: \n",
       "InvalidChar('\\n')"},
      {ParameterError::invalid_char(U'\x01'), "Invalid character found in key/value: \x01",
       "InvalidChar('\\u{1}')"},
      {ParameterError::invalid_char(U'ä'), "Invalid character found in key/value: ä",
       "InvalidChar('ä')"},
      {ParameterError::invalid_char(U'😀'), "Invalid character found in key/value: 😀",
       "InvalidChar('😀')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
    // No ParameterError has a cause, so every chain ends at its own message.
    EXPECT_EQ(c.error.source(), nullptr);
  }
}

}  // namespace
}  // namespace velk
