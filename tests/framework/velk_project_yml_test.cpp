/*
 * Tests the reader for a project's settings file. read_project_yml_document turns YAML text, or
 * bytes pulled from a ByteReader, into a VelkProjectYml record, and parse_python_version splits a
 * version string. load_project_settings and read_project_settings look for ".velkproject.yml" in
 * one directory, read it and log under kTarget. Table cases pair each input with the exact record
 * or full error message it must give. Two stub readers drive the stream path through interrupted
 * reads, a read failure and the 1 MiB cap, and LoadTest checks the log lines and error chains
 * against real files, links and directories in a temporary directory.
 */
#include "framework/velk_project_yml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/log_capture.h"
#include "support/must.h"
#include "support/temp_dir.h"

// Cases name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velk {

// A failed comparison shows the fields, not the records' bytes.
inline void PrintTo(const NoTests& no_tests, std::ostream* os) { *os << no_tests.debug(); }
// Both overloads are declared in namespace velk so that gtest's argument-dependent lookup finds
// them for NoTests and VelkProjectYml.
inline void PrintTo(const VelkProjectYml& settings, std::ostream* os) { *os << settings.debug(); }

namespace {

namespace fs = std::filesystem;

// Log target of the settings reader; log_lines keeps only lines with this target, so output from
// other code cannot change the compared lists.
constexpr std::string_view kTarget = "velkit_framework::velk_project_yml";

// One accepted input and the record it must read into; fields that `expected` leaves out keep
// their defaults, which is what a key absent from the text gives.
struct FormCase {
  const char* yaml;
  VelkProjectYml expected;
};

// Every form the file accepts, read into the record.
TEST(VelkProjectYmlTest, AcceptedForms) {
  // Empty text, a lone comment, blank lines and bare document markers all read as the default
  // record. The long case shows that lists keep duplicates and paths exactly as written, and that
  // any scalar in a string list becomes its text: 5 becomes "5", true becomes "true", ~ becomes
  // "~".
  const FormCase cases[] = {
      {"", {}},
      {"# only a comment\n", {}},
      {"  \n\n", {}},
      {"---\n", {}},
      {"--- # start\n...\n", {}},
      {"extra_student_files:\n  - src/a.py\n  - ../up\n  - /abs\n  - src/a.py\n"
       "extra_exercise_files: [test, 5, true, ~, '']\n"
       "force_update: [\"q d\"]\n"
       "tests_timeout_ms: 4294967295\n"
       "no-tests: true\n"
       "fail_on_valgrind_error: false\n"
       "minimum_python_version: 3.8\n"
       "sandbox_image: \"img:1\"\n",
       {.extra_student_files = {"src/a.py", "../up", "/abs", "src/a.py"},
        .extra_exercise_files = {"test", "5", "true", "~", ""},
        .force_update = {"q d"},
        .tests_timeout_ms = 4294967295u,
        .no_tests = NoTests{true, {}},
        .fail_on_valgrind_error = false,
        .minimum_python_version = PythonVer{3, 8, std::nullopt},
        .sandbox_image = "img:1"}},
      // no-tests: a flag, or the points of the single passing test.
      {"no-tests: true\n", {.no_tests = NoTests{true, {}}}},
      {"no-tests: false\n", {.no_tests = NoTests{false, {}}}},
      {"no-tests: FALSE\n", {.no_tests = NoTests{false, {}}}},
      {"no-tests:\n", {}},
      {"no-tests: ~\n", {}},
      {"no-tests: Null\n", {}},
      {"no-tests:\n  points: [1, two, -3]\n", {.no_tests = NoTests{true, {"1", "two", "-3"}}}},
      {"no-tests: {points: ['7', 0x10, +5, 9223372036854775807, -9223372036854775808, 1.5.2]}\n",
       {.no_tests =
            NoTests{true,
                    {"7", "16", "5", "9223372036854775807", "-9223372036854775808", "1.5.2"}}}},
      {"no-tests: {points: [], other: [1, {a: b}]}\n", {.no_tests = NoTests{true, {}}}},
      {"no-tests: [[a, 1]]\n", {.no_tests = NoTests{true, {"a", "1"}}}},
      {"no_tests: true\n", {}},
      // The time-out: unquoted non-negative integers.
      {"tests_timeout_ms: 0x10\n", {.tests_timeout_ms = 16u}},
      {"tests_timeout_ms: +7\n", {.tests_timeout_ms = 7u}},
      {"tests_timeout_ms: 0o17\n", {.tests_timeout_ms = 15u}},
      {"tests_timeout_ms: 0b101\n", {.tests_timeout_ms = 5u}},
      {"tests_timeout_ms: 0\n", {.tests_timeout_ms = 0u}},
      {"tests_timeout_ms:\n", {}},
      {"tests_timeout_ms: NULL\n", {}},
      // The version is its text, never a fraction.
      {"minimum_python_version: 3\n", {.minimum_python_version = PythonVer{3, {}, {}}}},
      {"minimum_python_version: 3.10\n", {.minimum_python_version = PythonVer{3, 10, {}}}},
      {"minimum_python_version: 3.8.1.5\n", {.minimum_python_version = PythonVer{3, 8, 1}}},
      {"minimum_python_version: 3.8.1.x\n", {.minimum_python_version = PythonVer{3, 8, 1}}},
      {"minimum_python_version: '3.9'\n", {.minimum_python_version = PythonVer{3, 9, {}}}},
      {"minimum_python_version: +3.+08\n", {.minimum_python_version = PythonVer{3, 8, {}}}},
      {"minimum_python_version: ~\n", {}},
      {"extra_student_files:\n", {}},
      {"fail_on_valgrind_error: True\n", {.fail_on_valgrind_error = true}},
      {"fail_on_valgrind_error: TRUE\n", {.fail_on_valgrind_error = true}},
      {"sandbox_image: 5\n", {.sandbox_image = "5"}},
      {"sandbox_image: '~'\n", {.sandbox_image = "~"}},
      {"sandbox_image: ''\n", {.sandbox_image = ""}},
      {"sandbox_image: null\n", {}},
      // Keys: quoted or plain, exact and case-sensitive; others skipped whole.
      {"'no-tests': true\n\"sandbox_image\": i\n",
       {.no_tests = NoTests{true, {}}, .sandbox_image = "i"}},
      {"Tests_timeout_ms: 5\nsandbox-image: x\n", {}},
      {"other: {a: [1, {b: [c, {d: e}]}]}\nno_tests: [x]\n"
       "tests_timeout_ms: 5\n",
       {.tests_timeout_ms = 5u}},
      {"extra_student_files: &p [a]\nforce_update: *p\n",
       {.extra_student_files = {"a"}, .force_update = {"a"}}},
  };
  // Each case must read successfully and then equal its record as a whole. The failure messages
  // carry the input text and either the reader's error or the record's debug rendering.
  for (const auto& c : cases) {
    auto r = read_project_yml_document(c.yaml);
    // ASSERT_TRUE ends the test at the first unreadable case, before `*r` is taken from a result
    // that holds an error.
    ASSERT_TRUE(r) << c.yaml << "\n" << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.yaml << "\n" << r->debug();
  }
}

// One refused input and the whole error message the reader must give, with its line and column.
struct ErrorCase {
  const char* yaml;
  const char* error;
};

// Every refused form with the whole text of the reader's error.
TEST(VelkProjectYmlTest, Errors) {
  // Columns count from 1, and "no-tests: " is 10 characters, so a value on the first line starts
  // at column 11. Every input that fits neither the flag form nor the points form shares this
  // message.
  constexpr const char* kNoMatch =
      "no-tests: data did not match any variant of untagged enum NoTestsWrapper at line 1 column "
      "11";
  // Positions point at the start of the offending value. For example, "tests_timeout_ms: " is 18
  // characters, so its value is at column 19. "minimum_python_version: " is 24 characters, so its
  // value is at column 25. In "no-tests: {points: [", the first point is at column 21.
  const ErrorCase cases[] = {
      {"no-tests:\n  other: 1\n",
       "no-tests: data did not match any variant of untagged enum NoTestsWrapper at line 2 column "
       "3"},
      {"no-tests: {points: [1.5]}\n", kNoMatch},
      {"no-tests: {points: 5}\n", kNoMatch},
      {"no-tests: {points: }\n", kNoMatch},
      {"no-tests: {points: [a], points: [b]}\n", kNoMatch},
      {"no-tests: {points: [true]}\n", kNoMatch},
      {"no-tests: {points: [~]}\n", kNoMatch},
      {"no-tests: {points: [[1]]}\n", kNoMatch},
      {"no-tests: {points: [9223372036854775808]}\n", kNoMatch},
      {"no-tests: yes\n", kNoMatch},
      {"no-tests: 'true'\n", kNoMatch},
      {"no-tests: 1\n", kNoMatch},
      {"no-tests: []\n", kNoMatch},
      {"no-tests: [[a], [b]]\n", kNoMatch},
      {"no-tests: {points: [99999999999999999999]}\n",
       "no-tests.points[0]: invalid value: integer `99999999999999999999`, expected a 64-bit "
       "integer at line 1 column 21"},
      {"tests_timeout_ms: 4294967296\n",
       "tests_timeout_ms: invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {"tests_timeout_ms: -1\n",
       "tests_timeout_ms: invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"tests_timeout_ms: '5'\n",
       "tests_timeout_ms: invalid type: string \"5\", expected u32 at line 1 column 19"},
      {"tests_timeout_ms: 1.5\n",
       "tests_timeout_ms: invalid type: floating point `1.5`, expected u32 at line 1 column 19"},
      {"tests_timeout_ms: soon\n",
       "tests_timeout_ms: invalid type: string \"soon\", expected u32 at line 1 column 19"},
      {"tests_timeout_ms: true\n",
       "tests_timeout_ms: invalid type: boolean `true`, expected u32 at line 1 column 19"},
      {"minimum_python_version: 3.x\n",
       "minimum_python_version: invalid digit found in string at line 1 column 25"},
      {"minimum_python_version: 3.\n",
       "minimum_python_version: cannot parse integer from empty string at line 1 column 25"},
      {"minimum_python_version: 3..8\n",
       "minimum_python_version: cannot parse integer from empty string at line 1 column 25"},
      {"minimum_python_version: ''\n",
       "minimum_python_version: cannot parse integer from empty string at line 1 column 25"},
      {"minimum_python_version: '~'\n",
       "minimum_python_version: invalid digit found in string at line 1 column 25"},
      {"minimum_python_version: -3\n",
       "minimum_python_version: invalid digit found in string at line 1 column 25"},
      {"minimum_python_version: 3.4294967296\n",
       "minimum_python_version: number too large to fit in target type at line 1 column 25"},
      {"minimum_python_version: [3]\n",
       "minimum_python_version: invalid type: sequence, expected A string in one of the following "
       "formats: {major_ver}, {major_ver}.{minor_ver}, or {major_ver}.{minor_ver}.{patch_ver} "
       "where each version is a non-negative integer at line 1 column 25"},
      {"minimum_python_version: {major: 3}\n",
       "minimum_python_version: invalid type: map, expected A string in one of the following "
       "formats: {major_ver}, {major_ver}.{minor_ver}, or {major_ver}.{minor_ver}.{patch_ver} "
       "where each version is a non-negative integer at line 1 column 25"},
      {"extra_student_files: ~\n",
       "extra_student_files: invalid type: null, expected a sequence at line 1 column 22"},
      {"extra_student_files: null\n",
       "extra_student_files: invalid type: null, expected a sequence at line 1 column 22"},
      {"extra_student_files: 'a'\n",
       "extra_student_files: invalid type: string \"a\", expected a sequence at line 1 column 22"},
      {"extra_exercise_files: {a: 1}\n",
       "extra_exercise_files: invalid type: map, expected a sequence at line 1 column 23"},
      {"extra_student_files: [a, b, [c]]\n",
       "extra_student_files[2]: invalid type: sequence, expected a string at line 1 column 29"},
      {"force_update:\n  - a\n  - {b: c}\n",
       "force_update[1]: invalid type: map, expected a string at line 3 column 5"},
      {"fail_on_valgrind_error: yes\n",
       "fail_on_valgrind_error: invalid type: string \"yes\", expected a boolean at line 1 column "
       "25"},
      {"fail_on_valgrind_error: 'true'\n",
       "fail_on_valgrind_error: invalid type: string \"true\", expected a boolean at line 1 column "
       "25"},
      {"fail_on_valgrind_error: 1\n",
       "fail_on_valgrind_error: invalid type: integer `1`, expected a boolean at line 1 column 25"},
      {"sandbox_image: [a]\n",
       "sandbox_image: invalid type: sequence, expected a string at line 1 column 16"},
      {"word\n",
       "invalid type: string \"word\", expected struct VelkProjectYml at line 1 column 1"},
      {"- a\n- b\n", "invalid type: sequence, expected struct VelkProjectYml at line 1 column 1"},
      {"~\n", "invalid type: null, expected struct VelkProjectYml at line 1 column 1"},
      {"null\n", "invalid type: null, expected struct VelkProjectYml at line 1 column 1"},
      {"''\n", "invalid type: string \"\", expected struct VelkProjectYml at line 1 column 1"},
      {"5\n", "invalid type: integer `5`, expected struct VelkProjectYml at line 1 column 1"},
      {"a: 1\n---\nb: 2\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"tests_timeout_ms: 1\nx: {y: z}\ntests_timeout_ms: 2\n",
       "duplicate field `tests_timeout_ms` at line 3 column 1"},
      {"no-tests: true\n'no-tests': false\n", "duplicate field `no-tests` at line 2 column 1"},
      {"[a]: 1\n", "invalid type: sequence, expected field identifier at line 1 column 1"},
      {"tests_timeout_ms: [1\n",
       "did not find expected ',' or ']' (while parsing a flow sequence at line 1 column 19) at "
       "line 2 column 1"},
  };
  // Every case must fail. An input that reads is reported with its record, and the loop moves on
  // to the next case instead of calling error() on a success.
  for (const auto& c : cases) {
    auto r = read_project_yml_document(c.yaml);
    if (r) {
      ADD_FAILURE() << c.yaml << " read as " << r->debug();
      continue;
    }
    EXPECT_EQ(r.error().message(), c.error) << c.yaml;
  }

  // 128 levels of nesting are fine, under a key that names no field too.
  for (std::size_t levels : {127, 128}) {
    // "x: " followed by `levels` opening brackets and then as many closing ones, under a key the
    // record does not name.
    std::string deep = "x: ";
    deep.append(levels, '[').append(levels, ']');
    auto r = read_project_yml_document(deep);
    // With 127 brackets the text reads. With 128 it is refused at column 131: 3 columns for "x: "
    // plus 128, which is the position of the 128th '['.
    if (levels == 127) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 131");
    }
  }
}

