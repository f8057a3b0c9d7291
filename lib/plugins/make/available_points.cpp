#include "plugins/make/available_points.h"

#include "framework/plugin/results_file.h"
#include "util/line_reader.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

MakeRunError read_error(const std::filesystem::path& path, IoError error) {
  return MakeRunError::file_error(FileError::file_read(path, std::move(error)));
}

// Hands `on_entry` the name and point names of every "test" line in file
// order. A point of one letter takes two bytes of the file and a view of 16
// beside it, so the lines and points are counted against the item limit,
// each line's points split only up to what is left of it.
template <typename OnEntry>
std::expected<void, MakeRunError> for_each_test_line(ByteReader& file,
                                                     const std::filesystem::path& path,
                                                     OnEntry&& on_entry) {
  LineReader lines(file);
  uint64_t tests = 0;
  uint64_t points = 0;
  while (true) {
    auto line = lines.next_line();
    if (!line) return std::unexpected(read_error(path, std::move(line.error())));
    if (!line->has_value()) return {};
    const auto fields = split_points_line(**line);
    if (!fields || fields->type != "test") continue;
    if (++tests > kResultsItemLimit)
      return std::unexpected(read_error(path, results_too_many_items("tests")));
    const auto names = split_unicode_white_space(fields->points, kResultsItemLimit - points + 1);
    points += names.size();
    if (points > kResultsItemLimit)
      return std::unexpected(read_error(path, results_too_many_items("points")));
    on_entry(fields->name, names);
  }
}

std::vector<std::string> owned(const std::vector<std::string_view>& points) {
  return {points.begin(), points.end()};
}

}  // namespace

std::optional<PointsLine> split_points_line(std::string_view line) {
  // What the backtracking of the greedy pattern settles on, found directly:
  // the match starts at the first "[" (a later start only narrows `type`);
  // `name` ends at the last "] "; `type` ends at the last "] [" that leaves
  // room for that.
  const size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t name_end = line.rfind("] ");
  if (name_end == std::string_view::npos || name_end < open + 4) return std::nullopt;
  const size_t type_end = line.rfind("] [", name_end - 3);
  if (type_end == std::string_view::npos || type_end < open + 1) return std::nullopt;
  return PointsLine{.type = line.substr(open + 1, type_end - open - 1),
                    .name = line.substr(type_end + 3, name_end - type_end - 3),
                    .points = line.substr(name_end + 2)};
}

std::expected<std::vector<AvailablePoints>, MakeRunError> read_available_points(
    ByteReader& file, const std::filesystem::path& path) {
  std::vector<AvailablePoints> entries;
  auto read = for_each_test_line(file, path, [&](std::string_view name, const auto& points) {
    entries.push_back(AvailablePoints{.name = std::string(name), .points = owned(points)});
  });
  if (!read) return std::unexpected(std::move(read.error()));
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

std::expected<PointsMap, MakeRunError> read_points_map(ByteReader& file,
                                                       const std::filesystem::path& path) {
  PointsMap map;
  auto read = for_each_test_line(
      file, path, [&](std::string_view name, const auto& points) { map.assign(name, points); });
  if (!read) return std::unexpected(std::move(read.error()));
  return map;
}

std::expected<PointsMap, MakeRunError> parse_points_map(const std::filesystem::path& path) {
  auto file = ResultsFile::open(path);
  if (!file) {
    return std::unexpected(
        MakeRunError::file_error(FileError::file_open(path, std::move(file.error()))));
  }
  return read_points_map(*file, path);
}

PointsMap points_map(std::vector<AvailablePoints> entries) {
  PointsMap map;
  for (const auto& entry : entries)
    map.assign(entry.name, std::vector<std::string_view>(entry.points.begin(), entry.points.end()));
  return map;
}

}  // namespace velk
