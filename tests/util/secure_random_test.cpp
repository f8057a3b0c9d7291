#include "util/secure_random.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "support/must.h"

namespace velk {
namespace {

TEST(SecureRandomTest, FillsEveryByteAndDiffersBetweenCalls) {
  std::array<unsigned char, 300> a{};
  std::array<unsigned char, 300> b{};
  ASSERT_TRUE(fill_secure_random(a).has_value());
  ASSERT_TRUE(fill_secure_random(b).has_value());
  EXPECT_NE(a, b);
  ASSERT_TRUE(fill_secure_random(std::span<unsigned char>()).has_value());
}

TEST(SecureRandomTest, AlphanumericTextsUseTheWholeAlphabetEvenly) {
  const auto text = secure_random_alphanumeric(62 * 4000);
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 62u * 4000);
  std::map<char, int> counts;
  for (char c : *text) {
    ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << int(c);
    ++counts[c];
  }
  // Each character is expected 4000 times (standard deviation about 63).
  // Reducing bytes modulo 62 would give the first eight 5/4 of the others'
  // share, about 4840 each: far outside these bounds, which chance alone
  // leaves only about once in 10^7 runs.
  EXPECT_EQ(counts.size(), 62u);
  for (const auto& [c, n] : counts) {
    EXPECT_GT(n, 3650) << c;
    EXPECT_LT(n, 4350) << c;
  }
  EXPECT_EQ(testing::must(secure_random_alphanumeric(0)), "");
}

}  // namespace
}  // namespace velk