TEST(VelkProjectYmlTest, PythonVersions) {
  const struct {
    const char* text;
    std::optional<PythonVer> version;
    const char* error;
  } cases[] = {
      {"3", PythonVer{3, {}, {}}, ""},
      {"3.10", PythonVer{3, 10, {}}, ""},
      {"3.8.1", PythonVer{3, 8, 1}, ""},
      {"3.8.1.5", PythonVer{3, 8, 1}, ""},
      {"3.8.1.", PythonVer{3, 8, 1}, ""},
      {"+3.+0", PythonVer{3, 0, {}}, ""},
      {"4294967295", PythonVer{4294967295u, {}, {}}, ""},
      {"", {}, "cannot parse integer from empty string"},
      {"3.", {}, "cannot parse integer from empty string"},
      {"3..1", {}, "cannot parse integer from empty string"},
      {".3", {}, "cannot parse integer from empty string"},
      {"3.x", {}, "invalid digit found in string"},
      {"+", {}, "invalid digit found in string"},
      {"3.-1", {}, "invalid digit found in string"},
      {"++3", {}, "invalid digit found in string"},
      {" 3", {}, "invalid digit found in string"},
      {"3 ", {}, "invalid digit found in string"},
      {"4294967296", {}, "number too large to fit in target type"},
      {"3.99999999999x", {}, "number too large to fit in target type"},
      {"x.99999999999", {}, "invalid digit found in string"},
  };
  // A case that has a version must parse to exactly that value. A case without one must fail with
  // exactly its message.
  for (const auto& c : cases) {
    auto r = parse_python_version(c.text);
    if (c.version) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, *c.version) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

// debug() lists every field, even empty ones. Lists appear in brackets, optional fields as
// Some(...) or None, and strings in quotes with inner quotes backslash-escaped, so c"d renders as
// "c\"d".
TEST(VelkProjectYmlTest, DebugRendering) {
  const VelkProjectYml all{.extra_student_files = {"a b", "c\"d"},
                           .extra_exercise_files = {},
                           .force_update = {"f"},
                           .tests_timeout_ms = 500u,
                           .no_tests = NoTests{true, {"1", "p"}},
                           .fail_on_valgrind_error = false,
                           .minimum_python_version = PythonVer{3, 8, std::nullopt},
                           .sandbox_image = "img"};
  EXPECT_EQ(
      all.debug(),
      "VelkProjectYml { extra_student_files: [\"a b\", \"c\\\"d\"], extra_exercise_files: [], "
      "force_update: [\"f\"], tests_timeout_ms: Some(500), no_tests: Some(NoTests { flag: "
      "true, points: [\"1\", \"p\"] }), fail_on_valgrind_error: Some(false), "
      "minimum_python_version: Some(PythonVer { major: 3, minor: Some(8), patch: None }), "
      "sandbox_image: Some(\"img\") }");
  EXPECT_EQ(VelkProjectYml{}.debug(),
            "VelkProjectYml { extra_student_files: [], extra_exercise_files: [], force_update: [], "
            "tests_timeout_ms: None, no_tests: None, fail_on_valgrind_error: None, "
            "minimum_python_version: None, sandbox_image: None }");
}

// Hands out its bytes a few at a time, with interruptions, then fails.
class FlakyReader final : public ByteReader {
 public:
  // The reader owns a copy of its bytes, and `fail_at_end` chooses whether the end is reported as
  // 0 or as EIO.
  FlakyReader(std::string bytes, bool fail_at_end) : bytes_(std::move(bytes)), fail_(fail_at_end) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    // Every even-numbered call (the 2nd, 4th and so on) fails with EINTR, whatever the position,
    // so the reader under test must retry interrupted reads instead of giving up.
    if (++calls_ % 2 == 0) return std::unexpected(IoError::from_errno(EINTR));
    // At the end, returning 0 marks a clean end of input. Returning EIO marks a failure that comes
    // only after all bytes were handed out.
    if (pos_ == bytes_.size()) {
      if (fail_) return std::unexpected(IoError::from_errno(EIO));
      return 0;
    }
    // A call hands out at most 3 bytes, never more than the buffer holds or than remain. The 15
    // bytes of "no-tests: true\n" therefore arrive on calls 1, 3, 5, 7 and 9, and call 11 reaches
    // the end.
    const size_t n = std::min<size_t>({buffer.size(), 3, bytes_.size() - pos_});
    bytes_.copy(buffer.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  bool fail_;
  // Position of the next byte to hand out; it never passes bytes_.size().
  size_t pos_ = 0;
  // Counts every call, including interrupted ones; its parity decides which calls fail with EINTR.
  int calls_ = 0;
};

// Three-byte reads and EINTR between them must still give the whole document and the correct
// points.
TEST(VelkProjectYmlTest, ReadsAStreamToItsEnd) {
  FlakyReader good("no-tests:\n  points: [a, 2]\n", false);
  auto r = read_project_yml_document(good);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->no_tests, (NoTests{true, {"a", "2"}}));

  // All of this document arrives, but the final read fails with EIO. That failure must become the
  // result and must not be taken as a normal end of the text.
  FlakyReader bad("no-tests: true\n", true);
  auto failed = read_project_yml_document(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Input/output error (os error 5)");
}

// Yields zeros without end; counts what was taken.
class EndlessZeros final : public ByteReader {
 public:
  // Every call fills the whole buffer and reports it full, so the stream never ends. Only the
  // reader's own cap can stop it.
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    std::fill(buffer.begin(), buffer.end(), '\0');
    taken += buffer.size();
    return buffer.size();
  }
  // Total bytes handed out over all calls, checked against the cap below.
  uint64_t taken = 0;
};

TEST(VelkProjectYmlTest, SettingsOverOneMiBAreRefusedAfterTheirFirstMiB) {
  // 2 + (2^20 − 3) + 1 = 1,048,576 bytes, exactly 1 MiB, all of it one comment, so it reads as the
  // default record.
  const std::string fits = "# " + std::string((1 << 20) - 3, 'x') + "\n";
  MemoryReader exact(fits);
  auto r = read_project_yml_document(exact);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, VelkProjectYml{});

  // One byte more, 1,048,577 in all, is refused with the size message.
  const std::string over = fits + "\n";
  MemoryReader one_more(over);
  auto refused = read_project_yml_document(one_more);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the settings file holds more than 1 MiB");

  EndlessZeros zeros;
  auto endless = read_project_settings_bytes(zeros);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "the settings file holds more than 1 MiB");
  // The reader may pull at most 64 KiB beyond the 1 MiB cap from an endless source before it
  // refuses.
  EXPECT_LE(zeros.taken, (uint64_t{1} << 20) + (64 << 10));
}

