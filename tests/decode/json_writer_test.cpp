/*
 * Tests JSON output. JsonWriter appends a document to a caller's string through chained calls,
 * adding commas and colons itself. append_json_string escapes one string. to_json writes a
 * buffered tree, and reading that output back with buffer_json gives an equal tree.
 */
#include "decode/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "decode/json.h"

namespace velk {
namespace {

TEST(JsonWriterTest, CompactDocument) {
  std::string out;
  JsonWriter w(out);
  w.begin_object()
      .key("access_token")
      .string("t\"k\\n\n\t\x01\x1f\x7f\xc3\xa9")
      .key("expires_in")
      .number(std::uint64_t{3600})
      .key("list")
      .begin_array()
      .number(std::int64_t{-1})
      .number(2.0)
      .number(0.1)
      .boolean(true)
      .null()
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("nan")
      .number(std::nan(""))
      .end_object();
  EXPECT_EQ(out,
            "{\"access_token\":\"t\\\"k\\\\n\\n\\t\\u0001\\u001f\x7f\xc3\xa9\",\"expires_in\":3600,"
            "\"list\":[-1,2.0,0.1,true,null,{},[]],\"nan\":null}");
}

TEST(JsonWriterTest, EscapesEveryControlCharacter) {
  std::string all;
  // Builds all 32 control bytes 0x00 to 0x1f in order.
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  std::string out;
  append_json_string(out, all);
  EXPECT_EQ(out,
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000"
            "e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\"
            "u001c\\u001d"
            "\\u001e\\u001f\"");
  // Decoding the escaped output must give back the original bytes exactly.
  auto back = decode_json<std::string>(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

TEST(JsonWriterTest, BufferedValuesRoundTrip) {
  const char* texts[] = {
      R"({"a":[1,-2,1.5,"x",true,false,null],"a":{},"b":[[],{"c":"\u0000"}]})",
      R"([18446744073709551615,-9223372036854775808,1e300,-0.0,1.8446744073709552e19])",
      R"("")",
  };
  // Each tree survives write-then-read unchanged, including the duplicate key "a", -0.0 and
  // integers at both 64-bit limits.
  for (const char* text : texts) {
    auto tree = buffer_json(text);
    ASSERT_TRUE(tree) << text;
    const std::string written = to_json(*tree);
    auto again = buffer_json(written);
    ASSERT_TRUE(again) << written;
    EXPECT_EQ(*again, *tree) << written;
  }
  auto tree = buffer_json(R"( { "k" : [ 1 , 2.50 ] } )");
  ASSERT_TRUE(tree);
  // Whitespace is dropped and 2.50 is written in shortest form as 2.5.
  EXPECT_EQ(to_json(*tree), R"({"k":[1,2.5]})");
}

}  // namespace
}  // namespace velk
