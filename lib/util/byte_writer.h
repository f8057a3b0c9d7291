#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "util/file.h"
#include "util/io_error.h"

namespace velk {

/// A sink of bytes written in pieces, such as a download going into a file
/// or a buffer. Implementations retry interrupted system calls themselves.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  /// Takes all of `bytes` or fails.
  virtual std::expected<void, IoError> write(std::string_view bytes) = 0;
};

/// Appends to a string that the caller owns and that outlives the writer.
class StringWriter final : public ByteWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  std::expected<void, IoError> write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

/// Writes to an open file that outlives the writer.
class FileWriter final : public ByteWriter {
 public:
  explicit FileWriter(const File& file) : file_(file) {}
  std::expected<void, IoError> write(std::string_view bytes) override {
    return file_.write_all(bytes);
  }

 private:
  const File& file_;
};

}  // namespace velk