// Each test gets a fresh temporary directory. dir_ is declared before file_ because file_'s
// initializer uses it, and members are initialized in declaration order.
class LoadTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  fs::path file_ = dir_ / ".velkproject.yml";

  // Keeps only the settings reader's lines, each as its level name, a space and its message, in
  // capture order.
  std::vector<std::string> log_lines(const testing::LogCapture& capture) const {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.target == kTarget)
        out.push_back(std::string(log_level_name(line.level)) + " " + line.message);
    }
    return out;
  }
};

// With no file, load_project_settings gives the default record and read_project_settings gives an
// empty optional. Each logs one TRACE line naming the path it looked at, which is why the same
// line appears twice.
TEST_F(LoadTest, MissingFileGivesTheDefaults) {
  testing::LogCapture capture;
  auto loaded = load_project_settings(dir_.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, VelkProjectYml{});
  auto read = read_project_settings(dir_.path());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  const std::string line = "TRACE no config found at " + file_.string();
  EXPECT_EQ(log_lines(capture), (std::vector<std::string>{line, line}));

  // A dangling link is no file either; a settings file in a parent does not count.
  fs::create_symlink(dir_ / "gone", file_);
  // The link points at a name that does not exist, so this load also gives the defaults.
  EXPECT_EQ(velk::testing::must(load_project_settings(dir_.path())), VelkProjectYml{});
  // Creates the "sub" directory; the link is then replaced by a real settings file in the parent,
  // which a load from "sub" must not find.
  dir_.write("sub/.keep", "");
  fs::remove(file_);
  dir_.write(".velkproject.yml", "no-tests: true\n");
  EXPECT_EQ(velk::testing::must(load_project_settings(dir_ / "sub")), VelkProjectYml{});
}

