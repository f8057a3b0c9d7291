/*
 * Tests write_toml, which turns a TomlTable (keys sorted) or a TomlRecord (keys in insertion
 * order) into TOML text. Most checks go through written(), which also reads the output back as a
 * TomlTable and requires equal values, so each layout tested is also valid input for the reader.
 * The cases fix the layout: plain entries before sections, how arrays and arrays of tables are
 * placed, which quoting a string gets, when a key needs quotes, how floats print, and that text
 * that is not UTF-8 is refused.
 */
#include "decode/toml_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decode/toml_source.h"

namespace velk {
namespace {

// On a write error this records a failure and returns an empty string, so one bad case fails its
// comparison without ending the test.
std::string written(const TomlTable& root) {
  auto text = write_toml(root);
  if (!text) {
    ADD_FAILURE() << text.error().message();
    return {};
  }
  // Whatever is written must read back to the same values.
  auto again = decode_toml<TomlTable>(*text);
  if (!again) {
    ADD_FAILURE() << *text << "\n" << again.error().message();
  } else {
    EXPECT_EQ(*again, root) << *text;
  }
  return *text;
}

// The record lists id before checksum, and the expected text keeps that order instead of sorting
// the keys.
TomlRecord exercise(std::int64_t id, std::string checksum) {
  TomlRecord r;
  r.add("id", id).add("checksum", std::move(checksum));
  return r;
}

// A record keeps its fields' order; its plain entries still come before its
// sections, and a table of tables has no header of its own.
TEST(TomlWriterTest, RecordsKeepTheirOrder) {
  TomlRecord exercises;
  exercises.add("part01-01", exercise(1, "aa"))
      .add("with space", exercise(3, "cc"))
      .add("part01-02", exercise(2, "bb"));
  // exercises holds only records, so it gets no [exercises] line of its own. Each entry becomes a
  // dotted header, quoted where the name has a space.
  TomlRecord course;
  course.add("course", "mooc-2024").add("exercises", std::move(exercises));
  auto text = write_toml(course);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "course = \"mooc-2024\"\n"
            "\n"
            "[exercises.part01-01]\n"
            "id = 1\n"
            "checksum = \"aa\"\n"
            "\n"
            "[exercises.\"with space\"]\n"
            "id = 3\n"
            "checksum = \"cc\"\n"
            "\n"
            "[exercises.part01-02]\n"
            "id = 2\n"
            "checksum = \"bb\"\n");

  TomlRecord empty;
  empty.add("course", "c").add("exercises", TomlRecord());
  // An empty record is still written as a bare header, so it reads back as an empty table.
  EXPECT_EQ(write_toml(empty).value_or(""), "course = \"c\"\n\n[exercises]\n");

