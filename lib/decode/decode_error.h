#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "decode/field_path.h"
#include "util/error.h"

namespace velk {

/// A 1-based line and a column in it: bytes from the line's start for JSON,
/// characters counted from 1 for YAML.
struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

/// The reader's own failure: its message and, when the fault was found while
/// reading text, the position where the reader stood.
struct ReaderError {
  std::string message;
  std::optional<TextPosition> position;

  /// "{message} at line {line} column {column}", or the message alone.
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const ReaderError&, const ReaderError&) = default;
};
using JsonError = ReaderError;

/// The failure of decoding a document into a typed value: the path of the
/// innermost place where it was detected and the reader's error.
class DecodeError final : public Error {
 public:
  DecodeError(FieldPath path, ReaderError error)
      : path_(std::move(path)), error_(std::move(error)) {}

  [[nodiscard]] const FieldPath& path() const { return path_; }
  [[nodiscard]] const ReaderError& reader_error() const { return error_; }

  /// "{path}: {reader error}", the path left out when it holds no key or index.
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  FieldPath path_;
  ReaderError error_;
};

}  // namespace velk