// A load logs a DEBUG line with the path, then a TRACE line with the debug rendering of the record
// it read.
TEST_F(LoadTest, ReadsTheFileEveryTime) {
  dir_.write(".velkproject.yml", "tests_timeout_ms: 100\nno-tests: {points: [x]}\n");
  testing::LogCapture capture;
  auto first = load_project_settings(dir_.path());
  ASSERT_TRUE(first) << error_chain(first.error());
  EXPECT_EQ(first->tests_timeout_ms, 100u);
  EXPECT_EQ(log_lines(capture),
            (std::vector<std::string>{"DEBUG reading .velkproject.yml from " + file_.string(),
                                      "TRACE read " + first->debug()}));

  // The file is rewritten to a lone comment and read again. The result must show the new text, so
  // settings are not kept between calls; an existing file that holds nothing gives a present
  // optional with the default record.
  dir_.write(".velkproject.yml", "# emptied\n");
  auto second = read_project_settings(dir_.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, std::optional<VelkProjectYml>(VelkProjectYml{}));
}

// A YAML error is of kind YamlDeserialize, and its chain puts the file's path before the reader's
// message, with line and column.
TEST_F(LoadTest, ErrorChains) {
  dir_.write(".velkproject.yml", "no-tests: yes\n");
  auto bad = load_project_settings(dir_.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), FrameworkError::Kind::YamlDeserialize);
  EXPECT_EQ(error_chain(bad.error()),
            "Failed to deserialize YAML from file at " + file_.string() +
                ": no-tests: data did not match any variant of untagged enum NoTestsWrapper at "
                "line 1 column 11");

  dir_.write(".velkproject.yml", "[a, b]\n");
  auto root = read_project_settings(dir_.path());
  ASSERT_FALSE(root);
  EXPECT_EQ(error_chain(root.error()),
            "Failed to deserialize YAML from file at " + file_.string() +
                ": invalid type: sequence, expected struct VelkProjectYml at line 1 column 1");

  // A directory standing where the file should be fails when opened, and gives a FileError wrapped
  // in the framework error.
  fs::remove(file_);
  fs::create_directory(file_);
  auto dir = load_project_settings(dir_.path());
  ASSERT_FALSE(dir);
  // ASSERT_EQ stops the test unless the kind is FileError, before file_error() is dereferenced on
  // the next line.
  ASSERT_EQ(dir.error().kind(), FrameworkError::Kind::FileError);
  EXPECT_EQ(dir.error().file_error()->kind(), FileError::Kind::FileOpen);
  EXPECT_EQ(error_chain(dir.error()), "File IO error: Failed to open file at " + file_.string() +
                                          ": Is a directory (os error 21)");
}