  TomlRecord mixed;
  // z and a are sections and b is a plain entry, so b comes first. The sections then keep their
  // insertion order, z before a.
  mixed.add("z", TomlTable{{"t", 1}}).add("b", 2).add("a", TomlRecord().add("x", 1));
  EXPECT_EQ(write_toml(mixed).value_or(""), "b = 2\n\n[z]\nt = 1\n\n[a]\nx = 1\n");
}

TEST(TomlWriterTest, SettingsLayout) {
  // Arrays of one scalar, or of none, stay on one line. Longer arrays put each element on its own
  // four-space-indented line with a trailing comma. An array holding only tables becomes repeated
  // [[...]] sections, and an empty table still gets its bare header. A table mixed with a scalar
  // stays inline.
  const TomlTable root{
      {"projects_dir", "/home/u/velk"},
      {"zeta", 1},
      {"alpha", TomlTable{{"plain", true}, {"inner", TomlTable{{"x", 1.5}}}}},
      {"only_tables", TomlTable{{"t", TomlTable{{"y", -3}}}}},
      {"tables", TomlValue::Array{TomlTable{{"n", 1}, {"sub", TomlTable{{"m", 2}}}}, TomlTable{}}},
      {"one", TomlValue::Array{"a"}},
      {"none", TomlValue::Array{}},
      {"two", TomlValue::Array{1, 2}},
      {"mixed", TomlValue::Array{TomlTable{{"k", "v"}}, 3}},
      {"deep", TomlValue::Array{TomlValue::Array{1, 2}, TomlValue::Array{3}}},
      {"when", TomlDateTime{TomlDate{2024, 1, 31}, TomlTime{8, 0, 0, 0}, std::int16_t{0}}},
      {"inline_arrays", TomlValue::Array{TomlTable{{"a", TomlValue::Array{1, 2}}}, TomlTable{}}},
  };
  // Keys sort by bytes: "projects_dir" is written first only because the
  // settings file puts it there itself; here it sorts among the others.
  EXPECT_EQ(written(root),
            "deep = [\n"
            "    [\n"
            "        1,\n"
            "        2,\n"
            "    ],\n"
            "    [3],\n"
            "]\n"
            "mixed = [\n"
            "    { k = \"v\" },\n"
            "    3,\n"
            "]\n"
            "none = []\n"
            "one = [\"a\"]\n"
            "projects_dir = \"/home/u/velk\"\n"
            "two = [\n"
            "    1,\n"
            "    2,\n"
            "]\n"
            "when = 2024-01-31T08:00:00Z\n"
            "zeta = 1\n"
            "\n"
            "[alpha]\n"
            "plain = true\n"
            "\n"
            "[alpha.inner]\n"
            "x = 1.5\n"
            "\n"
            "[[inline_arrays]]\n"
            "a = [\n"
            "    1,\n"
            "    2,\n"
            "]\n"
            "\n"
            "[[inline_arrays]]\n"
            "\n"
            "[only_tables.t]\n"
            "y = -3\n"
            "\n"
            "[[tables]]\n"
            "n = 1\n"
            "\n"
            "[tables.sub]\n"
            "m = 2\n"
            "\n"
            "[[tables]]\n");
}

TEST(TomlWriterTest, StringForms) {
  const struct {
    std::string text;
    std::string form;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"C:\\Users\\me", "'C:\\Users\\me'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \\", "'''it's \\'''"},
      {"a\\\nb", "'''a\\\nb'''"},
      {"\n\\lead", "'''\n\n\\lead'''"},
      {"two\nlines", "\"\"\"two\nlines\"\"\""},
      {"\nlead", "\"\"\"\n\nlead\"\"\""},
      {"tab\there", "\"tab\\there\""},
      {"it's", "\"it's\""},
      // No literal form can hold these, so the basic form escapes.
      {"ends with \\'", "\"ends with \\\\'\""},
      {"\\'''", "\"\\\\'''\""},
      {"bell\x07\\", "\"bell\\u0007\\\\\""},
      {"cr\r\n\"", "\"\"\"cr\\r\n\\\"\"\"\""},
      {"del\x7f", "\"del\\u007F\""},
      {"ünïcode", "\"ünïcode\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written({{"k", c.text}}), "k = " + c.form + "\n") << c.text;
  }
}

TEST(TomlWriterTest, KeysAndNumbers) {
  // Keys sort by bytes. The empty key comes first, '-' before '.' puts a-b_C9 ahead of a.b, and ä,
  // whose UTF-8 bytes lie above ASCII, comes last. Only keys made of letters, digits, '-' and '_'
  // stay bare.
  EXPECT_EQ(written({{"a-b_C9", 0},
                     {"", 1},
                     {"a.b", 2},
                     {"ä", 3},
                     {"q\"", 4},
                     {"min", std::numeric_limits<std::int64_t>::min()}}),
            "\"\" = 1\n"
            "a-b_C9 = 0\n"
            "\"a.b\" = 2\n"
            "min = -9223372036854775808\n"
            "\"q\\\"\" = 4\n"
            "\"ä\" = 3\n");
  // A whole float keeps its .0, so it reads back as a float rather than an integer. Very large and
  // very small values print in exponent form.
  EXPECT_EQ(written({{"a", 2.0}, {"b", -0.0}, {"c", 1e300}, {"d", 1.5e-7}, {"e", 0.1}}),
            "a = 2.0\nb = -0.0\nc = 1e300\nd = 1.5e-7\ne = 0.1\n");
  // These bypass written() because NaN never equals itself, so the read-back comparison would
  // fail.
  auto special = write_toml({{"inf", std::numeric_limits<double>::infinity()},
                             {"nan", std::nan("")},
                             {"ninf", -std::numeric_limits<double>::infinity()}});
  ASSERT_TRUE(special);
  EXPECT_EQ(*special, "inf = inf\nnan = nan\nninf = -inf\n");
}

TEST(TomlWriterTest, TextThatIsNotUtf8IsRefused) {
  auto value = write_toml({{"k", "\xFF"}});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message(), "a string is not valid UTF-8");
  // A bad key is caught inside a nested table as well, with a message of its own. debug() wraps
  // the message in the error's type name.
  auto key = write_toml({{"t", TomlTable{{"\xC3", TomlTable{}}}}});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message(), "a key is not valid UTF-8");
  EXPECT_EQ(key.error().debug(), "TomlWriteError(\"a key is not valid UTF-8\")");
}

}  // namespace
}  // namespace velk
