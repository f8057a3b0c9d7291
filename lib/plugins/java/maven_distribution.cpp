/*
 * Installs the carried Maven distribution into the cache and returns the path of its launcher.
 * install_maven_distribution treats the VERSION file as the mark of a finished install. If the
 * file holds kCarriedMavenVersion, the existing tree is used as it is. Otherwise any existing
 * distribution directory and any apache-maven-3.6.3 directory are deleted, the gzip tar is
 * unpacked under a budget based on its size, the unpacked directory is renamed, and VERSION is
 * written. A failed step stops the install, and because VERSION is not yet written, the next call
 * starts over.
 */
#include "plugins/java/maven_distribution.h"

#include "framework/gzip_decoder.h"
#include "framework/tar_unpack.h"
#include "framework/unpack_budget.h"
#include "plugins/file_checks.h"
#include "util/file_util.h"
#include "util/log.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_java::maven_plugin";

std::filesystem::path launcher_in(const std::filesystem::path& distribution) {
#ifdef _WIN32
  return distribution / "bin" / "mvn.cmd";
#else
  // "mvn.cmd" is the Windows launcher; here the shell launcher beside it runs.
  return distribution / "bin" / "mvn";
#endif
}

// A missing version file means the distribution is not installed, but a present one that cannot be
// read is an error, not a reason to reinstall.
std::expected<bool, JavaRunError> is_current(const std::filesystem::path& version_file) {
  if (!detail::entry_exists(version_file)) return false;
  auto text = read_file_to_string(version_file);
  if (!text) return std::unexpected(JavaRunError::file_error(std::move(text.error())));
  // The comparison is exact: trailing white space or a line end in the file makes the install
  // count as stale.
  return *text == kCarriedMavenVersion;
}

std::expected<void, JavaRunError> remove_if_present(const std::filesystem::path& dir) {
  if (!detail::entry_exists(dir)) return {};
  if (auto removed = remove_dir_all(dir); !removed)
    return std::unexpected(JavaRunError::file_error(std::move(removed.error())));
  return {};
}

std::expected<void, IoError> unpack(std::string_view archive, const std::filesystem::path& dir) {
  if (auto made = create_dir_all(dir); !made) {
    // Keeps the underlying IoError when there is one, else builds an Other IoError from the
    // message, so every unpack failure reaches JarWrite as an IoError.
    const IoError* io = made.error().io_error();
    return std::unexpected(
        io != nullptr ? *io : IoError::custom(IoErrorKind::Other, made.error().message()));
  }
  auto gzip = GzipDecoder::create(archive);
  if (!gzip) return std::unexpected(std::move(gzip.error()));
  return unpack_tar(*gzip, dir, UnpackBudget::for_archive(archive.size()));
}

}  // namespace

std::expected<std::filesystem::path, JavaRunError> install_maven_distribution(
    std::string_view archive, const std::filesystem::path& cache_dir) {
  const std::filesystem::path distribution = cache_dir / "apache-maven";
  const std::filesystem::path version_file = distribution / "VERSION";
  auto current = is_current(version_file);
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current) return launcher_in(distribution);

  if (auto removed = remove_if_present(distribution); !removed)
    return std::unexpected(std::move(removed.error()));
  if (auto removed = remove_if_present(cache_dir / "apache-maven-3.6.3"); !removed)
    return std::unexpected(std::move(removed.error()));

  log(LogLevel::Debug, kLogTarget, "extracting bundled tar");
  if (auto unpacked = unpack(archive, cache_dir); !unpacked)
    return std::unexpected(JavaRunError::jar_write(cache_dir, std::move(unpacked.error())));

  log(LogLevel::Debug, kLogTarget, "renaming extracted archive to apache-maven");
  // The archive's top directory is named by version; renaming it gives the fixed path that
  // launcher_in and the version file rely on.
  if (auto renamed = velk::rename(cache_dir / "apache-maven-3.8.1", distribution); !renamed)
    return std::unexpected(JavaRunError::file_error(std::move(renamed.error())));

  // Written last: a version file marks a complete distribution.
  log(LogLevel::Debug, kLogTarget, "writing bundle version data");
  if (auto written = write_to_file(kCarriedMavenVersion, version_file); !written)
    return std::unexpected(JavaRunError::file_error(std::move(written.error())));
  return launcher_in(distribution);
}

}  // namespace velk
