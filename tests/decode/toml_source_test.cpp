/*
 * Tests the TOML reader behind decode_toml<T> by decoding texts into small records described in
 * this file and checking either the fields or the exact error message. A field error carries a
 * dotted path to the value, a line and a column counted in characters, an excerpt of the line with
 * carets under the value, and the reason. A syntax error has the excerpt but an empty path, and a
 * missing field has no excerpt. Further cases cover long lines cut for display, the many TOML
 * spellings of one record, errors reported in document order, a settings record with an alternate
 * key and a flattened catch-all table, and date-time text.
 */
#include "decode/toml_source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decode/record.h"

namespace velk {
namespace {

// The shapes of the library's TOML files: a per-course record and the
// settings file (one field with two key forms, the rest kept as they are).
struct Entry {
  std::uint32_t id = 0;
  std::string checksum;
  static const RecordDesc& describe() {
    // This name is the one error messages print, as in `expected struct ProjectsDirExercise with 2
    // elements`. The field order is also the order in which an array form is read by position, so
    // [7, "abc"] gives id 7 and checksum abc.
    static const RecordDesc desc("ProjectsDirExercise", {
                                                            field<&Entry::id>("id"),
                                                            field<&Entry::checksum>("checksum"),
                                                        });
    return desc;
  }
};

struct Course {
  std::string course;
  std::map<std::string, Entry> exercises;
  static const RecordDesc& describe() {
    // An empty document reports `course` missing, the first listed field, while a document with
    // only course reports `exercises`.
    static const RecordDesc desc("CourseConfig", {
                                                     field<&Course::course>("course"),
                                                     field<&Course::exercises>("exercises"),
                                                 });
    return desc;
  }
};

struct Settings {
  std::string projects_dir;
  TomlTable rest;
  static const RecordDesc& describe() {
    // or_key lets `projects-dir` fill the same field. Writing both keys is a duplicate-field error
    // and writing neither is a missing-field error, both naming projects_dir. flatten sends every
    // key that no field claims into rest, with its value whole.
    static const RecordDesc desc(
        "Settings", {
                        field<&Settings::projects_dir>("projects_dir").or_key("projects-dir"),
                        flatten<&Settings::rest>(),
                    });
    return desc;
  }
};

template <typename T>
std::string error_of(std::string_view text) {
  // Success collapses to the marker "<decoded>", so a passing case and every kind of failure
  // compare as one string in the case tables.
  auto r = decode_toml<T>(text);
  return r ? std::string("<decoded>") : r.error().message();
}

struct Case {
  std::string name;
  std::string text;
  std::string error;  // the whole message, or "<decoded>"
};

// Errors split by kind. A value of the right type but out of range gives `invalid value`, so
// 4294967296 and -1 fail for u32 while 4294967295 decodes. A value of the wrong type gives
// `invalid type`. Judging by these messages, a date reaches a record as a map: a checksum refuses
// it as `map`, and an exercise given a date-time reports its first missing field `id`.
TEST(TomlSourceTest, CourseRecordFailuresNameThePathAndFrameTheValue) {
  const Case cases[] = {
      {"negative id", "course = \"c\"\n\n[exercises.part01]\nid = -1\nchecksum = \"abc\"\n",
       "exercises.part01.id: TOML parse error at line 4, column 6\n"
       "  |\n"
       "4 | id = -1\n"
       "  |      ^^\n"
       "invalid value: integer `-1`, expected u32\n"},
      {"id past u32", "course = \"c\"\n[exercises.part01]\nid = 4294967296\nchecksum = \"abc\"\n",
       "exercises.part01.id: TOML parse error at line 3, column 6\n"
       "  |\n"
       "3 | id = 4294967296\n"
       "  |      ^^^^^^^^^^\n"
       "invalid value: integer `4294967296`, expected u32\n"},
      {"largest id", "course = \"c\"\n[exercises.part01]\nid = 4294967295\nchecksum = \"abc\"\n",
       "<decoded>"},
      {"checksum as integer", "course = \"c\"\n[exercises.part01]\nid = 1\nchecksum = 5\n",
       "exercises.part01.checksum: TOML parse error at line 4, column 12\n"
       "  |\n"
       "4 | checksum = 5\n"
       "  |            ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"id as string",
       "course = \"c\"\nexercises = { p = { id = \"a\\\"b\", checksum = \"x\" } }\n",
       "exercises.p.id: TOML parse error at line 2, column 26\n"
       "  |\n"
       "2 | exercises = { p = { id = \"a\\\"b\", checksum = \"x\" } }\n"
       "  |                          ^^^^^^\n"
       "invalid type: string \"a\\\"b\", expected u32\n"},
      {"id as float", "course = \"c\"\n[exercises.p]\nid = 1.5\nchecksum = \"x\"\n",
       "exercises.p.id: TOML parse error at line 3, column 6\n"
       "  |\n"
       "3 | id = 1.5\n"
       "  |      ^^^\n"
       "invalid type: floating point `1.5`, expected u32\n"},
      {"no exercises", "course = \"c\"\n", "missing field `exercises`\n"},
      {"empty document", "", "missing field `course`\n"},
      {"missing checksum", "course = \"c\"\n\n[exercises.part01]\nid = 3\n",
       "exercises.part01: TOML parse error at line 3, column 1\n"
       "  |\n"
       "3 | [exercises.part01]\n"
       "  | ^^^^^^^^^^^^^^^^^^\n"
       "missing field `checksum`\n"},
      {"record as short array", "course = \"c\"\n[exercises]\npart01 = [7]\n",
       "exercises.part01: TOML parse error at line 3, column 10\n"
       "  |\n"
       "3 | part01 = [7]\n"
       "  |          ^^^\n"
       "invalid length 1, expected struct ProjectsDirExercise with 2 elements\n"},
      {"array element of the wrong kind", "course = \"c\"\n[exercises]\npart01 = [7, 5]\n",
       "exercises.part01[1]: TOML parse error at line 3, column 14\n"
       "  |\n"
       "3 | part01 = [7, 5]\n"
       "  |              ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"checksum as date", "course = \"c\"\n[exercises.p]\nid = 1\nchecksum = 2024-01-31\n",
       "exercises.p.checksum: TOML parse error at line 4, column 12\n"
       "  |\n"
       "4 | checksum = 2024-01-31\n"
       "  |            ^^^^^^^^^^\n"
       "invalid type: map, expected a string\n"},
      {"exercise as date-time", "course = \"c\"\n[exercises]\np = 1979-05-27T07:32:00Z\n",
       "exercises.p: TOML parse error at line 3, column 5\n"
       "  |\n"
       "3 | p = 1979-05-27T07:32:00Z\n"
       "  |     ^^^^^^^^^^^^^^^^^^^^\n"
       "missing field `id`\n"},
      {"exercises as string", "course = \"c\"\nexercises = \"none\"\n",
       "exercises: TOML parse error at line 2, column 13\n"
       "  |\n"
       "2 | exercises = \"none\"\n"
       "  |             ^^^^^^\n"
       "invalid type: string \"none\", expected a map\n"},
      {"course as table", "exercises = {}\n[course]\nname = \"c\"\n",
       "course: TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | [course]\n"
       "  | ^^^^^^^^\n"
       "invalid type: map, expected a string\n"},
      // The name keeps its dot in the path; columns count characters, not bytes.
      {"dotted name", "course = \"c\"\n[exercises]\n\"ä.b\" = { id = -2, checksum = \"x\" }\n",
       "exercises.ä.b.id: TOML parse error at line 3, column 16\n"
       "  |\n"
       "3 | \"ä.b\" = { id = -2, checksum = \"x\" }\n"
       "  |                ^^\n"
       "invalid value: integer `-2`, expected u32\n"},
      // A value over several lines gets carets up to the end of its first line.
      {"multi-line array as id",
       "course = \"c\"\n[exercises.p]\nid = [\n  1,\n]\nchecksum = \"x\"\n",
       "exercises.p.id: TOML parse error at line 3, column 6\n"
       "  |\n"
       "3 | id = [\n"
       "  |      ^\n"
       "invalid type: sequence, expected u32\n"},
      {"line number of two digits", std::string(9, '\n') + "course = 1\nexercises = {}\n",
       "course: TOML parse error at line 10, column 10\n"
       "   |\n"
       "10 | course = 1\n"
       "   |          ^\n"
       "invalid type: integer `1`, expected a string\n"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets every case run and report, with its name printed beside a
    // mismatch.
    EXPECT_EQ(error_of<Course>(c.text), c.error) << c.name;
  }
}

TEST(TomlSourceTest, SyntaxErrorsHaveNoPath) {
  // A line without `=` fails in the parser itself, so the error has an excerpt and a reason but no
  // field path.
  auto missing_equals = decode_toml<Course>("course = \"c\"\nfoo\n");
  ASSERT_FALSE(missing_equals);
  EXPECT_TRUE(missing_equals.error().path().empty());
  EXPECT_EQ(missing_equals.error().message(),
            "TOML parse error at line 2, column 4\n"
            "  |\n"
            "2 | foo\n"
            "  |    ^\n"
            "Error while parsing key-value pair: expected '=', saw '\\n'\n");

  // A key assigned twice is also a parse error, reported at the second value (column 10 of `course
  // = "d"`), not a duplicate-field error from the record.
  auto twice = decode_toml<Course>("course = \"c\"\ncourse = \"d\"\n");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(),
            "TOML parse error at line 2, column 10\n"
            "  |\n"
            "2 | course = \"d\"\n"
            "  |          ^\n"
            "Error while parsing key-value pair: cannot redefine existing string 'course'\n");

  // Letters from U+00A1 on where white space may stand (the parser's test
  // for them must answer, not fall into undefined behaviour).
  for (std::string_view text :
       {"[exercises\xD1\x8F]\n", "a\xC2\xA1 = 1\n", "a = 1\xE3\x80\x81\n"}) {
    // Only the start of the message is fixed; the column reported for these byte sequences is left
    // open.
    auto letter = decode_toml<Course>(text);
    ASSERT_FALSE(letter) << text;
    EXPECT_TRUE(letter.error().path().empty());
    EXPECT_TRUE(letter.error().message().starts_with("TOML parse error at line 1, column "))
        << letter.error().message();
  }

  // A byte that is not UTF-8 inside a string is refused while parsing, before any field sees the
  // value.
  auto bad_utf8 = decode_toml<Course>("course = \"\xFF\"\n");
  ASSERT_FALSE(bad_utf8);
  EXPECT_TRUE(bad_utf8.error().path().empty());
  EXPECT_TRUE(bad_utf8.error().message().starts_with("TOML parse error at line 1, column "));
}

// A damaged file's huge line is shown as a window of 240 characters around
// the column, cut with "...", its caret still under the faulty character and
// the position that of the whole file.
TEST(TomlSourceTest, LongLinesAreShownAroundTheColumn) {
  // In the middle case the fault `j` is at column 1008: 5 characters of `k = "`, then 1000 a's, a
  // quote and a space. The window keeps 80 characters before the fault and 159 after it, 240 in
  // all. The excerpt therefore opens with "..." and 78 a's, and the caret takes 1 + 3 + 80 = 84
  // spaces.
  const std::string a(1000, 'a');
  const std::string b(1000, 'b');
  // Each ä is two bytes while the window counts characters, so the expected excerpts slice 2 * 78
  // and 2 * 155 bytes for the same 78 and 155 characters.
  std::string umlauts;
  for (int i = 0; i < 1000; ++i) umlauts += "ä";
  // Near the start no leading dots appear and the window is the first 240 characters. Near the end
  // the window slides back to end with the line, so 234 a's precede `" junk` and the caret moves
  // to 240 spaces.
  const struct {
    const char* name;
    std::string line;
    std::size_t column;
    std::string shown;  // the excerpt
    std::size_t caret;  // its spaces before the caret
    std::string message;
  } cases[] = {
      {"a fault near the start", "course = 1 " + a, 12, "course = 1 " + a.substr(0, 229) + "...",
       12, "Error while parsing key-value pair: expected a comment or whitespace, saw 'a'"},
      {"a fault in the middle", "k = \"" + a + "\" junk " + b, 1008,
       "..." + a.substr(0, 78) + "\" junk " + b.substr(0, 155) + "...", 84,
       "Error while parsing key-value pair: expected a comment or whitespace, saw 'j'"},
      {"a fault near the end", "k = \"" + a + "\" junk", 1008,
       "..." + a.substr(0, 234) + "\" junk", 240,
       "Error while parsing key-value pair: expected a comment or whitespace, saw 'j'"},
      {"characters of two bytes", "k = \"" + umlauts + "\" junk " + umlauts, 1008,
       "..." + umlauts.substr(0, 2 * 78) + "\" junk " + umlauts.substr(0, 2 * 155) + "...", 84,
       "Error while parsing key-value pair: expected a comment or whitespace, saw 'j'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of<Course>("exercises = {}\n" + c.line + "\n"),
              fmt::format("TOML parse error at line 2, column {}\n  |\n2 | {}\n  |{}^\n{}\n",
                          c.column, c.shown, std::string(c.caret, ' '), c.message));
  }
}

TEST(TomlSourceTest, CourseRecordForms) {
  // Every spelling must decode to the same one-entry map. This checks that header tables, inline
  // tables, dotted keys and the positional array form are treated alike.
  const std::string forms[] = {
      "course = \"c\"\n[exercises.part01]\nid = 7\nchecksum = \"abc\"\n",
      "course = \"c\"\n[exercises]\npart01 = { id = 7, checksum = \"abc\" }\n",
      "course = \"c\"\nexercises.part01.id = 7\nexercises.part01.checksum = \"abc\"\n",
      // The array form, extra elements ignored.
      "course = \"c\"\n[exercises]\npart01 = [7, \"abc\"]\n",
      "course = \"c\"\n[exercises]\npart01 = [7, \"abc\", true]\n",
      // Keys of no field are skipped with their whole value.
      "extra = { a = [1, { b = 2 }] }\ncourse = \"c\"\n[exercises.part01]\nid = 7\nchecksum = "
      "\"abc\"\nnote = \"x\"\n[exercises.part01.deeper]\nq = 1\n[[other]]\nz = 1\n",
      // A byte-order mark is skipped.
      "\xEF\xBB\xBF"
      "course = \"c\"\n[exercises.part01]\nid = 7\nchecksum = \"abc\"\n",
  };
  for (const auto& text : forms) {
    auto r = decode_toml<Course>(text);
    ASSERT_TRUE(r) << text << "\n" << r.error().message();
    EXPECT_EQ(r->course, "c");
    // ASSERT stops the iteration here, before at() would throw on a map that lacks part01.
    ASSERT_EQ(r->exercises.size(), 1u) << text;
    EXPECT_EQ(r->exercises.at("part01").id, 7u);
    EXPECT_EQ(r->exercises.at("part01").checksum, "abc");
  }
}

TEST(TomlSourceTest, TheFirstFaultInTheTextIsReported) {
  // toml++ keeps keys sorted; the reader must still go in document order.
  const std::string text =
      "course = \"c\"\n[exercises.zz]\nid = -1\nchecksum = \"x\"\n[exercises.aa]\nid = -2\n"
      "checksum = \"x\"\n";
  auto r = decode_toml<Course>(text);
  ASSERT_FALSE(r);
  // Both exercises have a bad id, but only zz, the first in the text, is reported.
  EXPECT_EQ(r.error().path().to_string(), "exercises.zz.id");
}

TEST(TomlSourceTest, SettingsKeepEveryValueKind) {
  // The value under projects-dir goes to the field through its alternate key and is absent from
  // rest. Every other value kind, including nested tables and arrays of tables, must land in rest
  // unchanged.
  const std::string text =
      "projects-dir = \"/p\"\n"
      "s = 'C:\\dir'\n"
      "i = -5\n"
      "f = 2.5\n"
      "b = true\n"
      "odt = 1979-05-27T07:32:00.25-07:00\n"
      "ldt = 1979-05-27 07:32:00\n"
      "ld = 1979-05-27\n"
      "lt = 07:32:00\n"
      "nested = [[1, 2], [\"a\"], []]\n"
      "inline = { z = 1, a = { b = 2 } }\n"
      "[section]\n"
      "k = \"v\"\n"
      "[[list]]\n"
      "n = 1\n"
      "[[list]]\n"
      "n = 2\n";
  auto r = decode_toml<Settings>(text);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->projects_dir, "/p");
  // The offset -07:00 is held as -420 minutes and the fraction .25 as 250000000 nanoseconds.
  TomlDateTime odt{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 250000000}, std::int16_t{-420}};
  TomlDateTime ldt{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 0}, std::nullopt};
  // A local date or a local time leaves the other parts empty, and only the offset date-time
  // carries an offset.
  TomlDateTime ld{TomlDate{1979, 5, 27}, std::nullopt, std::nullopt};
  TomlDateTime lt{std::nullopt, TomlTime{7, 32, 0, 0}, std::nullopt};
  const TomlTable expected{
      {"s", "C:\\dir"},
      {"i", -5},
      {"f", 2.5},
      {"b", true},
      {"odt", odt},
      {"ldt", ldt},
      {"ld", ld},
      {"lt", lt},
      {"nested",
       TomlValue::Array{TomlValue::Array{1, 2}, TomlValue::Array{"a"}, TomlValue::Array{}}},
      {"inline", TomlTable{{"z", 1}, {"a", TomlTable{{"b", 2}}}}},
      {"section", TomlTable{{"k", "v"}}},
      {"list", TomlValue::Array{TomlTable{{"n", 1}}, TomlTable{{"n", 2}}}},
  };
  EXPECT_EQ(r->rest, expected);
}

