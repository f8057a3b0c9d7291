#include "plugins/make/available_points.h"

#include <re2/re2.h>

#include "framework/plugin/results_file.h"
#include "util/line_reader.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

// Compiled on first use, thread-safely, then shared read-only. Greedy
// groups: with more bracketed fields, `type` spans all but the last.
const RE2& points_line() {
  static const RE2 pattern(R"(\[(?P<type>.*)\] \[(?P<name>.*)\] (?P<points>.*))");
  return pattern;
}

}  // namespace

std::expected<std::vector<AvailablePoints>, MakeRunError> read_available_points(
    ByteReader& file, const std::filesystem::path& path) {
  std::vector<AvailablePoints> entries;
  LineReader lines(file);
  while (true) {
    auto line = lines.next_line();
    if (!line) {
      return std::unexpected(
          MakeRunError::file_error(FileError::file_read(path, std::move(line.error()))));
    }
    if (!line->has_value()) break;

    re2::StringPiece type;
    re2::StringPiece name;
    re2::StringPiece points;
    if (!RE2::PartialMatch(**line, points_line(), &type, &name, &points)) continue;
    if (type != "test") continue;
    AvailablePoints entry{.name = std::string(name.data(), name.size()), .points = {}};
    for (std::string_view point :
         split_unicode_white_space(std::string_view(points.data(), points.size()))) {
      entry.points.emplace_back(point);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::expected<std::vector<AvailablePoints>, MakeRunError> parse_available_points(
    const std::filesystem::path& path) {
  auto file = ResultsFile::open(path);
  if (!file) {
    return std::unexpected(
        MakeRunError::file_error(FileError::file_open(path, std::move(file.error()))));
  }
  return read_available_points(*file, path);
}

PointsMap points_map(std::vector<AvailablePoints> entries) {
  PointsMap map;
  for (auto& entry : entries) map.insert_or_assign(std::move(entry.name), std::move(entry.points));
  return map;
}

}  // namespace velk
