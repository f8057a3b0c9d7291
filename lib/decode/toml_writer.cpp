/*
 * Turns a `TomlTable` or a `TomlRecord` into TOML text in the layout described in the header. Each
 * entry point builds a fresh `Writer`, which flattens either kind of table into `Item`s and runs
 * `body`: plain entries first, then each section, pushing the section's written key onto `path_`
 * so that `header` can print the dotted path. Arrays and inline tables recurse through `value`,
 * and strings pick their literal or basic form in `append_string`. The first key or string that is
 * not UTF-8 stores its message in `error_` and unwinds through `false` returns, so `document`
 * returns that error instead of the partly written text.
 */
#include "decode/toml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "decode/messages.h"
#include "util/text.h"

namespace velk {

std::string TomlWriteError::debug() const {
  return "TomlWriteError(" + debug_quote(message_) + ")";
}

namespace {

// An empty key is never bare, so `toml_key` writes it as `""`. A key such as "a.b" fails on the
// dot and is quoted, which keeps it a single key rather than a dotted path.
bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Only C0 controls and DEL count; bytes from 0x80 up are not controls, so multi-byte UTF-8
// sequences are copied through unchanged.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The body of a basic string; a line feed stays raw only in the multi-line form.
void append_escaped(std::string& out, std::string_view text, bool multi_line) {
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += multi_line ? "\n" : "\\n";
        break;
      default:
        if (is_control(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void append_string(std::string& out, std::string_view text) {
  const bool has_line_feed = text.find('\n') != std::string_view::npos;
  bool other_control = false;
  for (unsigned char c : text) {
    // Tab and line feed are left out because a multi-line literal string may hold them raw; any
    // other control rules out the literal form.
    if (is_control(c) && c != '\t' && c != '\n') other_control = true;
  }
  // The literal form is wanted only to spare escaping. It cannot carry any escape, cannot contain
  // ''' without ending early, and cannot end with ' because that quote would run into the closing
  // '''. So `C:\dir` becomes 'C:\dir', while `a\'` falls back to the basic "a\\'".
  const bool wants_literal = text.find_first_of("\\\"") != std::string_view::npos;
  const bool literal_possible =
      !other_control && text.find("'''") == std::string_view::npos && !text.ends_with('\'');
  // A line feed right after an opening triple quote is dropped by readers,
  // so a text that starts with one gets a second.
  const std::string_view lead = text.starts_with('\n') ? "\n" : "";
  if (wants_literal && literal_possible) {
    // A single-line literal cannot hold a single quote or a line feed, so either one moves the
    // text into the triple-quoted form, as in `it's "x"`, which becomes '''it's "x"'''.
    if (has_line_feed || text.find('\'') != std::string_view::npos) {
      fmt::format_to(std::back_inserter(out), "'''{}{}'''", lead, text);
    } else {
      fmt::format_to(std::back_inserter(out), "'{}'", text);
    }
    return;
  }
  if (has_line_feed) {
    out += "\"\"\"";
    out += lead;
    append_escaped(out, text, true);
    out += "\"\"\"";
  } else {
    out += '"';
    append_escaped(out, text, false);
    out += '"';
  }
}

// An empty array is not an array of tables, so `[]` is written inline as a plain entry rather than
// as zero `[[...]]` sections.
bool is_array_of_tables(const TomlValue& value) {
  if (value.kind() != TomlValue::Kind::Array || value.as_array().empty()) return false;
  for (const auto& element : value.as_array()) {
    if (element.kind() != TomlValue::Kind::Table) return false;
  }
  return true;
}

// One entry of a table being written, from either kind of table.
struct Item {
  std::string_view key;
  const TomlValue* value = nullptr;
  const TomlRecord* record = nullptr;

  [[nodiscard]] bool is_section() const {
    return record != nullptr || value->kind() == TomlValue::Kind::Table ||
           is_array_of_tables(*value);
  }
};

// The items come out in the map's order, so a `TomlTable` is always written with its keys sorted.
std::vector<Item> items_of(const TomlTable& table) {
  std::vector<Item> items;
  items.reserve(table.size());
  for (const auto& [k, v] : table) items.push_back(Item{k, &v, nullptr});
  return items;
}

// The items keep the order in which the entries were added, which is what lets a record keep its
// declared field order.
std::vector<Item> items_of(const TomlRecord& record) {
  std::vector<Item> items;
  items.reserve(record.entries().size());
  for (const auto& e : record.entries()) items.push_back(Item{e.key, &e.value, e.record.get()});
  return items;
}

class Writer {
 public:
  template <typename Table>
  std::expected<std::string, TomlWriteError> document(const Table& root) {
    if (!body(items_of(root))) return std::unexpected(TomlWriteError(std::move(error_)));
    return std::move(out_);
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool check_utf8(std::string_view text, std::string_view what) {
    if (is_valid_utf8(text)) return true;
    return fail(fmt::format("{} is not valid UTF-8", what));
  }

  bool key(std::string_view k) {
    if (!check_utf8(k, "a key")) return false;
    out_ += toml_key(k);
    return true;
  }

  // `indent` is the column at which the value's own line begins. Only multi-line arrays use it, to
  // place their elements and their closing bracket.
  bool value(const TomlValue& v, std::size_t indent) {
    using K = TomlValue::Kind;
    switch (v.kind()) {
      case K::String:
        if (!check_utf8(v.as_string(), "a string")) return false;
        append_string(out_, v.as_string());
        return true;
      case K::Integer:
        fmt::format_to(std::back_inserter(out_), "{}", v.as_integer());
        return true;
      case K::Float: {
        const double f = v.as_float();
        if (std::isnan(f)) {
          out_ += "nan";
        } else if (std::isinf(f)) {
          out_ += f < 0 ? "-inf" : "inf";
        } else {
          out_ += format_float(f);
        }
        return true;
      }
      case K::Boolean:
        out_ += v.as_bool() ? "true" : "false";
        return true;
      case K::DateTime:
        out_ += v.as_datetime().to_string();
        return true;
      case K::Array:
        return array(v.as_array(), indent);
      case K::Table:
        return inline_table(v.as_table(), indent);
    }
    return true;
  }

  bool array(const TomlValue::Array& elements, std::size_t indent) {
    // Arrays of zero or one element stay on one line even when the single element is itself a long
    // array, which then breaks at the same indent.
    if (elements.size() < 2) {
      out_ += '[';
      if (!elements.empty() && !value(elements.front(), indent)) return false;
      out_ += ']';
      return true;
    }
    // For example, [1, 2] at indent 0 is written as "[\n    1,\n    2,\n]". Every element, the
    // last one included, is followed by a comma.
    out_ += "[\n";
    for (const auto& element : elements) {
      out_.append(indent + 4, ' ');
      if (!value(element, indent + 4)) return false;
      out_ += ",\n";
    }
    out_.append(indent, ' ');
    out_ += ']';
    return true;
  }

  // The keys come out sorted because `TomlTable` is a map. Nested arrays inside the table keep the
  // indent of the line that holds the table.
  bool inline_table(const TomlTable& table, std::size_t indent) {
    if (table.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += "{ ";
    bool first = true;
    for (const auto& [k, v] : table) {
      if (!first) out_ += ", ";
      first = false;
      if (!key(k)) return false;
      out_ += " = ";
      if (!value(v, indent)) return false;
    }
    out_ += " }";
    return true;
  }

  // Plain entries, then sections, of the table at `path_`.
  bool body(const std::vector<Item>& items) {
    // All plain entries must come before the first header, since every key line after a header
    // belongs to that header's section.
    for (const Item& item : items) {
      if (item.is_section()) continue;
      if (!key(item.key)) return false;
      out_ += " = ";
      if (!value(*item.value, 0)) return false;
      out_ += '\n';
    }
    for (const Item& item : items) {
      if (!item.is_section()) continue;
      if (!check_utf8(item.key, "a key")) return false;
      // `path_` stores each key already in its written form, bare or quoted, and `header` joins
      // them with dots. The key is popped before the result is checked, so `path_` is balanced on
      // both paths.
      path_.push_back(toml_key(item.key));
      bool ok;
      if (item.record != nullptr) {
        ok = table_section(items_of(*item.record));
      } else if (item.value->kind() == TomlValue::Kind::Table) {
        ok = table_section(items_of(item.value->as_table()));
      } else {
        ok = array_sections(item.value->as_array());
      }
      path_.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  void header(std::string_view open, std::string_view close) {
    // A blank line goes before every header except when nothing has been written yet, which
    // happens when the root has no plain entries.
    if (!out_.empty()) out_ += '\n';
    out_ += open;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) out_ += '.';
      out_ += path_[i];
    }
    out_ += close;
    out_ += '\n';
  }

  bool table_section(const std::vector<Item>& items) {
    const bool has_plain =
        std::any_of(items.begin(), items.end(), [](const Item& i) { return !i.is_section(); });
    // A table of tables is defined by its sub-sections' headers alone.
    if (has_plain || items.empty()) header("[", "]");
    return body(items);
  }

  bool array_sections(const TomlValue::Array& elements) {
    // `is_array_of_tables` has already checked that every element is a table. Sections nested
    // inside an element follow its [[...]] header, so they belong to that element.
    for (const auto& element : elements) {
      header("[[", "]]");
      if (!body(items_of(element.as_table()))) return false;
    }
    return true;
  }

  std::string out_;
  std::vector<std::string> path_;  // keys of the current section, as written
  std::string error_;
};

}  // namespace

// Quoted keys use the single-line escaping, so a line feed inside a key becomes \n.
std::string toml_key(std::string_view key) {
  if (is_bare_key(key)) return std::string(key);
  std::string out = "\"";
  append_escaped(out, key, false);
  out += '"';
  return out;
}

TomlRecord& TomlRecord::add(std::string key, TomlValue value) {
  entries_.push_back(Entry{std::move(key), std::move(value), nullptr});
  return *this;
}

// The nested record is moved into a shared pointer to const, so copies of the outer record share
// it. `value` is left as an empty-string placeholder.
TomlRecord& TomlRecord::add(std::string key, TomlRecord table) {
  entries_.push_back(
      Entry{std::move(key), TomlValue(), std::make_shared<const TomlRecord>(std::move(table))});
  return *this;
}

std::expected<std::string, TomlWriteError> write_toml(const TomlRecord& root) {
  return Writer().document(root);
}

std::expected<std::string, TomlWriteError> write_toml(const TomlTable& root) {
  return Writer().document(root);
}

}  // namespace velk
