/*
 * Packs an exercise directory into an in-memory submission archive. build_submission_archive
 * either packs the whole directory or looks up the plugin's student-file rules and calls
 * archive_student_files. That function walks the tree with siblings sorted by name and drops
 * entries that has_nosubmit_marker flags. It asks the rules about each remaining entry by its path
 * relative to the root, and hands accepted entries to a SubmissionArchiveWriter under a name that
 * begins with the root's own name. RootText computes once the two offsets that cut each walked
 * path into those two forms.
 */
#include "plugins/submission_archive.h"

#include "framework/archive_whole_project.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/submission_archive_writer.h"
#include "util/invariant.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "velkit_plugins::compression";

// Where a walked path's parts start: the root without trailing separators
// ("ex1/" packs as "ex1" does), the length of its text with one separator
// (below it lie the student-file paths), and the length of its parent's
// text with one separator (below it lie the entry names).
struct RootText {
  std::string root;
  size_t below_root = 0;
  size_t below_parent = 0;

  // Example: root "/home/u/ex1/" becomes "/home/u/ex1" with below_root 12 and below_parent 8. So
  // "/home/u/ex1/src/a.py" gives the relative path "src/a.py" and the name text "ex1/src/a.py". A
  // bare "ex1" has an empty parent and gets below_parent 0.
  explicit RootText(const fs::path& path) : root(path.native()) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    below_root = root.size() + (root.back() == '/' ? 0 : 1);
    // The root "/" is treated as having no parent, so entry names are cut from the very start of
    // each full path.
    const fs::path parent = root == "/" ? fs::path() : fs::path(root).parent_path();
    const std::string& p = parent.native();
    below_parent = p.empty() ? 0 : p.size() + (p.back() == '/' ? 0 : 1);
  }
};

// A link counts as a directory only when its target's metadata can be read and says directory; a
// dangling link goes through add_file.
bool is_dir_followed(const WalkEntry& entry) {
  if (entry.is_dir()) return true;
  if (!entry.is_symlink()) return false;
  auto target = file_metadata(entry.path(), FollowLinks::Yes);
  return target && target->kind == FileKind::Dir;
}

}  // namespace

// Used as the walk filter below, so a true result keeps the entry out of the walk. The marker file
// itself is matched by name; a directory is matched by looking one level down.
bool has_nosubmit_marker(const WalkEntry& entry) {
  const auto found = [](const fs::path& marker) {
    log(LogLevel::Debug, kLogTarget, "contains .velknosubmit: {}", display_path(marker));
    return true;
  };
  if (entry.file_name() == kNoSubmitMarker) return found(entry.path());
  // Only a directory, or a link that may lead to one, has children to look at.
  if (!entry.is_dir() && !entry.is_symlink()) return false;
  // Only immediate children are examined; a child the walk cannot read is skipped rather than
  // failing the check.
  for (auto& child : WalkDir(entry.path(), WalkOptions{.min_depth = 1, .max_depth = 1})) {
    if (child && child->file_name() == kNoSubmitMarker) return found(child->path());
  }
  return false;
}

std::expected<std::string, FrameworkError> archive_student_files(const StudentFileRules& rules,
                                                                 const fs::path& root,
                                                                 ArchiveFormat format,
                                                                 bool deterministic,
                                                                 unsigned threads) {
  auto writer = SubmissionArchiveWriter::create(format, deterministic, threads);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const RootText text(root);
  WalkOptions options{.sort_by_file_name = true,
                      .filter = [](const WalkEntry& e) { return !has_nosubmit_marker(e); }};
  for (auto& item : WalkDir(text.root, std::move(options))) {
    // An unreadable directory leaves its content out, nothing more.
    if (!item) continue;
    const std::string& full = item->path().native();
    // Every entry below the root must be longer than the root text plus its separator, or the cut
    // below would yield no relative path.
    if (item->depth() > 0 && full.size() <= text.below_root)
      invariant_failed("all entries are inside root");
    const fs::path relative =
        item->depth() == 0 ? fs::path() : fs::path(full.substr(text.below_root));
    log(LogLevel::Trace, kLogTarget, "processing {}", display_path(item->path()));
    if (!rules.is_student_file(relative)) continue;
    const std::string name =
        archive_entry_name(full.substr(std::min(text.below_parent, full.size())));
    // A link to a directory becomes a directory entry; the first writer error abandons the whole
    // archive.
    auto added = is_dir_followed(*item) ? writer->add_directory(item->path(), name)
                                        : writer->add_file(item->path(), name);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return std::move(*writer).finish();
}

std::expected<std::string, PluginDispatchError> build_submission_archive(
    const fs::path& exercise_dir, ArchiveFormat format, bool deterministic, bool naive,
    unsigned threads) {
  if (naive) {
    ArchiveWriteOptions options;
    options.threads = threads;
    auto bytes = archive_whole_project(format, exercise_dir, options);
    if (!bytes) return std::unexpected(PluginDispatchError::velk(std::move(bytes.error())));
    return std::move(*bytes);
  }
  // Rule lookup errors, such as no matching plugin, pass through unchanged; only packing errors
  // are wrapped as Velk.
  auto rules = select_student_file_rules(exercise_dir);
  if (!rules) return std::unexpected(std::move(rules.error()));
  auto bytes = archive_student_files(*rules, exercise_dir, format, deterministic, threads);
  if (!bytes) return std::unexpected(PluginDispatchError::velk(std::move(bytes.error())));
  return std::move(*bytes);
}

}  // namespace velk
