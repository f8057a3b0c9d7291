#include "velkit/projects_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/forked_child.h"
#include "support/log_capture.h"
#include "util/path_lock.h"
#include "util/temp_file.h"
#include "util/text.h"
#include "velkit/facade_test_env.h"

namespace velk {

// A failed comparison shows the fields, not the records' bytes.
inline void PrintTo(const ProjectsDirExercise& e, std::ostream* os) {
  *os << "ProjectsDirExercise{id: " << e.id
      << ", checksum: " << ::testing::PrintToString(e.checksum) << "}";
}
inline void PrintTo(const CourseConfig& c, std::ostream* os) {
  *os << "CourseConfig{course: " << ::testing::PrintToString(c.course)
      << ", exercises: " << ::testing::PrintToString(c.exercises) << "}";
}

namespace {

using namespace std::chrono_literals;
using testing::entry_names;
using testing::LogCapture;
using testing::must;
using testing::must_fail;
using testing::read_all;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "velkit::config::projects_config";

// The inode of a file: a rewrite through a temporary file changes it.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ProjectsConfigTest : public testing::FacadeTest {
 protected:
  void SetUp() override { fs::create_directories(projects); }

  // A course directory with its record and the named exercise directories.
  fs::path course(std::string_view name, std::string_view record,
                  std::initializer_list<std::string_view> exercise_dirs = {}) const {
    const fs::path course_dir = projects / name;
    fs::create_directories(course_dir);
    for (auto exercise : exercise_dirs) fs::create_directories(course_dir / exercise);
    return dir.write(fs::relative(course_dir / "course_config.toml", dir.path()), record);
  }

  static CourseConfig sample() {
    CourseConfig record{"mooc-2024", {}};
    record.exercises["part01-02 sum"] = ProjectsDirExercise{4294967295u, "b\"b"};
    record.exercises["part01-01_hello"] = ProjectsDirExercise{1, "aa"};
    return record;
  }

  static std::vector<std::string> messages(const LogCapture& capture, LogLevel level) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.target == kTarget && line.level == level) out.push_back(line.message);
    }
    return out;
  }

  // Runs `waiter` on a thread while another process holds the projects
  // directory's lock and, once told to let go, runs `last` before it does.
  // Whether `waiter` returned only after `last` had run.
  bool waits_for_the_holder(const std::function<bool()>& last,
                            const std::function<void()>& waiter) const {
    const fs::path projects_dir = projects;
    testing::ForkedChild holder([&](const testing::ChildChannel& parent) {
      PathLock lock(projects_dir);
      auto guard = lock.lock();
      if (!guard) return 1;
      parent.send('L');
      if (parent.receive() != 'G') return 2;
      if (!last()) return 3;
      parent.send('R');  // before the guard goes: the waiter must see it once it holds the lock
      return 0;
    });
    EXPECT_EQ(holder.channel().receive(), 'L');
    char seen = '\0';
    std::thread thread([&] {
      waiter();
      seen = holder.channel().poll();
    });
    // A directory lock is retried without blocking, which leaves no trace to
    // wait for: a waiter that starts late only weakens the test, never fails it.
    std::this_thread::sleep_for(50ms);
    holder.channel().send('G');
    thread.join();
    EXPECT_EQ(holder.wait(), 0);
    return seen == 'R';
  }

  const fs::path projects = dir / "projects";
};

TEST_F(ProjectsConfigTest, ASoundDirectoryLoadsAndNothingIsRewritten) {
  auto file =
      course("mooc-2024", golden("course_config_saved.toml"), {"part01-01_hello", "part01-02 sum"});
  const ino_t before = inode(file);
  auto config = must(load_projects_config(projects));
  ASSERT_EQ(config.courses.size(), 1u);
  EXPECT_EQ(config.courses.at("mooc-2024"), sample());
  EXPECT_EQ(inode(file), before);
  EXPECT_EQ(read_all(file), golden("course_config_saved.toml"));
  EXPECT_FALSE(fs::exists(projects / ".velk.lock"));
}

