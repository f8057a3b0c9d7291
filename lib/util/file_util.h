#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/byte_reader.h"
#include "util/file.h"
#include "util/file_error.h"

namespace velk {

/// Reads the whole regular file. `FileOpen` when it cannot be opened or is
/// no regular file (a FIFO or device there is never waited on or read from),
/// `FileRead` when reading fails.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

/// Reads the whole file as UTF-8 text. Every failure, content that is not
/// valid UTF-8 included, is `FileRead`.
std::expected<std::string, FileError> read_file_to_string(const std::filesystem::path& path);

/// As `read_file`, each invalid UTF-8 sequence replaced by U+FFFD.
std::expected<std::string, FileError> read_file_to_string_lossy(const std::filesystem::path& path);

/// Opens the file for writing, creating or truncating it; a parent directory
/// that cannot be looked at is created first with its ancestors. `mode`
/// applies only when the file is new. Only a regular file is opened (links
/// followed), and the open never waits: a FIFO, socket or device standing at
/// the path fails, as "not a regular file". `DirCreate` (parent) or
/// `FileCreate`.
std::expected<File, FileError> create_file(const std::filesystem::path& path, mode_t mode = 0644);

/// `create_file`, then writes every byte. `FileWrite` when a write fails.
std::expected<File, FileError> write_to_file(std::string_view bytes,
                                             const std::filesystem::path& path, mode_t mode = 0644);

/// `create_file`, then copies everything the reader yields; the file is left
/// positioned after the last byte. A link standing at the path is not
/// followed: `FileCreate`, as for anything else but a regular file. A failed
/// read or write is `FileWrite`, and the file is removed again rather than
/// left cut short.
std::expected<File, FileError> copy_reader_to_file(ByteReader& reader,
                                                   const std::filesystem::path& path,
                                                   mode_t mode = 0644);

/// Deletes one file (or link). `FileRemove`, also when it does not exist.
std::expected<void, FileError> remove_file(const std::filesystem::path& path);

/// Creates the directory and its missing ancestors; an existing directory
/// is success. `DirCreate`.
std::expected<void, FileError> create_dir_all(const std::filesystem::path& path);

/// Creates the parent of `path` and its ancestors when the parent's metadata
/// cannot be read (as a rule: it is missing); a parent that exists as a file
/// is left for the caller's own creation to fail on. `DirCreate` on failure.
std::expected<void, FileError> create_missing_parent(const std::filesystem::path& path);

/// As `create_dir_all`, but the directory itself, when it is created here,
/// lets only its owner in (for directories that hold secrets). An existing
/// directory keeps its permissions. `DirCreate`.
std::expected<void, FileError> create_private_dir_all(const std::filesystem::path& path);

/// Deletes the directory with everything beneath it, never following links
/// (a link given as the path is removed itself). `DirRemove`.
std::expected<void, FileError> remove_dir_all(const std::filesystem::path& path);

/// Deletes a directory that must be empty. `DirRemove`, also when it is not.
std::expected<void, FileError> remove_empty_dir(const std::filesystem::path& path);

/// A file (links followed) is removed with `remove_file`, a directory with
/// `remove_dir_all`; anything else, a missing path included, is left alone.
std::expected<void, FileError> remove_file_or_dir(const std::filesystem::path& path);

/// Renames a file or directory, replacing a file at `to`. `Rename`. Call it
/// qualified: argument lookup also finds `std::filesystem::rename`.
std::expected<void, FileError> rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

/// The absolute path with every link resolved. `Canonicalize` naming `path`.
std::expected<std::filesystem::path, FileError> canonicalize(const std::filesystem::path& path);

/// Hands a warning meant for the user to the receiver that the embedding
/// program installed; without one the warning is dropped.
void notify_warning(std::string_view message);

/// Receives the warnings of `notify_warning`, on the thread that gives them.
using WarningReceiver = std::function<void(std::string_view)>;

/// Installs the process-wide warning receiver (an empty one removes it) and
/// returns the previous one. Nothing in velk installs one; tests do.
WarningReceiver set_warning_receiver(WarningReceiver receiver);

}  // namespace velk
