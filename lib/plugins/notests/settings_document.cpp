// The settings loader reads from a directory; the document is staged in a
// private temporary directory so that an archive entry goes through the very
// same reader. A reader of byte streams would make the staging unnecessary.
#include "plugins/notests/settings_document.h"

#include <sys/stat.h>

#include <cerrno>

#include "util/file_util.h"
#include "util/temp_file.h"

namespace velk {

namespace {

// The cause of a settings error: what the reader found, without the
// message that names the staged file's path.
class SettingsCause final : public Error {
 public:
  explicit SettingsCause(FrameworkError error) : error_(std::move(error)) {}

  [[nodiscard]] std::string message() const override {
    return inner() ? inner()->message() : error_.message();
  }
  [[nodiscard]] const Error* source() const override {
    return inner() ? inner()->source() : error_.source();
  }
  [[nodiscard]] std::string debug() const override {
    return inner() ? inner()->debug() : error_.debug();
  }

 private:
  [[nodiscard]] const Error* inner() const {
    return error_.kind() == FrameworkError::Kind::YamlDeserialize ? error_.boxed() : nullptr;
  }
  FrameworkError error_;
};

// A directory that only this process can reach, removed with its content.
class StagingDir {
 public:
  static std::expected<StagingDir, BoxedError> create() {
    auto reservation = create_temp_file();
    if (!reservation) return std::unexpected(box_error(std::move(reservation.error())));
    // The random temporary file's name is ours, so this sibling name is
    // fresh; mkdir fails rather than reuse anything already there.
    std::filesystem::path dir = reservation->path();
    dir += ".d";
    if (::mkdir(dir.c_str(), 0700) != 0) {
      return std::unexpected(box_error(FileError::dir_create(dir, IoError::from_errno(errno))));
    }
    return StagingDir(std::move(dir), std::move(*reservation));
  }

  StagingDir(StagingDir&& other) noexcept = default;
  StagingDir& operator=(StagingDir&&) = delete;
  ~StagingDir() {
    if (!dir_.empty()) (void)remove_dir_all(dir_);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return dir_; }

 private:
  StagingDir(std::filesystem::path dir, TempFile reservation)
      : dir_(std::move(dir)), reservation_(std::move(reservation)) {}

  std::filesystem::path dir_;
  TempFile reservation_;
};

}  // namespace

std::expected<VelkProjectYml, BoxedError> read_settings_document(ByteReader& reader) {
  auto staging = StagingDir::create();
  if (!staging) return std::unexpected(std::move(staging.error()));
  auto copied = copy_reader_to_file(reader, staging->path() / kProjectSettingsFileName, 0600);
  if (!copied) return std::unexpected(box_error(std::move(copied.error())));
  auto settings = load_project_settings(staging->path());
  if (!settings) return std::unexpected(box_error(SettingsCause(std::move(settings.error()))));
  return std::move(*settings);
}

}  // namespace velk
