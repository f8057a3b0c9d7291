/*
 * Checks the ICU function table that is loaded at run time. A library that is missing gives an
 * error naming the file and the loader's reason. The library of the built version resolves working
 * functions. For all 128 ASCII code points, the ASCII shortcuts give the same white space and
 * lowercase answers as ICU, and trimming handles spaces beyond ASCII and cut UTF-8.
 */
#include "util/icu_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "util/unicode_text.h"

namespace velk {
namespace {

TEST(IcuApi, AMissingLibraryNamesItAndTheLoadersReason) {
  // The expected message names the file twice: once in the wrapper's prefix and once inside the
  // dynamic loader's own reason.
  auto missing = load_icu_api("libvelk-no-such-library.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to load libvelk-no-such-library.so.0: libvelk-no-such-library.so.0: cannot "
            "open shared object file: No such file or directory");
}

TEST(IcuApi, TheBuiltVersionsLibraryHasEveryFunction) {
  auto api = load_icu_api(icu_library_name());
  ASSERT_TRUE(api) << api.error();
  EXPECT_EQ(api->char_type(U'a'), U_LOWERCASE_LETTER);
  EXPECT_NE(api->is_white_space(0x3000), 0);  // ideographic space
}

// The ASCII answers are computed without ICU: they must be ICU's.
TEST(IcuApi, AsciiShortcutsAgreeWithIcu) {
  const IcuApi& api = icu();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(api.casemap_open("", 0, &status),
                                                           api.casemap_close);
  ASSERT_TRUE(U_SUCCESS(status));
  // Each code point is lowered alone as a one-byte string, and ICU's byte count bounds the
  // compared result.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_unicode_white_space(c), api.is_white_space(static_cast<UChar32>(c)) != 0)
        << static_cast<int>(c);
    const std::string one(1, static_cast<char>(c));
    char lowered[8] = {};
    status = U_ZERO_ERROR;
    const int32_t n =
        api.casemap_utf8_to_lower(map.get(), lowered, sizeof lowered, one.data(), 1, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(to_lower_full(one), std::string(lowered, static_cast<size_t>(n)))
        << static_cast<int>(c);
  }
}

TEST(IcuApi, UnicodeWhiteSpaceBeyondAscii) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"\u00A0\u3000 a b\u2003\t", "a b"},
      {"a\u0085", "a"},
      {"\u3000", ""},
      {"x\xE3\x80", "x\xE3\x80"},  // a cut character at the end is no space
      {"\xA0x\u2003", "\xA0x"},    // a stray continuation byte stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
  EXPECT_EQ(to_lower_full("ÄÖ İ"), "äö i\u0307");
}

}  // namespace
}  // namespace velk