TEST_F(ProjectsConfigTest, EntriesWithoutARecordAreNamedInAWarning) {
  course("mooc-2024", "course = \"mooc-2024\"\nexercises = {}\n");
  dir.write("projects/temp.txt", "x;y");
  fs::create_directories(projects / "notes");
  LogCapture capture;
  auto config = must(load_projects_config(projects));
  EXPECT_EQ(config.courses.size(), 1u);
  EXPECT_TRUE(config.courses.contains("mooc-2024"));

  auto warnings = messages(capture, LogLevel::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  const std::string prefix =
      "Files or directories with no config files found while loading "
      "projects from " +
      projects.string() + ": [";
  ASSERT_TRUE(warnings[0].starts_with(prefix) && warnings[0].ends_with("]")) << warnings[0];
  // The list is in the directory's order; the lock file exists while it is read.
  std::string list = warnings[0].substr(prefix.size(), warnings[0].size() - prefix.size() - 1);
  std::vector<std::string> named;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(", ", start);
    named.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{(projects / ".velk.lock").string(),
                                             (projects / "notes").string(),
                                             (projects / "temp.txt").string()}));
}

TEST_F(ProjectsConfigTest, LoadFailures) {
  const std::string fifo = "(a FIFO)";
  const std::string huge(std::size_t{10} << 20, 'a');
  const struct {
    std::string name;
    std::string record;  // of the course "c"; empty: a directory in the record's place
    std::string chain;   // "{file}" stands for the record's path
  } cases[] = {
      {"record is a directory", "", "Failed to read file at {file}: Is a directory (os error 21)"},
      // Put there by someone else: its open must neither wait nor keep the
      // directory locked for the next run.
      {"record is a FIFO", fifo, "Failed to read file at {file}: not a regular file"},
      {"not UTF-8", "course = \"c\xFF\"\n",
       "Failed to read file at {file}: stream did not contain valid UTF-8"},
      {"negative id", "course = \"c\"\n[exercises.p]\nid = -1\nchecksum = \"x\"\n",
       "Failed to deserialize TOML from file at {file}: "
       "exercises.p.id: TOML parse error at line 3, column 6\n"
       "  |\n"
       "3 | id = -1\n"
       "  |      ^^\n"
       "invalid value: integer `-1`, expected u32\n"},
      {"id past u32", "course = \"c\"\n[exercises.p]\nid = 4294967296\nchecksum = \"x\"\n",
       "Failed to deserialize TOML from file at {file}: "
       "exercises.p.id: TOML parse error at line 3, column 6\n"
       "  |\n"
       "3 | id = 4294967296\n"
       "  |      ^^^^^^^^^^\n"
       "invalid value: integer `4294967296`, expected u32\n"},
      {"no checksum", "course = \"c\"\n[exercises.p]\nid = 1\n",
       "Failed to deserialize TOML from file at {file}: "
       "exercises.p: TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | [exercises.p]\n"
       "  | ^^^^^^^^^^^^^\n"
       "missing field `checksum`\n"},
      {"no exercises", "course = \"c\"\n",
       "Failed to deserialize TOML from file at {file}: missing field `exercises`\n"},
      {"not TOML", "course = \"c\x01\"\n",
       "Failed to deserialize TOML from file at {file}: TOML parse error at line 1, column 12\n"
       "  |\n"
       "1 | course = \"c\x01\"\n"
       "  |            ^\n"
       "Error while parsing string: unescaped control characters other than TAB (U+0009) are "
       "explicitly prohibited\n"},
      // A 10 MiB line is shown as 240 characters before its end.
      {"a damaged line of 10 MiB", "course = \"c" + huge + "\x01\"\n",
       fmt::format("Failed to deserialize TOML from file at {{file}}: TOML parse error at line 1, "
                   "column {}\n"
                   "  |\n"
                   "1 | ...{}\x01\"\n"
                   "  |{}^\n"
                   "Error while parsing string: unescaped control characters other than TAB "
                   "(U+0009) are explicitly prohibited\n",
                   huge.size() + 12, huge.substr(0, 238), std::string(242, ' '))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(projects);
    fs::create_directories(projects);
    // A sound course whose record the load would prune: a failed load rewrites nothing.
    auto sound =
        course("sound", "course = \"sound\"\n[exercises.gone]\nid = 1\nchecksum = \"x\"\n");
    const std::string sound_record = read_all(sound);
    fs::path file = projects / "c" / "course_config.toml";
    if (c.record.empty()) {
      fs::create_directories(file);
    } else if (c.record == fifo) {
      fs::create_directories(file.parent_path());
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      course("c", c.record);
    }
    ASSERT_TRUE(testing::returns_in_child([&] { (void)load_projects_config(projects); }));
    auto error = must_fail(load_projects_config(projects));
    std::string chain = c.chain;
    if (auto at = chain.find("{file}"); at != std::string::npos)
      chain.replace(at, 6, file.string());
    EXPECT_EQ(error_chain(error), chain);
    EXPECT_EQ(read_all(sound), sound_record);
    EXPECT_FALSE(fs::exists(projects / ".velk.lock"));
  }

  fs::remove_all(projects);
  auto missing = must_fail(load_projects_config(projects));
  EXPECT_EQ(missing.kind(), FacadeError::Kind::FileError);
  EXPECT_EQ(error_chain(missing),
            "Failed to lock " + projects.string() + ": not a file or directory");
  EXPECT_FALSE(fs::exists(projects));
}

TEST_F(ProjectsConfigTest, ExercisesWhoseDirectoriesAreGoneAreDropped) {
  // A file in place of an exercise's directory keeps the exercise.
  auto file = course("mooc-2024", golden("course_config_saved.toml"));
  dir.write("projects/mooc-2024/part01-02 sum", "");
  LogCapture capture;
  auto config = must(load_projects_config(projects));
  EXPECT_EQ(config.courses.at("mooc-2024").exercises.size(), 1u);
  EXPECT_EQ(read_all(file), golden("course_config_pruned.toml"));
  EXPECT_EQ(messages(capture, LogLevel::Debug),
            std::vector<std::string>{"local exercise " +
                                     (projects / "mooc-2024" / "part01-01_hello").string() +
                                     " not found, deleting from config"});
  EXPECT_EQ(entry_names(projects / "mooc-2024"),
            (std::vector<std::string>{"course_config.toml", "part01-02 sum"}));

  // Nothing is left to drop: the second load rewrites nothing.
  const ino_t before = inode(file);
  must(load_projects_config(projects));
  EXPECT_EQ(inode(file), before);

  // With every exercise gone the course stays, with an empty table.
  fs::remove(projects / "mooc-2024" / "part01-02 sum");
  config = must(load_projects_config(projects));
  EXPECT_EQ(config.courses.at("mooc-2024"), (CourseConfig{"mooc-2024", {}}));
  EXPECT_EQ(read_all(file), golden("course_config_empty.toml"));
}

// Whether an exercise's directory is there is what `stat` says of its path:
// a link counts as what it points to, and any entry that is there counts,
// whatever the listing of the course directory showed of it.
TEST_F(ProjectsConfigTest, AnExerciseIsThereWhenItsPathIs) {
  const fs::path course_dir = projects / "mooc-2024";
  fs::create_directories(course_dir / "target-dir");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool kept;
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, true},
      {"file", [&](const fs::path& p) { std::ofstream(p) << "x"; }, true},
      {"link-to-dir", [&](const fs::path& p) { fs::create_symlink("target-dir", p); }, true},
      {"dangling-link", [&](const fs::path& p) { fs::create_symlink("nowhere", p); }, false},
      {"link-loop", [&](const fs::path& p) { fs::create_symlink(p.filename(), p); }, false},
      {"missing", [](const fs::path&) {}, false},
      // A velk temporary file that nobody holds goes before the exercises are looked up.
      {".velk-ABC123.tmp", [&](const fs::path& p) { std::ofstream(p) << "x"; }, false},
  };
  std::string record = "course = \"mooc-2024\"\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    record += fmt::format("\n[exercises.\"{}\"]\nid = {}\nchecksum = \"c\"\n", cases[i].name, i);
  }
  course("mooc-2024", record);
  for (const Case& c : cases) c.make(course_dir / c.name);

  const auto config = must(load_projects_config(projects));
  const auto& exercises = config.courses.at("mooc-2024").exercises;
  for (const Case& c : cases) EXPECT_EQ(exercises.contains(c.name), c.kept) << c.name;
}

