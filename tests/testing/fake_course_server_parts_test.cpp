// The fake course server's parsing and archive pieces, where a fault would make
// the server lie to the client under test without any HTTP test noticing.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <zip.h>

#include <filesystem>

#include "exercise_archive.h"
#include "fault.h"
#include "http_text.h"
#include "json.h"
#include "support/must.h"
#include "support/temp_dir.h"

namespace fakeserver {
namespace {

// Each text is parsed and then dumped back. Numbers keep their source spelling (-0, 2.5e3, a value
// past 32 bits), whitespace is dropped, escapes for printable characters become UTF-8 bytes, a
// surrogate pair becomes one four-byte character, and control characters stay escaped.
TEST(FakeServerJson, ParsesAndWritesBack) {
  struct Case {
    const char* text;
    const char* dumped;
  };
  const Case cases[] = {
      {R"( {"a": [1, -0, 2.5e3, 4294967296], "b": null, "c": true} )",
       R"({"a":[1,-0,2.5e3,4294967296],"b":null,"c":true})"},
      {R"("tab\t quote\" \u00e4 \ud83d\ude00 \u0001")",
       "\"tab\\t quote\\\" \xC3\xA4 \xF0\x9F\x98\x80 \\u0001\""},
      {"[]", "[]"},
  };
  for (const auto& c : cases) {
    auto j = parse_json(c.text);
    ASSERT_TRUE(j) << c.text << ": " << j.error();
    EXPECT_EQ(j->dump(), c.dumped);
  }
}

TEST(FakeServerJson, ErrorsNamePosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Positions are one-based and point at the offending character. For a duplicate key that is the
  // key's opening quote; for "1." it is one column past the end, where a digit was required. In
  // "01" the leading zero ends the number, so the 1 counts as trailing.
  const Case cases[] = {
      {"", "line 1 column 1: unexpected end of input"},
      {"{\n  \"a\": 1,\n  \"a\": 2}", "line 3 column 3: duplicate key \"a\""},
      {"[1,]", "line 1 column 4: expected a value"},
      {"[1] x", "line 1 column 5: trailing characters"},
      {"\"\\ud800\"", "line 1 column 8: lone surrogate"},
      {"01", "line 1 column 2: trailing characters"},
      {"1.", "line 1 column 3: invalid number"},
  };
  for (const auto& c : cases) {
    auto j = parse_json(c.text);
    ASSERT_FALSE(j) << c.text;
    EXPECT_EQ(j.error(), c.error) << c.text;
  }
  // With 300 opening brackets, the error is reported at the 202nd one.
  EXPECT_EQ(parse_json(std::string(300, '[') + std::string(300, ']')).error(),
            "line 1 column 202: nesting too deep");
}

TEST(FakeServerText, Decoding) {
  // Without form mode a plus stays a plus, and malformed escapes (%zz, a trailing %4) pass through
  // unchanged instead of failing.
  EXPECT_EQ(percent_decode("a%2Fb+c%zz%4", false), "a/b+c%zz%4");
  EXPECT_EQ(percent_decode("a%2Fb+c", true), "a/b c");
  // Segments are decoded after splitting, so an encoded slash stays inside its segment.
  EXPECT_EQ(path_segments("/api/v8/core/org/a%2Fb%20c/courses"),
            (std::vector<std::string>{"api", "v8", "core", "org", "a/b c", "courses"}));
  // The empty pair between && is dropped, a key without = gets an empty value, and values decode
  // in form mode.
  EXPECT_EQ(parse_form("ids=1%2C2&&x&y=a+b"), (Pairs{{"ids", "1,2"}, {"x", ""}, {"y", "a b"}}));

  // Only plain decimal that fits in 32 bits is accepted. Leading zeros, a sign, empty text and
  // trailing characters are all refused, though "0" itself passes.
  const std::pair<const char*, std::optional<std::uint32_t>> ids[] = {{"0", 0u},
                                                                      {"4294967295", 4294967295u},
                                                                      {"4294967296", std::nullopt},
                                                                      {"007", std::nullopt},
                                                                      {"", std::nullopt},
                                                                      {"+1", std::nullopt},
                                                                      {"1x", std::nullopt}};
  for (const auto& [text, want] : ids) EXPECT_EQ(parse_id(text), want) << text;

  // Input must be padded to a multiple of four characters, with padding only at the end; empty
  // input decodes to empty text.
  const std::pair<const char*, std::optional<std::string>> b64[] = {{"YTpi", "a:b"},
                                                                    {"YTo=", "a:"},
                                                                    {"YQ==", "a"},
                                                                    {"", ""},
                                                                    {"YQ=", std::nullopt},
                                                                    {"Y===", std::nullopt},
                                                                    {"YQ==YQ==", std::nullopt},
                                                                    {"Y*==", std::nullopt}};
  for (const auto& [text, want] : b64) EXPECT_EQ(base64_decode(text), want) << text;
}

TEST(FakeServerFault, GlobMatchesWholePath) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/api/v8/core/exercises/*/download", "/api/v8/core/exercises/12/download", true},
      {"/api/v8/core/exercises/*/download", "/api/v8/core/exercises/12/download/x", false},
      {"*", "/anything/at/all", true},
      {"/api/*", "/api", false},
      {"/a*b*c", "/aXbYbZc", true},
      {"/a*b*c", "/aXbYbZ", false},
      {"/org.json", "/org.json", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " " << c.path;

  // The fault matches on method as well as path.
  auto fault = fault_from_json(
      velk::testing::must(parse_json(R"({"path": "/x/*", "method": "POST", "count": -1})")));
  ASSERT_TRUE(fault) << fault.error();
  EXPECT_TRUE(fault->matches("POST", "/x/1"));
  EXPECT_FALSE(fault->matches("GET", "/x/1"));
}

// An archive served in place of the real one holds bytes that no JSON
// string carries as they are.
TEST(FakeServerFault, ABodyInBase64IsServedAsItsBytes) {
  auto fault = fault_from_json(
      velk::testing::must(parse_json(R"({"path": "/x", "body_base64": "UEsFBgCA/w=="})")));
  ASSERT_TRUE(fault) << fault.error();
  // The decoded body holds a zero byte and bytes above 0x7F, so the expected string is built with
  // an explicit length of seven.
  EXPECT_EQ(fault->body, std::string("PK\x05\x06\x00\x80\xff", 7));
  auto bad = fault_from_json(
      velk::testing::must(parse_json(R"({"path": "/x", "body_base64": "not Base64"})")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), R"(fault key "body_base64": expected Base64 text)");
}

/// The (name, content) of every entry, in archive order.
std::vector<std::pair<std::string, std::string>> entries(const std::string& bytes) {
  // Opens the bytes from memory with libzip and reads each entry in index order. A buffer that is
  // not an archive records a test failure and yields an empty list. The source is freed by hand
  // only when opening fails; after a successful open, zip_close releases it.
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) {
    zip_source_free(src);
    ADD_FAILURE() << "not a zip archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // Each entry's content is sized from its stat record before reading, so directory entries come
    // out empty.
    std::string content(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, content.data(), content.size());
    zip_fclose(f);
    out.emplace_back(st.name, content);
  }
  zip_close(z);
  return out;
}

TEST(FakeServerArchive, SameFilesGiveTheSameBytes) {
  velk::testing::TempDir dir;
  dir.write("ex/src/a.py", "print(1)\n");
  dir.write("ex/README", "read me\n");
  dir.write("extra/velk/__main__.py", "main\n");
  dir.write("override/README", "newer\n");
  auto first = zip_directories({dir / "ex", dir / "extra"});
  ASSERT_TRUE(first) << first.error();
  // The archive is built twice, with one file's modification time moved back two days in between.
  // Equal hashes show that the bytes do not depend on timestamps.
  std::filesystem::last_write_time(
      dir / "ex/src/a.py", std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  auto again = zip_directories({dir / "ex", dir / "extra"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(sha256_hex(*first), sha256_hex(*again));

  // A later directory's file replaces an earlier one of the same name. Entries come out sorted,
  // with each directory entry before its contents.
  auto overlaid = zip_directories({dir / "ex", dir / "extra", dir / "override"});
  ASSERT_TRUE(overlaid);
  EXPECT_EQ(entries(*overlaid),
            (std::vector<std::pair<std::string, std::string>>{{"README", "newer\n"},
                                                              {"src/", ""},
                                                              {"src/a.py", "print(1)\n"},
                                                              {"velk/", ""},
                                                              {"velk/__main__.py", "main\n"}}));
}

// The heap in use after zipping a directory of many empty files, less what
// was in use before: a block kept per file shows as thousands of bytes.
std::ptrdiff_t heap_kept_by_zipping(const std::filesystem::path& dir) {
  // uordblks counts the bytes in allocated blocks of the glibc heap. The archive lives in an inner
  // scope, so it is freed before the second reading.
  const auto before = static_cast<std::ptrdiff_t>(mallinfo2().uordblks);
  {
    auto zip = zip_directories({dir});
    EXPECT_TRUE(zip) << zip.error();
  }
  return static_cast<std::ptrdiff_t>(mallinfo2().uordblks) - before;
}

TEST(FakeServerArchive, EmptyFilesLeaveNothingAllocated) {
  velk::testing::TempDir dir;
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) dir.write(fmt::format("ex/empty{}", i), "");
  dir.write("ex/full", "content");
  auto zip = zip_directories({dir / "ex"});
  ASSERT_TRUE(zip) << zip.error();
  // 2000 empty files plus one file with content.
  EXPECT_EQ(entries(*zip).size(), std::size_t{kFiles + 1});
  EXPECT_EQ(entries(*zip).back(), (std::pair<std::string, std::string>{"full", "content"}));
  // The first run above has warmed the libraries' caches; a leak of one
  // heap block per file would keep at least 16 bytes each.
  EXPECT_LT(heap_kept_by_zipping(dir / "ex"), kFiles * 4);
}

TEST(FakeServerArchive, RefusesLinksAndMissingDirectories) {
  velk::testing::TempDir dir;
  dir.write("ex/a", "a");
  // The link points outside the tree. The archive must refuse it and name the link, not include
  // its target.
  std::filesystem::create_symlink("/etc/passwd", dir / "ex/link");
  auto zip = zip_directories({dir / "ex"});
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error(), (dir / "ex/link").string() + " is a symbolic link");
  EXPECT_EQ(zip_directories({dir / "none"}).error(),
            (dir / "none").string() + " is not a directory");
}

TEST(FakeServerArchive, Sha256) {
  // The known digests of empty and three-byte input check the hex encoding as well as the hash.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace fakeserver
