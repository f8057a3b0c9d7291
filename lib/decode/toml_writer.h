#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "decode/toml_value.h"
#include "util/error.h"

// Our own TOML writer: toml++'s formatter cannot give the layout that the
// library's files are written in.
//
// The layout of a document:
// - the root's plain entries first (every value but a table or an array of
//   tables), one "key = value" line each, in ascending key order;
// - then each table as a section "[a.b]" after an empty line, again plain
//   entries first and then its own tables as sections with dotted headers;
//   a table holding only tables gets no header of its own, an empty table
//   gets its header alone;
// - an array of one or more tables as one "[[a.b]]" section per element;
//   a table inside any other array stays inline, "{ k = v, k2 = v2 }";
// - an array of two or more elements over several lines, each element on a
//   line of its own indented four spaces past the line of the opening
//   bracket and followed by a comma, the closing bracket on a line of its
//   own; "[]" and "[x]" stay on one line;
// - a string holding a backslash or a double quote as a literal string
//   ('...', or '''...''' when it holds a single quote or a line feed), unless
//   it holds another control character than tab and line feed, a run of
//   three single quotes, or ends with a single quote; every other string
//   as a basic string ("...", or """...""" when it holds a line feed);
// - entries of a `TomlRecord` in the order given, of a `TomlTable` sorted;
// - keys bare when they are made of ASCII letters, digits, "-" and "_",
//   quoted otherwise; no comments.

namespace velk {

/// The writer met something TOML cannot hold (text that is not UTF-8).
class TomlWriteError final : public Error {
 public:
  explicit TomlWriteError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] std::string message() const override { return message_; }
  [[nodiscard]] std::string debug() const override;

 private:
  std::string message_;
};

/// A table written with its entries in the order they were added (a record's
/// fields in their declared order), where `TomlTable` keeps keys sorted.
/// Entries that are records are tables, written as sections.
class TomlRecord {
 public:
  struct Entry {
    std::string key;
    TomlValue value;  // when `record` is null
    std::shared_ptr<const TomlRecord> record;
  };

  TomlRecord& add(std::string key, TomlValue value);
  TomlRecord& add(std::string key, TomlRecord table);

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

/// The TOML document of `root` in the layout above. Fails when a key or a
/// string is not valid UTF-8.
std::expected<std::string, TomlWriteError> write_toml(const TomlRecord& root);
std::expected<std::string, TomlWriteError> write_toml(const TomlTable& root);

/// One key as written: bare or quoted.
[[nodiscard]] std::string toml_key(std::string_view key);

}  // namespace velk