TEST_F(ProjectsConfigTest, LookupsAndNewRecords) {
  ProjectsDirConfig empty;
  EXPECT_EQ(empty.find_projects_dir_exercise("mooc-2024", "part01-01_hello"), nullptr);

  course("mooc-2024", golden("course_config_saved.toml"), {"part01-01_hello", "part01-02 sum"});
  auto config = must(load_projects_config(projects));
  const auto* found = config.find_projects_dir_exercise("mooc-2024", "part01-02 sum");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, (ProjectsDirExercise{4294967295u, "b\"b"}));
  EXPECT_EQ(config.find_projects_dir_exercise("other", "part01-02 sum"), nullptr);
  EXPECT_EQ(config.find_projects_dir_exercise("mooc-2024", "part99"), nullptr);

  // An existing record comes back as it was; a new one is made in memory only.
  EXPECT_EQ(&config.course_config_entry("mooc-2024"), &config.courses.at("mooc-2024"));
  EXPECT_EQ(config.course_config_entry("mooc-2024").exercises.size(), 2u);
  CourseConfig& fresh = config.course_config_entry("new course");
  EXPECT_EQ(fresh, (CourseConfig{"new course", {}}));
  EXPECT_FALSE(fs::exists(projects / "new course"));

  // Saving makes the directory; exercises come out by name whatever the order of insertion.
  fresh.exercises["part01-02 sum"] = ProjectsDirExercise{4294967295u, "b\"b"};
  fresh.exercises["part01-01_hello"] = ProjectsDirExercise{1, "aa"};
  fresh.course = "mooc-2024";  // to compare with the golden file
  must(save_course_config(fresh, dir / "elsewhere"));
  EXPECT_EQ(read_all(dir / "elsewhere" / "mooc-2024" / "course_config.toml"),
            golden("course_config_saved.toml"));
  EXPECT_EQ(entry_names(dir / "elsewhere" / "mooc-2024"),
            std::vector<std::string>{"course_config.toml"});
}