// A file that opens but cannot be read: the kernel refuses reads of this
// process's memory at address 0.
TEST_F(LoadTest, ReadFailureIsADeserializeError) {
  // Opening succeeds, so the failure comes from the read itself.
  fs::create_symlink("/proc/self/mem", file_);
  auto r = load_project_settings(dir_.path());
  ASSERT_FALSE(r);
  // A failed read is reported as YamlDeserialize, with the file's path, and not as FileError; only
  // the open step gives FileError.
  EXPECT_EQ(r.error().kind(), FrameworkError::Kind::YamlDeserialize);
  EXPECT_EQ(error_chain(r.error()), "Failed to deserialize YAML from file at " + file_.string() +
                                        ": Input/output error (os error 5)");
}

// A settings file of 64 MiB of zeros (a hole on disk) is refused, not read.
TEST_F(LoadTest, AFileOverOneMiBIsRefused) {
  dir_.write(".velkproject.yml", "");
  // Grows the empty file to 64 MiB without writing data.
  fs::resize_file(file_, uint64_t{64} << 20);
  auto r = load_project_settings(dir_.path());
  ASSERT_FALSE(r);
  // The size refusal has the same kind, path prefix and message as the stream cap on MemoryReader
  // and EndlessZeros above.
  EXPECT_EQ(r.error().kind(), FrameworkError::Kind::YamlDeserialize);
  EXPECT_EQ(error_chain(r.error()), "Failed to deserialize YAML from file at " + file_.string() +
                                        ": the settings file holds more than 1 MiB");
}

}  // namespace
}  // namespace velk
