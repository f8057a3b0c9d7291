/*
 * Turns libzip's errors into `ZipError` values and renders them as text. `from_libzip` takes the
 * libzip code and, for system-type errors, the errno, then `from_libzip_code` maps the pair onto a
 * kind and a detail of our own. `libzip_text` asks libzip for its wording and falls back to a
 * plain "libzip error N" when the library is not loaded.
 */
#include "framework/zip_error.h"

#include <fmt/format.h>
#include <zip.h>

#include "framework/zip_api.h"

namespace velk {

namespace {

// `loaded_zip_api` halts when libzip is not loaded, so callers of `lz` (`from_libzip` among them)
// must only run once an archive exists.
const detail::ZipApi& lz() { return detail::loaded_zip_api(); }

std::string libzip_text(int zip_code) {
  // A code without a loaded libzip (no archive was opened) has no text of its own.
  if (!detail::zip_api()) return fmt::format("libzip error {}", zip_code);
  // A temporary libzip error is built from the bare code just to get its text; the text is copied
  // into `text` before `zip_error_fini` ends `e`.
  zip_error_t e;
  lz().zip_error_init_with_code(&e, zip_code);
  std::string text = lz().zip_error_strerror(&e);
  lz().zip_error_fini(&e);
  return text;
}

}  // namespace

ZipError ZipError::from_libzip(const zip_error& error) {
  // Only a system-type error carries an errno; any other type gives 0, which `from_libzip_code`
  // reads as "no errno". For example, `ZIP_ER_READ` with system type `ZIP_ET_SYS` and errno 5
  // becomes `IoError::from_errno(5)`.
  const int system =
      lz().zip_error_system_type(&error) == ZIP_ET_SYS ? lz().zip_error_code_system(&error) : 0;
  return from_libzip_code(lz().zip_error_code_zip(&error), system);
}

ZipError ZipError::from_libzip_code(int zip_code, int system_code) {
  switch (zip_code) {
    case ZIP_ER_NOENT:
      return file_not_found();
    case ZIP_ER_WRONGPASSWD:
      return invalid_password();
    case ZIP_ER_NOZIP:
      return invalid_archive("Could not find central directory end");
    case ZIP_ER_INCONS:
      return invalid_archive("Zip archive is inconsistent");
    case ZIP_ER_CRC:
      return invalid_archive("Invalid checksum");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return invalid_archive("Compressed data is invalid");
    case ZIP_ER_EXISTS:
      return invalid_archive("Duplicate filename");
    case ZIP_ER_COMPNOTSUPP:
      return unsupported_archive("Compression method not supported");
    case ZIP_ER_ENCRNOTSUPP:
      return unsupported_archive("Encryption method not supported");
    case ZIP_ER_NOPASSWD:
      return encrypted_entry();
    case ZIP_ER_MULTIDISK:
      return unsupported_archive("Support for multi-disk files is not implemented");
    case ZIP_ER_EOF:
      // End of file and out of memory are reported as input-output errors with fixed texts, not as
      // a bad archive.
      return io(IoError::custom(IoErrorKind::UnexpectedEof, "Premature end of file"));
    case ZIP_ER_MEMORY:
      return io(IoError::custom(IoErrorKind::Other, "Out of memory"));
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
    case ZIP_ER_CLOSE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
      // For an I/O code with a nonzero errno, the cause is that errno. With an errno of 0, as in
      // `ZIP_ER_OPEN` from a non-system error, the cause is libzip's own text under the kind
      // `Other`.
      if (system_code != 0) return io(IoError::from_errno(system_code));
      return io(IoError::custom(IoErrorKind::Other, libzip_text(zip_code)));
    default:
      // Any code not listed above counts as an invalid archive, and its detail is libzip's
      // wording.
      return invalid_archive(libzip_text(zip_code));
  }
}

std::string ZipError::message() const {
  // Only `InvalidArchive` and `UnsupportedArchive` show their detail; `Io` shows its cause's
  // message instead.
  switch (kind_) {
    case Kind::Io:
      return fmt::format("i/o error: {}", io_->message());
    case Kind::InvalidArchive:
      return fmt::format("invalid Zip archive: {}", detail_);
    case Kind::UnsupportedArchive:
      return fmt::format("unsupported Zip archive: {}", detail_);
    case Kind::FileNotFound:
      return "specified file not found in archive";
    case Kind::InvalidPassword:
      return "The password provided is incorrect";
  }
  // This is reached only for a `kind_` outside the enumerators, and it yields an empty text.
  return {};
}

std::string ZipError::debug() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("Io({})", io_->debug());
    case Kind::InvalidArchive:
      // The detail is quoted by `debug_quote`, so an empty detail remains visible in the output.
      return fmt::format("InvalidArchive({})", debug_quote(detail_));
    case Kind::UnsupportedArchive:
      return fmt::format("UnsupportedArchive({})", debug_quote(detail_));
    case Kind::FileNotFound:
      return "FileNotFound";
    case Kind::InvalidPassword:
      return "InvalidPassword";
  }
  return {};
}

}  // namespace velk
