/*
 * Recognises Python 3 exercise folders, on disk by their marker files and in archives by a scan
 * over the entries, and tells which of a project's relative paths belong to the student. The scan
 * looks at one entry at a time and returns a folder as soon as an entry is a marker. Notebook
 * entries only update a remembered folder, which the caller can take through `fallback` when no
 * marker turns up. Test runs are handed to `run_python3_tests`.
 */
#include "plugins/python3/python3_plugin.h"

#include <algorithm>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/python3/python3_test_run.h"
#include "util/path_components.h"

namespace velk {

namespace {

constexpr std::string_view kPycacheFolder = "__pycache__";

bool has_pycache_component(const std::vector<std::string_view>& components) {
  // Matches whole components only, so "my__pycache__" does not count.
  return std::ranges::find(components, kPycacheFolder) != components.end();
}

// The path's folder when its last component is `file_name` and that folder's
// own last component is `folder_name`: the folder that holds `folder_name`.
std::optional<std::filesystem::path> holder_of(const std::filesystem::path& path,
                                               std::string_view file_name,
                                               std::string_view folder_name) {
  // Example: "ex/test/__init__.py" gives the folder "ex/test", whose last component is "test", so
  // the result is "ex".
  const auto folder = parent_of_named_file(path, file_name);
  if (!folder) return std::nullopt;
  return parent_of_named_file(*folder, folder_name);
}

class Python3ProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    const auto components = path_components(path);
    // Directory entries and anything under "__pycache__" never mark a project or a notebook.
    if (has_pycache_component(components) || !entry.is_file()) return std::nullopt;
    if (path_has_extension(path, "py")) {
      // A ".py" file directly inside a "src" folder: "ex/src/main.py" gives "ex".
      if (const auto folder = path_parent(path)) {
        if (auto dir = parent_of_named_file(*folder, "src")) return dir;
      }
    }
    // The markers are tried in this order, and the first match is returned.
    if (auto dir = parent_of_named_file(path, "setup.py")) return dir;
    if (auto dir = parent_of_named_file(path, "requirements.txt")) return dir;
    if (auto dir = holder_of(path, "__init__.py", "test")) return dir;
    if (auto dir = holder_of(path, "__main__.py", "velk")) return dir;
    if (path_has_extension(path, "ipynb") && !path_has_macosx_component(path)) {
      note_notebook(path, components.size());
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::filesystem::path> fallback() const override {
    return notebook_dir_;
  }

 private:
  // The stored folder's depth is compared with the notebook's whole path,
  // file name included: a later notebook wins only when its folder lies at
  // least two levels higher.
  void note_notebook(const std::filesystem::path& path, size_t component_count) {
    // Example: with "a/b/c" stored (3 components), "a/n.ipynb" (2) replaces it with "a", but
    // "a/x/n.ipynb" (3) does not.
    if (!notebook_dir_ || path_components(*notebook_dir_).size() > component_count) {
      notebook_dir_ = path_parent(path);
    }
  }

  std::optional<std::filesystem::path> notebook_dir_;
};

}  // namespace

bool is_python3_project(const std::filesystem::path& dir) {
  return detail::entry_exists(dir / "setup.py") || detail::entry_exists(dir / "requirements.txt") ||
         detail::entry_exists(dir / "test" / "__init__.py") ||
         detail::entry_exists(dir / "velk" / "__main__.py");
}

bool is_python3_student_path(const std::filesystem::path& relative) {
  const auto components = path_components(relative);
  const bool compiled = path_has_extension(relative, "pyc") || has_pycache_component(components);
  const bool top_level = components.size() <= 1;
  const std::string_view first = components.empty() ? std::string_view() : components[0];
  // Examples: "src/x.pyc" is false, "main.py" and "lib/util.py" are true, and "test/t.py" is
  // false, but "test/n.ipynb" is true by the last rule.
  if (first == "src" && !compiled) return true;
  if (path_has_extension(relative, "py") && top_level) return true;
  if (first != "test" && first != "velk" && !top_level && !compiled) return true;
  return path_has_extension(relative, "ipynb") && !compiled;
}

std::unique_ptr<ProjectDirScan> Python3Plugin::new_project_dir_scan() const {
  return std::make_unique<Python3ProjectDirScan>();
}

std::expected<RunResult, FrameworkError> Python3Plugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_python3_tests(exercise_dir, timeout);
}

}  // namespace velk
