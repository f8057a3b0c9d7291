/*
 * Reads, writes and deletes the stored login file, whose path comes from `credentials_path`,
 * always under the lock of that file. Loading treats any `stat` failure as no login, decodes the
 * whole content as a `LoginToken`, and on a decoding failure deletes the file and returns the
 * decoding error with its quoted strings hidden, so the token cannot reach logs or errors. Saving
 * creates an owner-only settings directory, narrows the file's rights before writing, and deletes
 * the file when the write fails.
 */
#include "velkit/credentials.h"

#include <sys/stat.h>

#include <algorithm>

#include "decode/json.h"
#include "util/file_lock.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_lock.h"
#include "util/text.h"
#include "velkit/velk_config.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "velkit::config::credentials";

// A decoding message shows a string found in the wrong place, which in this
// file may be the token itself; its text is hidden.
std::string hide_strings(std::string_view message) {
  // Only the text of each `string "…"` is replaced: `invalid type: string "abc", expected u32`
  // becomes `invalid type: string "...", expected u32`.
  static constexpr std::string_view kString = "string \"";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = message.find(kString, pos);
    if (start == std::string_view::npos) break;
    out.append(message.substr(pos, start - pos + kString.size()));
    std::size_t i = start + kString.size();
    while (i < message.size() && message[i] != '"') i += message[i] == '\\' ? 2 : 1;
    out += "...";
    // With a trailing backslash `i` can step past the end. Otherwise `pos` stays on the closing
    // quote, so the quote and what follows are copied.
    pos = std::min(i, message.size());
  }
  out.append(message.substr(pos));
  return out;
}

DecodeError without_secrets(const DecodeError& error) {
  // Only the reader's message is rewritten; the error's path is kept as it was.
  ReaderError reader = error.reader_error();
  reader.message = hide_strings(reader.message);
  return DecodeError(error.path(), std::move(reader));
}

}  // namespace

std::expected<fs::path, FacadeError> credentials_path(std::string_view client_name) {
  auto dir = velk_config_dir(client_name);
  if (!dir) return dir;
  return *dir / "credentials.json";
}

std::expected<std::optional<StoredCredentials>, FacadeError> load_credentials(
    std::string_view client_name) {
  auto path = credentials_path(client_name);
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st {};
  // Any failure of `stat` counts as no stored login, not only a missing file.
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;

  log(LogLevel::Debug, kTarget, "Loading credentials from {}", display_path(*path));
  auto lock = open_file_lock(*path);
  if (!lock) return std::unexpected(FacadeError::file_error(std::move(lock.error())));
  auto guard = lock->lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
  // A failed read says nothing about the content: the file stays.
  auto content = guard->read_all();
  if (!content) return std::unexpected(FacadeError::file_error(std::move(content.error())));

  auto token = decode_json<LoginToken>(*content);
  // `*path` is moved only on success. The failure branch below still needs it to delete the file
  // and to name it in the error.
  if (token) return StoredCredentials(std::move(*token), std::move(*path));

  DecodeError error = without_secrets(token.error());
  log(LogLevel::Error, kTarget, "Failed to deserialize credentials.json due to \"{}\", deleting",
      error.message());
  // Deleted while still locked, so no reader sees it half gone.
  if (auto removed = remove_file(*path); !removed)
    return std::unexpected(FacadeError::file_error(std::move(removed.error())));
  return std::unexpected(FacadeError::deserialize_credentials(std::move(*path), std::move(error)));
}

std::expected<void, FacadeError> save_credentials(std::string_view client_name,
                                                  const LoginToken& token) {
  auto path = credentials_path(client_name);
  if (!path) return std::unexpected(std::move(path.error()));
  // A path with no directory part needs no directory created.
  if (fs::path parent = path->parent_path(); !parent.empty()) {
    if (auto made = create_private_dir_all(parent); !made)
      return std::unexpected(FacadeError::file_error(std::move(made.error())));
  }
  auto lock = create_file_lock(*path);
  if (!lock) return std::unexpected(FacadeError::file_error(std::move(lock.error())));
  // Before anything is written: an existing file may have had wider rights.
  if (auto restricted = lock->restrict_to_owner(); !restricted)
    return std::unexpected(
        FacadeError::file_error(FileError::file_create(*path, std::move(restricted.error()))));
  auto guard = lock->lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
  auto written = guard->write_all(to_json(token));
  if (written) return {};
  if (auto removed = remove_file(*path); !removed)
    return std::unexpected(FacadeError::file_error(std::move(removed.error())));
  return std::unexpected(FacadeError::json(box_error(*written.error().io_error())));
}

std::expected<void, FacadeError> remove_credentials(StoredCredentials credentials) {
  // `StoredCredentials` holds no lock, so the file is locked again before it is deleted.
  PathLock lock(credentials.path());
  auto guard = lock.lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
  if (auto removed = remove_file(credentials.path()); !removed)
    return std::unexpected(FacadeError::file_error(std::move(removed.error())));
  return {};
}

LoginToken credentials_token(const StoredCredentials& credentials) { return credentials.token(); }

}  // namespace velk