TEST_F(ProjectsConfigTest, SavingReplacesTheRecordWhole) {
  auto file = course("mooc-2024", std::string(500, '#') + "\n");
  fs::permissions(file, fs::perms(0640));
  must(save_course_config(sample(), projects));
  EXPECT_EQ(read_all(file), golden("course_config_saved.toml"));
  EXPECT_EQ(testing::mode_of(file), 0640u);
  EXPECT_EQ(entry_names(projects / "mooc-2024"), std::vector<std::string>{"course_config.toml"});
}

// A new record is created as any file is: the umask decides its rights.
TEST_F(ProjectsConfigTest, ANewRecordHonoursTheUmask) {
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    auto record = sample();
    record.course = "course-" + std::to_string(c.umask);
    const mode_t before = ::umask(c.umask);
    auto saved = save_course_config(record, projects);
    ::umask(before);
    ASSERT_TRUE(saved.has_value()) << error_chain(saved.error());
    EXPECT_EQ(testing::mode_of(projects / record.course / "course_config.toml"), c.mode);
  }
}

// However the record's file fails to come into being, the error names the
// record file ("Failed to create file", which starts the elevated restart)
// and keeps the temporary file's error as its cause.
TEST_F(ProjectsConfigTest, AFailedRecordWriteNamesTheRecordFile) {
  const struct {
    const char* course;
    std::function<void(const fs::path& course_dir)> break_it;
    std::string cause;
  } cases[] = {
      {"no-temporary-file",
       [](const fs::path& course_dir) { fs::create_directory_symlink("/proc/self", course_dir); },
       "Failed to create temporary file"},
      {"no-rename",
       [](const fs::path& course_dir) {
         fs::create_directories(course_dir / "course_config.toml" / "x");
       },
       "failed to persist temporary file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.course);
    auto record = sample();
    record.course = c.course;
    const fs::path course_dir = projects / record.course;
    c.break_it(course_dir);
    const auto e = must_fail(save_course_config(record, projects));
    EXPECT_EQ(e.kind(), FacadeError::Kind::FileError);
    EXPECT_EQ(e.message(),
              "Failed to create file at " + display_path(course_dir / "course_config.toml"));
    ASSERT_NE(e.source(), nullptr);
    EXPECT_TRUE(e.source()->message().starts_with(c.cause)) << e.source()->message();
    ASSERT_NE(e.source()->source(), nullptr) << "the system's error comes last";
  }
  // Nothing temporary is left behind by the failed rename.
  EXPECT_EQ(entry_names(projects / "no-rename"), std::vector<std::string>{"course_config.toml"});
}

TEST_F(ProjectsConfigTest, NamesThatCannotBeDirectoriesAreRefused) {
  const struct {
    std::string course;
    std::string exercise;
    std::string chain;
  } cases[] = {
      {"..", "e", "Invalid course name \"..\""},
      {".", "e", "Invalid course name \".\""},
      {"", "e", "Invalid course name \"\""},
      {"a/b", "e", "Invalid course name \"a/b\""},
      {"../../etc", "e", "Invalid course name \"../../etc\""},
      {"c", "a\\b", "Invalid exercise name \"a\\\\b\""},
      {"c", std::string("a\0b", 3), "Invalid exercise name \"a\\u{0}b\""},
      // Would reach the terminal of whoever lists the directory.
      {"c\x1b[2J", "e", "Invalid course name \"c\\u{1b}[2J\""},
      {"c", "bell\a", "Invalid exercise name \"bell\\u{7}\""},
      {"c", "c1\u009b", "Invalid exercise name \"c1\u009b\""},
  };
  for (const auto& c : cases) {
    CourseConfig record{c.course, {}};
    record.exercises[c.exercise] = ProjectsDirExercise{1, "x"};
    auto error = must_fail(save_course_config(record, projects));
    EXPECT_EQ(error.kind(), FacadeError::Kind::InvalidName);
    EXPECT_EQ(error.message(),
              c.chain +
                  ": it must be a single directory name, not empty, \".\" or \"..\", and "
                  "without \"/\", \"\\\" or control characters");
  }
  EXPECT_TRUE(entry_names(projects).empty());
  EXPECT_TRUE(entry_names(dir.path() / "etc").empty());
}

// A record from a hand-edited or copied file: its course name follows its
// directory, so a rewrite stays in that directory; exercise names that
// cannot be directories are dropped like missing ones.
TEST_F(ProjectsConfigTest, RecordsAreKeptToTheirDirectory) {
  auto file = course("renamed",
                     "course = \"../outside\"\n[exercises.\"..\"]\nid = 1\nchecksum = \"x\"\n"
                     "[exercises.kept]\nid = 2\nchecksum = \"y\"\n",
                     {"kept"});
  LogCapture capture;
  auto config = must(load_projects_config(projects));
  ASSERT_EQ(config.courses.size(), 1u);
  const CourseConfig& record = config.courses.at("renamed");
  EXPECT_EQ(record.course, "renamed");
  EXPECT_EQ(record.exercises.size(), 1u);
  EXPECT_TRUE(record.exercises.contains("kept"));
  EXPECT_EQ(read_all(file), "course = \"renamed\"\n\n[exercises.kept]\nid = 2\nchecksum = \"y\"\n");
  EXPECT_FALSE(fs::exists(dir / "outside"));
  auto warnings = messages(capture, LogLevel::Warn);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "The record " + file.string() +
                          " names the course \"../outside\"; it is used as the course renamed"),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "local exercise name \"..\" in course renamed cannot be a directory, "
                      "deleting from config"),
            warnings.end());
}