TEST(TomlSourceTest, SettingsKeyForms) {
  // Duplicate and missing errors name the field by its main name, projects_dir, whichever key was
  // written. A wrong type under that key still gets a path and an excerpt.
  const Case cases[] = {
      {"both forms", "projects_dir = \"/a\"\nprojects-dir = \"/b\"\n",
       "duplicate field `projects_dir`\n"},
      {"neither", "other = 1\n", "missing field `projects_dir`\n"},
      {"integer", "projects_dir = 5\n",
       "projects_dir: TOML parse error at line 1, column 16\n"
       "  |\n"
       "1 | projects_dir = 5\n"
       "  |                ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"table", "[projects_dir]\na = 1\n",
       "projects_dir: TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [projects_dir]\n"
       "  | ^^^^^^^^^^^^^^\n"
       "invalid type: map, expected a string\n"},
      // Keys are compared whole: these are free settings.
      {"near misses", "projects_dir = \"/p\"\nProjects_dir = 1\nprojects_dir_ = 2\n", "<decoded>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Settings>(c.text), c.error) << c.name;
}

TEST(TomlSourceTest, DateTimeTextRoundTrips) {
  const struct {
    std::string text;
    // An empty `written` means the text must print back unchanged. In every case, parsing the
    // printed form must give an equal value.
    std::string written;  // empty: the same text
  } cases[] = {
      {"1979-05-27T07:32:00Z", ""},
      {"1979-05-27T00:32:00.999999-07:00", ""},
      {"1979-05-27T00:32:00+05:30", ""},
      {"1979-05-27t00:32:00z", "1979-05-27T00:32:00Z"},
      {"1979-05-27 07:32:00", "1979-05-27T07:32:00"},
      {"1979-05-27T07:32:00.100", "1979-05-27T07:32:00.1"},
      {"1979-05-27T07:32:00.1234567891", "1979-05-27T07:32:00.123456789"},
      {"1979-05-27", ""},
      {"00:32:00.5", ""},
  };
  for (const auto& c : cases) {
    auto parsed = TomlDateTime::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    // Printing normalizes the text. Lower-case t and z become upper case, a space separator
    // becomes T, trailing zero digits of the fraction are dropped (.100 becomes .1), and digits
    // past the ninth, finer than nanoseconds, are cut off.
    EXPECT_EQ(parsed->to_string(), c.written.empty() ? c.text : c.written);
    EXPECT_EQ(TomlDateTime::parse(parsed->to_string()), parsed) << c.text;
  }
  // These inputs are refused: an empty text, a one-digit month, month 13, hour 25, a time without
  // seconds, an offset without its colon, a local time with Z, and trailing junk.
  for (std::string_view bad : {"", "1979-5-27", "1979-13-01", "25:00:00", "1979-05-27T07:32",
                               "1979-05-27T07:32:00+0700", "07:32:00Z", "1979-05-27x"}) {
    EXPECT_FALSE(TomlDateTime::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace velk
