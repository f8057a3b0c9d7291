/*
 * Looks up a language name by its three-letter ISO 639-3 code in a JSON file whose path is fixed
 * at build time. On first use the file is decoded once through record descriptions onto TableEntry
 * and Table, then cut to valid codes and sorted, and from_639_3 binary-searches the result. An
 * unreadable or undecodable file leaves the table empty, so every lookup gives nothing.
 */
#include "client/language.h"

#include <algorithm>
#include <vector>

#include "decode/json.h"
#include "decode/record.h"
#include "util/file_util.h"

namespace velk {

namespace {

// Debian's iso-codes package; the path is fixed at build time.
#ifndef VELK_ISO_639_3_FILE
#define VELK_ISO_639_3_FILE "/usr/share/iso-codes/json/iso_639-3.json"
#endif

struct TableEntry {
  std::string alpha_3;
  std::string name;
  static const RecordDesc& describe() {
    static const RecordDesc desc(
        "Language", {field<&TableEntry::alpha_3>("alpha_3"), field<&TableEntry::name>("name")});
    return desc;
  }
};

struct Table {
  std::vector<TableEntry> entries;
  static const RecordDesc& describe() {
    static const RecordDesc desc("Iso6393", {field<&Table::entries>("639-3")});
    return desc;
  }
};

// Only exactly three ASCII lowercase letters pass, so "Eng" and "en" fail.
bool is_code(std::string_view code) {
  return code.size() == 3 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

/// The table sorted by code, read once; empty when it cannot be read.
const std::vector<TableEntry>& table() {
  // As a function-local static, this lambda runs once, even when the first calls race.
  static const std::vector<TableEntry> entries = [] {
    std::vector<TableEntry> out;
    auto text = read_file_to_string(VELK_ISO_639_3_FILE);
    if (!text) return out;
    auto decoded = decode_json<Table>(*text);
    if (!decoded) return out;
    for (auto& e : decoded->entries) {
      if (is_code(e.alpha_3)) out.push_back(std::move(e));
    }
    // from_639_3's lower_bound needs this ascending order, so the file's own order is not relied
    // on.
    std::sort(out.begin(), out.end(),
              [](const TableEntry& a, const TableEntry& b) { return a.alpha_3 < b.alpha_3; });
    return out;
  }();
  return entries;
}

}  // namespace

std::optional<Language> Language::from_639_3(std::string_view code) {
  const auto& entries = table();
  auto it = std::lower_bound(entries.begin(), entries.end(), code,
                             [](const TableEntry& e, std::string_view c) { return e.alpha_3 < c; });
  // A missing code lands on the next larger code, and the equality test rejects it.
  if (it == entries.end() || it->alpha_3 != code) return std::nullopt;
  return Language(it->alpha_3, it->name);
}

}  // namespace velk
