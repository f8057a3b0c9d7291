#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/make/make_run_error.h"
#include "plugins/make/points_map.h"
#include "util/byte_reader.h"

namespace velk {

/// One counted line of the points file: "[test] [name] points...".
struct AvailablePoints {
  std::string name;
  std::vector<std::string> points;

  bool operator==(const AvailablePoints&) const = default;
};

/// Reads the points file at `path`: every line of type "test", in file
/// order; other lines are skipped. `FileError` with `FileOpen`, or with
/// `FileRead` also for a line that is not UTF-8 and for a file of more than
/// `kResultsItemLimit` such lines or points in all (`results_too_many_items`).
std::expected<std::vector<AvailablePoints>, MakeRunError> parse_available_points(
    const std::filesystem::path& path);

/// As `parse_available_points`, from an opened stream; `path` names it in errors.
std::expected<std::vector<AvailablePoints>, MakeRunError> read_available_points(
    ByteReader& file, const std::filesystem::path& path);

/// The entries by test name; of several entries for one name the last wins.
[[nodiscard]] PointsMap points_map(std::vector<AvailablePoints> entries);

/// As `points_map(parse_available_points(path))`, each line going into the
/// map as it is read, with no list of every entry beside it.
std::expected<PointsMap, MakeRunError> parse_points_map(const std::filesystem::path& path);

/// As `parse_points_map`, from an opened stream; `path` names it in errors.
std::expected<PointsMap, MakeRunError> read_points_map(ByteReader& file,
                                                       const std::filesystem::path& path);

/// The three fields of a points line "[type] [name] points", as the
/// pattern `\[(.*)\] \[(.*)\] (.*)` finds them anywhere in the line with
/// greedy groups: with more bracketed fields, `type` spans all but the last.
struct PointsLine {
  std::string_view type;
  std::string_view name;
  std::string_view points;

  bool operator==(const PointsLine&) const = default;
};

/// The fields of `line` (one line, without its end), or none when it does
/// not hold them.
[[nodiscard]] std::optional<PointsLine> split_points_line(std::string_view line);

}  // namespace velk