// A record write cut short by a kill leaves its temporary file; the next
// load removes it from a course directory with a record, while one that a
// live writer holds stays. Folders not known to be ours (the projects
// directory itself, which may be any folder an exercise path points into,
// and entries without a record) keep such files: they may be another
// program's.
TEST_F(ProjectsConfigTest, LoadingRemovesTemporaryFilesOfStoppedWriters) {
  course("mooc-2024", "course = \"mooc-2024\"\n\n[exercises]\n");
  const fs::path course_dir = projects / "mooc-2024";
  const fs::path other_dir = projects / "other";
  fs::create_directories(other_dir);
  testing::ForkedChild writer([&](const testing::ChildChannel& parent) {
    auto top = create_named_temp_file_in(projects);
    auto inside = create_named_temp_file_in(course_dir);
    auto other = create_named_temp_file_in(other_dir);
    if (!top || !inside || !other) return 1;
    parent.send('W');
    std::ignore = parent.receive(std::chrono::hours(1));
    return 0;
  });
  ASSERT_EQ(writer.channel().receive(), 'W');
  writer.kill();
  auto live = create_named_temp_file_in(course_dir);
  ASSERT_TRUE(live) << error_chain(live.error());
  ASSERT_EQ(entry_names(course_dir).size(), 3u);

  must(load_projects_config(projects));
  EXPECT_EQ(entry_names(projects).size(), 3u);
  EXPECT_EQ(entry_names(other_dir).size(), 1u);
  auto left = entry_names(course_dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{live->path().filename(), "course_config.toml"}));
}

