#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "client/login_token.h"
#include "velkit/facade_error.h"

// The stored login, "credentials.json" in the client's settings directory:
// the service client's `LoginToken` as one compact JSON object, readable and
// writable by its owner only. It is read, written and removed under the
// exclusive lock of the file itself, and written in place: a rename would put
// a new file where other processes lock the old one.

namespace velk {

/// A stored login as read from disk: the token and the file it came from.
/// Holds no open file and no lock.
class StoredCredentials {
 public:
  StoredCredentials(LoginToken token, std::filesystem::path path)
      : token_(std::move(token)), path_(std::move(path)) {}

  [[nodiscard]] const LoginToken& token() const { return token_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  LoginToken token_;
  std::filesystem::path path_;
};

/// `velk_config_dir` of the client joined with "credentials.json".
std::expected<std::filesystem::path, FacadeError> credentials_path(std::string_view client_name);

/// The stored login; none when the file's metadata cannot be read (no file).
/// A file that does not decode is deleted and gives `DeserializeCredentials`
/// (`FileError` `FileRemove` when it cannot be deleted).
std::expected<std::optional<StoredCredentials>, FacadeError> load_credentials(
    std::string_view client_name);

/// Writes the token over any earlier one, creating the settings directory
/// (owner only) and giving the file owner-only permissions, also when it
/// existed with wider ones. A failed write deletes the file and gives `Json`.
std::expected<void, FacadeError> save_credentials(std::string_view client_name,
                                                  const LoginToken& token);

/// Deletes the stored login's file under its lock. `FileError`
/// `InvalidLockPath` when it no longer exists.
std::expected<void, FacadeError> remove_credentials(StoredCredentials credentials);

/// A copy of the stored token.
[[nodiscard]] LoginToken credentials_token(const StoredCredentials& credentials);

}  // namespace velk