// Another process holds the projects directory's lock: loading waits until
// it is released and reads what that process left on disk.
TEST_F(ProjectsConfigTest, LoadingWaitsForAnotherProcesssLock) {
  std::optional<std::expected<ProjectsDirConfig, FacadeError>> loaded;
  EXPECT_TRUE(waits_for_the_holder(
      [this] {
        fs::create_directories(projects / "late");
        return save_course_config(CourseConfig{"late", {}}, projects).has_value();
      },
      [&] { loaded.emplace(load_projects_config(projects)); }));
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE((*loaded)->courses.contains("late"));
}

// Merging reads the record again and sets only the given entries: what is
// on disk beside them stays, whoever wrote it.
TEST_F(ProjectsConfigTest, MergingSetsItsEntriesInTheRecordOnDisk) {
  const CourseExercises ours{{"mine", {7, "new"}}, {"shared", {8, "ours"}}};
  const struct {
    std::string name;
    std::optional<std::string> on_disk;  // the record before; none: no course yet
    std::string after;                   // empty: the merge fails and changes nothing
  } cases[] = {
      {"a new course", std::nullopt,
       "course = \"c\"\n\n[exercises.mine]\nid = 7\nchecksum = \"new\"\n\n"
       "[exercises.shared]\nid = 8\nchecksum = \"ours\"\n"},
      {"another run's entries stay",
       "course = \"c\"\n[exercises.theirs]\nid = 1\nchecksum = \"t\"\n"
       "[exercises.shared]\nid = 8\nchecksum = \"old\"\n",
       "course = \"c\"\n\n[exercises.mine]\nid = 7\nchecksum = \"new\"\n\n"
       "[exercises.shared]\nid = 8\nchecksum = \"ours\"\n\n"
       "[exercises.theirs]\nid = 1\nchecksum = \"t\"\n"},
      {"a name that cannot be a directory is dropped",
       "course = \"c\"\n[exercises.\"a/b\"]\nid = 1\nchecksum = \"t\"\n",
       "course = \"c\"\n\n[exercises.mine]\nid = 7\nchecksum = \"new\"\n\n"
       "[exercises.shared]\nid = 8\nchecksum = \"ours\"\n"},
      {"a damaged record is left as it is", "course = \"c\"\n[exercises.x]\nid = -1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(projects / "c");
    const fs::path file = projects / "c" / "course_config.toml";
    if (c.on_disk) course("c", *c.on_disk);
    auto merged = merge_course_config(projects, "c", ours);
    if (c.after.empty()) {
      ASSERT_FALSE(merged);
      EXPECT_EQ(merged.error().kind(), FacadeError::Kind::DeserializeToml);
      EXPECT_EQ(merged.error().message(),
                "Failed to deserialize TOML from file at " + file.string());
      EXPECT_EQ(read_all(file), *c.on_disk);
    } else {
      ASSERT_TRUE(merged) << error_chain(merged.error());
      EXPECT_EQ(read_all(file), c.after);
    }
    EXPECT_FALSE(fs::exists(projects / ".velk.lock"));
  }
}

// Another process holds the projects directory's lock and records an
// exercise: a merge waits for it and keeps that exercise.
TEST_F(ProjectsConfigTest, MergingWaitsForAnotherProcesssLock) {
  course("c", "course = \"c\"\n\n[exercises]\n");
  std::optional<std::expected<void, FacadeError>> merged;
  EXPECT_TRUE(waits_for_the_holder(
      [this] {
        return save_course_config(CourseConfig{"c", {{"theirs", {1, "t"}}}}, projects).has_value();
      },
      [&] {
        merged.emplace(merge_course_config(projects, "c", {{"mine", {2, "m"}}}));
      }));
  ASSERT_TRUE(merged && *merged);
  EXPECT_EQ(read_all(projects / "c" / "course_config.toml"),
            "course = \"c\"\n\n[exercises.mine]\nid = 2\nchecksum = \"m\"\n\n"
            "[exercises.theirs]\nid = 1\nchecksum = \"t\"\n");
}

}  // namespace
}  // namespace velk
